"""A rollout whose canary fails: the first batch is one machine, and its failure stops the
rollout before the second batch reaches any other machine."""

import json
import os
import unittest

import fleetlab


class Canary(unittest.TestCase):
    def test_a_failed_canary_stops_the_rollout_before_the_second_batch(self):
        fleet = fleetlab.Fleet('fleet-canary-')
        self.addCleanup(fleet.close)
        names = ['m%02d' % i for i in range(1, 9)]
        # The canary's adapter has no entry in the catalogue: its run fails with exit code 12.
        fleet.add(names[0], 'tseng', host_vars={'vidbatch_primary_key': 'EGA'})
        for name in names[1:]:
            fleet.add(name, 'tseng')
        before = {name: fleetlab.tree_bytes(fleet.machine_dir(name)) for name in names[1:]}

        code, output, recap = fleet.playbook()
        self.assertNotEqual(code, 0, output)
        self.assertEqual(sorted(recap), ['localhost', 'm01'], output)
        self.assertEqual(recap['m01']['failed'], 1)
        # The whole first batch failed: ansible-playbook ends there, the report play included.
        self.assertNotIn('PLAY [Install the medium]', output.split('PLAY [Install the medium]', 1)[1])
        self.assertNotIn('PLAY [Report the rollout]', output)
        for name in names[1:]:
            self.assertEqual(fleetlab.tree_bytes(fleet.machine_dir(name)), before[name], name)
        # The canary's result is on the controller, and the summary says where the rollout stopped.
        self.assertEqual(sorted(os.listdir(fleet.results())), ['m01', 'summary.csv'])
        with open(os.path.join(fleet.results(), 'm01', 'VIDMOUNT.JSON')) as f:
            result = json.load(f)
        self.assertEqual((result['exit_code'], result['outcome']), (12, 'failed'))
        rows = fleet.summary()
        self.assertEqual((rows['m01']['outcome'], rows['m01']['exit_code']), ('failed', '12'))
        self.assertTrue(result['cause'])
        self.assertEqual(rows['m01']['cause'], result['cause'])
        for name in names[1:]:
            self.assertEqual(rows[name]['outcome'], 'not reached', name)


if __name__ == '__main__':
    unittest.main()
