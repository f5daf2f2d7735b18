"""The time limit on the real installer: a machine whose adapter's disk is not on the medium
waits for its diskette, and the module stops the run at the limit and fails the machine."""

import os
import time
import unittest

import fleetlab


def processes_in(directory):
    """The processes whose working directory is `directory`."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            if os.readlink('/proc/%s/cwd' % pid) == directory:
                found.append(int(pid))
        except OSError:
            continue
    return found


class TimeLimit(unittest.TestCase):
    def test_a_run_waiting_for_a_diskette_is_stopped_at_the_limit(self):
        fleet = fleetlab.Fleet('fleet-limit-')
        self.addCleanup(fleet.close)
        # The medium has no disk for the XGA entry, so the installer waits for its diskette.
        fleet.add('w1', 'vga', host_vars={'vidbatch_primary_key': 'XGA', 'vidbatch_timeout': 2})
        machine = fleet.machine_dir('w1')
        with open(os.path.join(machine, 'machine.conf'), 'rb') as f:
            conf = f.read()
        start = time.monotonic()
        code, output, recap = fleet.playbook()
        self.assertLess(time.monotonic() - start, 60)
        self.assertEqual(code, 2, output)
        self.assertEqual(recap['w1']['failed'], 1, output)
        log = os.path.join(machine, 'drive_c', 'KYR', 'INSTALL', 'VIDMOUNT.LOG')
        row = fleet.summary()['w1']
        self.assertEqual((row['outcome'], row['exit_code']), ('failed', ''))
        self.assertEqual(row['cause'], 'the run did not end within 2 seconds and was stopped; its log: ' + log)
        with open(os.path.join(fleet.results(), 'w1', 'VIDMOUNT.LOG'), 'rb') as f:
            self.assertIn(b'waiting for the diskette XGA Display Driver Diskette', f.read())
        self.assertEqual(processes_in(machine), [])
        with open(os.path.join(machine, 'machine.conf'), 'rb') as f:
            self.assertEqual(f.read(), conf)


if __name__ == '__main__':
    unittest.main()
