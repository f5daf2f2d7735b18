"""The module vidbatch_install on machines whose installer is a stand-in (fake_vidbatch.py)
that writes run results of the fixed shape: how each exit code and result becomes the task's
outcome, the medium in its drive, the revision, the time limit and check mode."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import fleetlab

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE = os.path.join(fleetlab.FLEET, 'roles', 'vidbatch', 'library', 'vidbatch_install.py')


def ansible_python():
    """The Python that ansible-core runs modules with: the one its programs start."""
    with open(shutil.which('ansible')) as f:
        line = f.readline()
    assert line.startswith('#!'), line
    return line[2:].split()[0]


class ModuleCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fleetlab.check_setup()
        cls.python = ansible_python()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='fleet-module-')
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.machine = os.path.join(self.dir, 'm1')
        made = fleetlab.run([fleetlab.KYRMACHINE, 'create', self.machine])
        self.assertEqual(made.returncode, 0, made.stderr)
        shutil.copy(os.path.join(HERE, 'fake_vidbatch.py'),
                    os.path.join(self.machine, 'drive_c', 'KYR', 'INSTALL', 'VIDBATCH.EXE'))
        self.medium = os.path.join(self.dir, 'medium')
        os.makedirs(self.medium)

    def plan(self, **plan):
        with open(os.path.join(self.machine, 'fake.json'), 'w') as f:
            json.dump(plan, f)

    def seen(self):
        with open(os.path.join(self.machine, 'seen.json')) as f:
            return json.load(f)

    def host(self, *names):
        return os.path.join(self.machine, 'drive_c', *names)

    def module(self, check=False, diff=False, **args):
        """Runs the module as Ansible does: (its JSON answer, seconds it took)."""
        params = dict(machine=self.machine, medium=self.medium, primary_key='VGA', secondary_key='None')
        params.update(args)
        params.update(_ansible_check_mode=check, _ansible_diff=diff)
        path = os.path.join(self.dir, 'args.json')
        with open(path, 'w') as f:
            json.dump({'ANSIBLE_MODULE_ARGS': params}, f)
        start = time.monotonic()
        done = subprocess.run([self.python, MODULE, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, cwd=self.dir)
        took = time.monotonic() - start
        try:
            return json.loads(done.stdout), took
        except ValueError:
            self.fail('the module gave no JSON: %s %s' % (done.stdout, done.stderr))


class Outcomes(ModuleCase):
    def test_each_exit_code_and_result_becomes_the_task_outcome(self):
        change = {'kind': 'line-added', 'file': 'C:\\CONFIG.SYS', 'where': '', 'old': '', 'new': 'DEVICE=X'}
        undone = {'what': 'the disk DISK 2', 'cause': 'source directory A:\\DISK_2 not valid'}
        cases = [
            # exit code, result fields, allow_incomplete, failed, changed, message
            (0, {'changed': True, 'changes': [change]}, False, False, True, None),
            (0, {'changed': False}, False, False, False, None),
            (23, {'changed': True, 'cause': 'the disk DISK 2 (source directory A:\\DISK_2 not valid)',
                  'undone': [undone]}, False, True, True,
             'the disk DISK 2 (source directory A:\\DISK_2 not valid)'),
            (23, {'changed': True, 'cause': 'the disk DISK 2', 'undone': [undone]}, True, False, True, None),
            (12, {'cause': 'A display profile (.DSP) could not be found in the source directory.'}, True,
             True, False, 'A display profile (.DSP) could not be found in the source directory.'),
        ]
        for code, result, allow, failed, changed, msg in cases:
            with self.subTest(code=code, result=result, allow=allow):
                self.plan(exit_code=code, result=result, log='Vidmount run %d' % code)
                answer, _ = self.module(allow_incomplete=allow)
                self.assertEqual(answer.get('failed', False), failed, answer)
                self.assertEqual(answer['changed'], changed, answer)
                self.assertEqual(answer['rc'], code)
                self.assertEqual(answer['outcome'], {0: 'installed', 23: 'incomplete'}.get(code, 'failed'))
                self.assertEqual(answer['changes'], result.get('changes', []))
                self.assertEqual(answer['undone'], result.get('undone', []))
                self.assertEqual(answer['log_path'], self.host('KYR', 'INSTALL', 'VIDMOUNT.LOG'))
                self.assertEqual(answer['result_path'], self.host('KYR', 'INSTALL', 'VIDMOUNT.JSON'))
                # The log and the whole result stay on the machine.
                self.assertNotIn('log_lines', answer)
                self.assertNotIn('result', answer)
                if msg:
                    self.assertEqual(answer['msg'], msg)
                    self.assertEqual(answer['cause'], msg)
                if code == 23 and allow:
                    self.assertIn('not everything was installed: the disk DISK 2', ' '.join(answer['warnings']))

    def test_a_run_without_a_new_result_fails_with_its_standard_error(self):
        # A result of an earlier run stays on the machine; a run that writes none must not be
        # reported by it.
        self.plan(exit_code=0, result={'changed': True})
        first, _ = self.module()
        self.assertFalse(first.get('failed', False), first)
        self.plan(exit_code=125, stderr='VIDBATCH: the machine is not valid\n')
        answer, _ = self.module()
        self.assertTrue(answer['failed'])
        self.assertEqual(answer['msg'], 'VIDBATCH.EXE ended with exit code 125 and wrote no run result: '
                                        'VIDBATCH: the machine is not valid')
        self.assertEqual(answer['outcome'], 'failed')
        self.assertEqual(answer['rc'], 125)
        self.assertFalse(answer['changed'])

    def test_a_result_that_is_not_this_runs_fails_the_task(self):
        cases = [({'exit_code': 0}, 12, 'gives exit code 0, the run ended with 12'),
                 ({'format': 2}, 0, 'is not a run result of format 1 (format 2)')]
        for result, code, text in cases:
            with self.subTest(result=result):
                self.plan(exit_code=code, result=result)
                answer, _ = self.module()
                self.assertTrue(answer['failed'])
                self.assertIn(text, answer['msg'])

    def test_a_missing_machine_or_installer_fails_before_anything_runs(self):
        answer, _ = self.module(machine=os.path.join(self.dir, 'nowhere'))
        self.assertTrue(answer['failed'])
        self.assertEqual(answer['msg'], 'no machine at %s: the directory does not exist' % os.path.join(self.dir, 'nowhere'))
        self.assertEqual(answer['outcome'], 'failed')
        os.unlink(self.host('KYR', 'INSTALL', 'VIDBATCH.EXE'))
        answer, _ = self.module()
        self.assertTrue(answer['failed'])
        self.assertIn('has no installer C:\\KYR\\INSTALL\\VIDBATCH.EXE', answer['msg'])


class Parameters(ModuleCase):
    def test_parameters_that_name_nothing_certain_are_refused_before_the_run(self):
        cases = [({'machine': 'm1'}, 'machine must be an absolute host path, not m1'),
                 ({'medium': 'medium'}, 'the medium medium is neither a drive letter nor an absolute host path'),
                 ({'medium': '/nowhere/medium'}, 'the medium /nowhere/medium is no folder on this host'),
                 ({'medium_drive': 'AB'}, "medium_drive 'AB' is no drive letter"),
                 ({'target_drive': 'C:\\'}, "target_drive 'C:\\\\' is no drive letter"),
                 ({'timeout': 0}, 'timeout must be a number of seconds above 0, not 0')]
        self.plan(exit_code=0, result={})
        for args, msg in cases:
            with self.subTest(args=args):
                answer, _ = self.module(**args)
                self.assertTrue(answer['failed'])
                self.assertEqual(answer['msg'], msg)
                self.assertFalse(os.path.exists(os.path.join(self.machine, 'seen.json')))


class Settings(ModuleCase):
    def test_switches_revision_and_no_console_reach_the_installer(self):
        self.plan(exit_code=0, result={})
        answer, _ = self.module(primary_key='SVGA', manufacturer_code=3, target_drive='c:',
                                response_file='C:\\R.RSP', revision=1)
        self.assertFalse(answer.get('failed', False), answer)
        seen = self.seen()
        self.assertEqual(seen['args'], ['/PK:SVGA', '/MC:3', '/SK:None', '/R:C:\\R.RSP', '/T:C', '/S:A:\\'])
        self.assertEqual(seen['revision'], '1')
        self.assertEqual(seen['console'], 'none')
        answer, _ = self.module(source='A:\\DRIVERS')
        self.assertFalse(answer.get('failed', False), answer)
        self.assertEqual(self.seen()['args'][-1], '/S:A:\\DRIVERS')
        self.assertIsNone(self.seen()['revision'])

    def test_a_revision_the_machine_overrides_fails_the_task(self):
        conf_path = os.path.join(self.machine, 'machine.conf')
        with open(conf_path) as f:
            conf = f.read().replace('[environment]\n', "[environment]\nVIDBATCH_REVISION = '2'\n")
        with open(conf_path, 'w') as f:
            f.write(conf)
        self.plan(exit_code=0, result={})
        answer, _ = self.module(revision=1)
        self.assertTrue(answer['failed'])
        self.assertIn("sets VIDBATCH_REVISION=2 in its [environment], which would override revision 1", answer['msg'])
        self.assertFalse(os.path.exists(os.path.join(self.machine, 'seen.json')))
        answer, _ = self.module(revision=2)
        self.assertFalse(answer.get('failed', False), answer)


class Medium(ModuleCase):
    CONFS = {
        'the kyrmachine table': None,
        'a lower-case table': ('[drives.A]', '[drives.a]'),
        'no drive A': ('[drives.A]\npath = "drive_a"   # absent: no diskette in the drive\ntype = "removable"\n', ''),
    }

    def test_the_medium_folder_is_in_the_drive_for_the_run_only(self):
        conf_path = os.path.join(self.machine, 'machine.conf')
        with open(conf_path) as f:
            created = f.read()
        for case, edit in self.CONFS.items():
            with self.subTest(case=case):
                conf = created if edit is None else created.replace(*edit)
                self.assertTrue(edit is None or conf != created)
                with open(conf_path, 'w') as f:
                    f.write(conf)
                self.plan(exit_code=0, result={})
                answer, _ = self.module()
                self.assertFalse(answer.get('failed', False), answer)
                import tomllib
                during = tomllib.loads(self.seen()['conf'])
                drive = {k.upper(): v for k, v in during['drives'].items()}['A']
                self.assertEqual(drive['path'], self.medium)
                self.assertEqual(drive['type'], 'removable')
                with open(conf_path) as f:
                    self.assertEqual(f.read(), conf)

    def test_a_drive_letter_medium_is_used_as_it_is(self):
        self.plan(exit_code=0, result={})
        answer, _ = self.module(medium='A:', source='A:\\')
        self.assertFalse(answer.get('failed', False), answer)
        with open(os.path.join(self.machine, 'machine.conf')) as f:
            self.assertEqual(self.seen()['conf'], f.read())
        answer, _ = self.module(medium='Q')
        self.assertTrue(answer['failed'])
        self.assertIn('the medium drive Q: is not a drive of', answer['msg'])

    def test_a_drive_table_the_module_cannot_edit_is_refused_and_left_alone(self):
        conf_path = os.path.join(self.machine, 'machine.conf')
        with open(conf_path) as f:
            conf = f.read().replace('[drives.A]\npath = "drive_a"   # absent: no diskette in the drive\ntype = "removable"\n',
                                    '')
        conf = conf.replace('[drives.C]', 'drives.A = {path = "drive_a", type = "removable"}\n\n[drives.C]', 1)
        with open(conf_path, 'w') as f:
            f.write(conf)
        self.plan(exit_code=0, result={})
        answer, _ = self.module()
        self.assertTrue(answer['failed'], answer)
        self.assertIn('cannot point drive A of machine.conf elsewhere', answer['msg'])
        with open(conf_path) as f:
            self.assertEqual(f.read(), conf)
        self.assertFalse(os.path.exists(os.path.join(self.machine, 'seen.json')))


class TimeLimit(ModuleCase):
    def test_a_run_over_its_time_limit_is_stopped_with_its_children(self):
        self.plan(exit_code=0, result={}, sleep=60)
        answer, took = self.module(timeout=1)
        self.assertTrue(answer['failed'])
        self.assertEqual(answer['msg'], 'the run did not end within 1 seconds and was stopped; its log: %s'
                         % self.host('KYR', 'INSTALL', 'VIDMOUNT.LOG'))
        self.assertLess(took, 20)
        with open(os.path.join(self.machine, 'child.pid')) as f:
            child = int(f.read())
        # The stopped run's child is gone too (or a zombie nobody waits for).
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open('/proc/%d/stat' % child) as f:
                    if f.read().split(')')[1].split()[0] == 'Z':
                        break
            except FileNotFoundError:
                break
            time.sleep(0.1)
        else:
            self.fail('the child %d of the stopped run still runs' % child)
        # The drive table is back as it was.
        with open(os.path.join(self.machine, 'machine.conf')) as f:
            self.assertNotIn(self.medium, f.read())


class CheckMode(ModuleCase):
    def test_check_mode_runs_on_a_copy_and_leaves_the_machine_as_it_was(self):
        with open(self.host('CONFIG.SYS'), 'w') as f:
            f.write('FILES=20\r\n')
        self.plan(exit_code=0, result={'changed': True}, write={'CONFIG.SYS': 'DEVICE=C:\\KYR\\X.SYS\r\n'})
        before = fleetlab.tree_bytes(self.machine)
        answer, _ = self.module(check=True, diff=True, kyrmachine=fleetlab.KYRMACHINE)
        self.assertFalse(answer.get('failed', False), answer)
        self.assertTrue(answer['changed'])
        self.assertEqual(fleetlab.tree_bytes(self.machine), before)
        self.assertNotIn('log_path', answer)
        self.assertNotIn('result_path', answer)
        self.assertEqual(answer['log_lines'], ['Vidmount Response File Startup', ''])
        self.assertEqual((answer['result']['format'], answer['result']['changed']), (1, True))
        self.assertIn('+DEVICE=C:\\KYR\\X.SYS', answer['diff']['prepared'])
        self.assertIn('replaced C:\\CONFIG.SYS', answer['diff']['prepared'])
        # Without kyrmachine the install still counts, with a warning in place of the diff.
        answer, _ = self.module(check=True, diff=True, kyrmachine=os.path.join(self.dir, 'no-kyrmachine'))
        self.assertFalse(answer.get('failed', False), answer)
        self.assertNotIn('diff', answer)
        self.assertIn('no change report: ', ' '.join(answer['warnings']))
        self.assertEqual(fleetlab.tree_bytes(self.machine), before)
        # Neither the copy nor the snapshot is left beside the machine.
        self.assertEqual(sorted(os.listdir(self.dir)), ['args.json', 'm1', 'medium'])

    def test_a_drive_outside_the_machine_is_copied_too(self):
        outside = os.path.join(self.dir, 'outside_c')
        shutil.move(os.path.join(self.machine, 'drive_c'), outside)
        conf_path = os.path.join(self.machine, 'machine.conf')
        with open(conf_path) as f:
            conf = f.read().replace('path = "drive_c"', 'path = "%s"' % outside)
        with open(conf_path, 'w') as f:
            f.write(conf)
        self.plan(exit_code=0, result={'changed': True}, write={'CONFIG.SYS': 'DEVICE=X\r\n'})
        before = fleetlab.tree_bytes(self.dir)
        answer, _ = self.module(check=True)
        self.assertFalse(answer.get('failed', False), answer)
        after = fleetlab.tree_bytes(self.dir)
        after.pop('args.json', None), before.pop('args.json', None)
        self.assertEqual(after, before)
        self.assertEqual(answer['log_lines'][0], 'Vidmount Response File Startup')


if __name__ == '__main__':
    unittest.main()
