"""ansible-playbook fleet/rollout.yml over local machines with the real installer: 30 machines
of mixed hardware (one with CONFIG.SYS held by another program, one whose machine directory is
missing), a second rollout that changes nothing, and check mode on fresh machines."""

import json
import os
import unittest

import fleetlab

KIND_OF = ['tseng', 'cirrus', 'vga']
# What each kind's install leaves on the machine (a KYR path below drive C, a text it holds).
INSTALLED = {
    'tseng': ('CONFIG.SYS', 'DEVICE=C:\\KYR\\TSENG\\VTSENG.SYS /M:1024'),
    'cirrus': ('CONFIG.SYS', 'DEVICE=C:\\KYR\\CIRRUS\\VCIRRUS.SYS'),
    'vga': ('KYR/MDOS/VVGA.SYS', 'VGA device driver 2.0'),
}
# The change report lines --check --diff shows for each kind.
DIFF = {
    'tseng': ['+DEVICE=C:\\KYR\\TSENG\\VTSENG.SYS /M:1024', '-DEVICE=C:\\KYR\\MDOS\\VVGA.SYS',
              'changed [DISPLAY] DEFAULTDRIVER=VGA -> TSENG32'],
    'cirrus': ['added    C:\\KYR\\CIRRUS\\VCIRRUS.SYS', '+DEVICE=C:\\KYR\\CIRRUS\\VCIRRUS.SYS',
               'changed [DISPLAY] DEFAULTDRIVER=VGA -> CIRRUS32'],
    'vga': ['added    C:\\KYR\\MDOS\\VVGA.SYS (23 bytes)'],
}


def read(path, mode='r'):
    with open(path, mode) as f:
        return f.read()


class Rollout(unittest.TestCase):
    def setUp(self):
        self.fleet = fleetlab.Fleet('fleet-rollout-')
        self.addCleanup(self.fleet.close)

    def test_thirty_mixed_machines_then_a_second_rollout_that_changes_nothing(self):
        fleet = self.fleet
        good = ['m%02d' % i for i in range(1, 29)]
        for i, name in enumerate(good):
            fleet.add(name, KIND_OF[i % 3])
        fleet.add('m29', 'tseng')                  # CONFIG.SYS held by another program
        fleet.add('m30', 'vga', present=False)     # the machine directory is missing
        confs = {name: read(os.path.join(fleet.machine_dir(name), 'machine.conf'), 'rb') for name in good + ['m29']}

        with fleetlab.held(fleet.machine_dir('m29'), 'C:\\CONFIG.SYS'):
            code, output, recap = fleet.playbook()
        self.assertEqual(code, 2, output)   # ansible-playbook: some hosts failed
        self.assertEqual(sorted(recap), sorted(good + ['m29', 'm30', 'localhost']), output)
        for name in good:
            self.assertEqual((recap[name]['changed'], recap[name]['failed']), (1, 0), name + '\n' + output)
        self.assertEqual(recap['m29']['failed'], 1)
        self.assertEqual(recap['m30']['failed'], 1)
        for line in ('  installed      28', '  incomplete      1', '  failed          1', '  not reached     0'):
            self.assertIn(line, output)

        rows = fleet.summary()
        self.assertEqual(sorted(rows), sorted(good + ['m29', 'm30']))
        for name in good:
            self.assertEqual((rows[name]['outcome'], rows[name]['exit_code'], rows[name]['changed'], rows[name]['cause']),
                             ('installed', '0', 'true', ''), name)
        self.assertEqual((rows['m29']['outcome'], rows['m29']['exit_code']), ('incomplete', '23'))
        # The cause is the run result's, which names the held file.
        m29_result = json.loads(read(os.path.join(fleet.machine_dir('m29'), 'drive_c', 'KYR', 'INSTALL', 'VIDMOUNT.JSON')))
        self.assertEqual(rows['m29']['cause'], m29_result['cause'])
        self.assertIn('C:\\CONFIG.SYS', rows['m29']['cause'])
        self.assertEqual((rows['m30']['outcome'], rows['m30']['exit_code'], rows['m30']['changed']), ('failed', '', 'false'))
        self.assertEqual(rows['m30']['cause'], 'no machine at %s: the directory does not exist' % fleet.machine_dir('m30'))

        # Each machine installed what its adapter needs, its drive table is back as it was,
        # and its log and run result are on the controller as they are on the machine.
        for name in good + ['m29']:
            machine = fleet.machine_dir(name)
            kind = fleet.hosts[name][0]
            if name != 'm29':
                path, text = INSTALLED[kind]
                self.assertIn(text, read(os.path.join(machine, 'drive_c', path), 'rb').decode(), name)
            self.assertEqual(read(os.path.join(machine, 'machine.conf'), 'rb'), confs[name], name)
            install = os.path.join(machine, 'drive_c', 'KYR', 'INSTALL')
            for file in ('VIDMOUNT.LOG', 'VIDMOUNT.JSON'):
                self.assertEqual(read(os.path.join(fleet.results(), name, file), 'rb'),
                                 read(os.path.join(install, file), 'rb'), name + ' ' + file)
            result = json.loads(read(os.path.join(install, 'VIDMOUNT.JSON')))
            self.assertEqual(result['outcome'], rows[name]['outcome'], name)
            self.assertTrue(result['changed'], name)
        self.assertFalse(os.path.exists(os.path.join(fleet.results(), 'm30', 'VIDMOUNT.JSON')))

        # The same rollout again, CONFIG.SYS of m29 free now: no machine that succeeded before
        # changes, m29 finishes its install.
        code, output, recap = fleet.playbook()
        self.assertEqual(code, 2, output)
        for name in good:
            self.assertEqual((recap[name]['changed'], recap[name]['failed']), (0, 0), name + '\n' + output)
        self.assertEqual((recap['m29']['changed'], recap['m29']['failed']), (1, 0), output)
        rows = fleet.summary()
        for name in good:
            self.assertEqual((rows[name]['outcome'], rows[name]['changed']), ('installed', 'false'), name)
        self.assertEqual((rows['m29']['outcome'], rows['m29']['changed']), ('installed', 'true'))
        self.assertIn('DEVICE=C:\\KYR\\TSENG\\VTSENG.SYS /M:1024',
                      read(os.path.join(fleet.machine_dir('m29'), 'drive_c', 'CONFIG.SYS'), 'rb').decode())

    def test_check_mode_shows_the_diffs_and_leaves_every_machine_as_it_was(self):
        fleet = self.fleet
        names = ['c%02d' % i for i in range(1, 10)]
        for i, name in enumerate(names):
            fleet.add(name, KIND_OF[i % 3])
        snapshots = os.path.join(fleet.dir, 'snapshots')
        os.makedirs(snapshots)
        before = {}
        for name in names:
            fleetlab.snapshot(fleet.machine_dir(name), os.path.join(snapshots, name))
            before[name] = fleetlab.tree_bytes(fleet.machine_dir(name))

        code, output, recap = fleet.playbook(check=True)
        self.assertEqual(code, 0, output)
        for name in names:
            self.assertEqual((recap[name]['changed'], recap[name]['failed']), (1, 0), name + '\n' + output)
        for kind, lines in DIFF.items():
            for line in lines:
                self.assertIn(line, output, kind)
        for name in names:
            machine = fleet.machine_dir(name)
            self.assertEqual(fleetlab.diff(machine, os.path.join(snapshots, name)), 'no changes\n', name)
            self.assertEqual(fleetlab.tree_bytes(machine), before[name], name)
            result = json.loads(read(os.path.join(fleet.results(check=True), name, 'VIDMOUNT.JSON')))
            self.assertEqual((result['outcome'], result['changed']), ('installed', True), name)
        self.assertEqual(sorted(os.listdir(os.path.join(fleet.dir, 'machines'))), names)
        rows = fleet.summary(check=True)
        self.assertEqual({(r['outcome'], r['changed']) for r in rows.values()}, {('installed', 'true')})


if __name__ == '__main__':
    unittest.main()
