"""The revision setting reaches the real installer: a machine rolled out with revision 1 runs
as the earlier revision, one without it as the later, and the run results say so."""

import json
import os
import unittest

import fleetlab


class Revision(unittest.TestCase):
    def test_the_revision_of_each_machine_is_the_one_its_run_followed(self):
        fleet = fleetlab.Fleet('fleet-revision-')
        self.addCleanup(fleet.close)
        fleet.add('m01', 'vga')
        fleet.add('m02', 'vga', host_vars={'vidbatch_revision': 1})
        fleet.add('m03', 'vga', host_vars={'vidbatch_revision': 2})
        code, output, recap = fleet.playbook('-e', 'rollout_serial=[3]')
        self.assertEqual(code, 0, output)
        for name, revision in (('m01', 2), ('m02', 1), ('m03', 2)):
            with open(os.path.join(fleet.results(), name, 'VIDMOUNT.JSON')) as f:
                result = json.load(f)
            self.assertEqual((result['revision'], result['outcome']), (revision, 'installed'), name)


if __name__ == '__main__':
    unittest.main()
