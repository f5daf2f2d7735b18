#!/usr/bin/python
# -*- coding: utf-8 -*-
# The Ansible module that installs a display-driver medium on one KYR machine with VIDBATCH.EXE
# and reports the run by its run result (VIDMOUNT.JSON).

from __future__ import annotations

DOCUMENTATION = r'''
---
module: vidbatch_install
short_description: Install a display-driver medium on a KYR machine with VIDBATCH
description:
  - Runs the unattended display-driver installer C(VIDBATCH.EXE) of a KYR machine (the
    directory that C(KYR_MACHINE) names) without a terminal, reads the run result it writes
    beside its log (C(C:\KYR\INSTALL\VIDMOUNT.JSON) on the target drive) and returns it.
  - The medium is a host folder that the module puts into a drive of the machine for the run
    (it points the drive's C(path) in C(machine.conf) at the folder and puts the drive's table
    back as it was afterwards), or a drive letter that C(machine.conf) already has.
  - The task is C(changed) exactly when the run changed a file of the machine (the result's
    C(changed)), so a second run of the same rollout reports no change.
  - Exit code 0 is success. Exit code 23 (finished, but not everything was installed) fails
    the host unless I(allow_incomplete) is true. Every other exit code fails it with the cause
    that the run result gives (the same text as the log's last line); a run that wrote no
    result (no valid machine, exit code 125) fails with the installer's standard error.
  - In check mode the installer runs on a throw-away copy of the machine (copied with
    C(cp --reflink=auto -a), so copy-on-write where the file system offers it, a plain copy
    otherwise), which is removed afterwards; the machine itself is not touched.
  - With C(--diff) the change report of C(kyrmachine snapshot) and C(kyrmachine diff) is
    returned as the task's diff (in check mode, the report of the copy). When C(kyrmachine)
    cannot make it, the task warns and has no diff; the install's outcome stays its own.
version_added: "1.0.0"
author:
  - The VIDBATCH developers
options:
  machine:
    description:
      - The machine directory (what C(KYR_MACHINE) names), which holds C(machine.conf) and one
        folder per drive; an absolute host path.
    type: path
    required: true
  medium:
    description:
      - The driver medium. A drive letter (C(A) or C(A:)) that C(machine.conf) has, or a host
        folder (an absolute path) that is put into the drive I(medium_drive) for the run.
    type: str
    required: true
  medium_drive:
    description:
      - The drive letter the host folder I(medium) is put into. A drive C(machine.conf) lacks
        is added as a removable drive for the run.
      - Ignored when I(medium) is a drive letter.
    type: str
    default: A
  source:
    description:
      - The installer's source directory (switch C(/S:)), a KYR path.
      - Default the root of the medium's drive (C(A:\)).
    type: str
  primary_key:
    description:
      - The adapter type of the primary display (switch C(/PK:)), such as C(VGA) or C(SVGA).
    type: str
  secondary_key:
    description:
      - The adapter type of the secondary display (switch C(/SK:)); C(None) when there is none.
    type: str
  manufacturer_code:
    description:
      - The Super VGA chip-set code (switch C(/MC:)), 1 to 10, or 0 for the entry without one.
    type: int
  response_file:
    description:
      - The response file (switch C(/R:)), a KYR path; read only when I(primary_key) is not given.
    type: str
  target_drive:
    description:
      - The target drive letter (switch C(/T:)); default the machine's boot drive.
    type: str
  revision:
    description:
      - Which revision of the installer's behaviour the run follows, passed as the KYR
        environment variable C(VIDBATCH_REVISION) (C(1) the earlier, C(2) the later).
      - Unset leaves the installer's default (the later revision).
      - A machine whose C(machine.conf) sets C(VIDBATCH_REVISION) in its C([environment])
        to another value fails the task, since that value would win.
    type: int
    choices: [1, 2]
  timeout:
    description:
      - Seconds the run may take. A run still going then (such as one waiting for a diskette
        that never comes) is stopped and the host fails, with the log's path in the message.
    type: int
    default: 600
  allow_incomplete:
    description:
      - Whether exit code 23 (finished, but not everything was installed) counts as success.
    type: bool
    default: false
  kyrmachine:
    description:
      - The C(kyrmachine) program that makes the change report for C(--diff).
      - Default C(kyrmachine) on the C(PATH).
    type: path
  work_dir:
    description:
      - The host directory where check mode makes its throw-away copy of the machine and
        C(--diff) its snapshot; on the machine's file system copy-on-write can serve.
      - Default the directory that holds the machine directory.
    type: path
notes:
  - C(fleet/rollout.yml) rolls a medium out with this module, and C(docs/fleet.md) of the
    VIDBATCH project shows a whole rollout.
  - The run's standard input is empty and it has no terminal (C(KYR_CONSOLE=none)).
  - A drive of the machine whose folder lies outside the machine directory is copied into the
    throw-away copy too, except the medium's drive, which the installer only reads.
  - When the module is stopped between pointing the drive at the medium and putting it back,
    C(machine.conf) keeps the drive pointing at the medium; when it is stopped in check mode,
    its copy (a directory C(.vidbatch-MACHINE-*) in I(work_dir)) is left behind.
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
'''

EXAMPLES = r'''
- name: Install the Tseng Super VGA driver from a medium folder
  vidbatch_install:
    machine: /srv/kyr/office-17
    medium: /srv/media/tseng-svga
    primary_key: SVGA
    manufacturer_code: 3
    secondary_key: 'None'
  register: vidbatch_run

- name: Install from the diskette already in drive A, with the earlier revision
  vidbatch_install:
    machine: /srv/kyr/lab-02
    medium: "A:"
    source: 'A:\'
    primary_key: VGA
    secondary_key: 'None'
    revision: 1
    timeout: 120

- name: Accept a run that left some work undone, and show what it changed
  vidbatch_install:
    machine: /srv/kyr/office-18
    medium: /srv/media/tseng-svga
    primary_key: SVGA
    manufacturer_code: 3
    allow_incomplete: true
  diff: true
'''

RETURN = r'''
rc:
  description: The installer's exit code (0 installed, 23 incomplete, others failed).
  returned: when the installer ran to its end
  type: int
  sample: 0
outcome:
  description: C(installed), C(incomplete) or C(failed).
  returned: always
  type: str
  sample: installed
cause:
  description: Why the run did not install everything, in the log's words; empty when installed.
  returned: always
  type: str
  sample: "the disk CIRRUS 1 (source directory A:\\CIRRUS_1 not valid)"
changes:
  description: Each change the run made, in order (kind, file, where, old, new).
  returned: when the run wrote a result
  type: list
  elements: dict
  sample: [{"kind": "line-added", "file": "C:\\CONFIG.SYS", "where": "", "old": "", "new": "DEVICE=C:\\KYR\\X.SYS"}]
undone:
  description: What the run left undone, each with its cause.
  returned: when the run wrote a result
  type: list
  elements: dict
  sample: [{"what": "the disk DISK2", "cause": "source directory A:\\DISK_2 not valid"}]
log:
  description: The KYR path of the run's log.
  returned: when the run wrote a result
  type: str
  sample: "C:\\KYR\\INSTALL\\VIDMOUNT.LOG"
log_path:
  description: The host path of the run's log on the machine (not in check mode, whose copy is gone).
  returned: when the log exists
  type: str
  sample: /srv/kyr/office-17/drive_c/KYR/INSTALL/VIDMOUNT.LOG
result_path:
  description: The host path of the run result on the machine (not in check mode).
  returned: when the run wrote a result
  type: str
  sample: /srv/kyr/office-17/drive_c/KYR/INSTALL/VIDMOUNT.JSON
log_lines:
  description: The lines the run on the throw-away copy added to its log.
  returned: in check mode
  type: list
  elements: str
result:
  description: The whole run result document of the run on the throw-away copy.
  returned: in check mode, when the run wrote a result
  type: dict
cmd:
  description: The installer's command line (host path of the program and the switches).
  returned: when the installer was started
  type: list
  elements: str
stderr:
  description: The installer's standard error.
  returned: when the installer was started
  type: str
diff:
  description: The change report of C(kyrmachine diff), as C(prepared) text.
  returned: with C(--diff)
  type: dict
'''

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import tomllib

from ansible.module_utils.basic import AnsibleModule

# The fixed names of a run: the installer on the boot drive, and its log and result on the
# target drive.
PROGRAM = ('KYR', 'INSTALL', 'VIDBATCH.EXE')
RESULT = ('KYR', 'INSTALL', 'VIDMOUNT.JSON')
LOG = ('KYR', 'INSTALL', 'VIDMOUNT.LOG')
INCOMPLETE = 23
# Seconds a stopped run gets to end after SIGTERM before it is killed.
KILL_GRACE = 5


class FleetError(Exception):
    """A failure the module reports as the task's message."""


def drive_letter(text):
    """The upper-case letter of "A", "a" or "A:", else None."""
    m = re.fullmatch(r'([A-Za-z]):?', text.strip())
    return m.group(1).upper() if m else None


def read_conf(machine):
    path = os.path.join(machine, 'machine.conf')
    if not os.path.isdir(machine):
        raise FleetError('no machine at %s: the directory does not exist' % machine)
    try:
        with open(path, 'rb') as f:
            raw = f.read()
    except OSError as e:
        raise FleetError('no machine at %s: machine.conf cannot be read (%s)' % (machine, e.strerror))
    try:
        conf = tomllib.loads(raw.decode('utf-8'))
    except (UnicodeDecodeError, tomllib.TOMLDecodeError) as e:
        raise FleetError('the machine.conf of %s is not valid: %s' % (machine, e))
    return raw, conf


def drives_of(conf):
    """{letter: path as written} of the drive tables of machine.conf."""
    drives = conf.get('drives', {})
    return {k.upper(): v.get('path') for k, v in drives.items() if isinstance(v, dict)}


def host_drive_dir(machine, path):
    return os.path.normpath(path if os.path.isabs(path) else os.path.join(machine, path))


def boot_letter(conf):
    return str(conf.get('boot_drive', 'C')).upper()


def find_host_path(base, names):
    """The host path of `names` below `base`, each name matched without regard to case as KYR
    programs match them; None when one is missing."""
    path = base
    for name in names:
        try:
            entries = os.listdir(path)
        except OSError:
            return None
        match = [e for e in entries if e.upper() == name.upper()]
        if not match:
            return None
        path = os.path.join(path, sorted(match)[0])
    return path


def toml_string(text):
    # A TOML basic string; JSON's escapes are TOML's for every character a path holds.
    return json.dumps(text, ensure_ascii=False)


def conf_with_drive_paths(raw, conf, paths):
    """The text of machine.conf with the `path` of each drive in `paths` ({letter: host path})
    set; a drive without a table gets a removable drive's table. The edit is checked by reading
    the text back: anything but the paths changed, or a drive written in a form other than a
    [drives.X] table with a path line, is refused."""
    lines = raw.decode('utf-8').splitlines(keepends=True)
    header = re.compile(r'\s*\[\s*drives\s*\.\s*"?([A-Za-z])"?\s*\]\s*(#.*)?$')
    any_header = re.compile(r'\s*\[')
    path_line = re.compile(r'\s*path\s*=')
    done = set()
    table = None
    for i, line in enumerate(lines):
        m = header.match(line.rstrip('\r\n'))
        if m:
            table = m.group(1).upper()
            continue
        if any_header.match(line):
            table = None
            continue
        if table in paths and table not in done and path_line.match(line):
            end = '\r\n' if line.endswith('\r\n') else '\n'
            lines[i] = 'path = %s%s' % (toml_string(paths[table]), end)
            done.add(table)
    text = ''.join(lines)
    for letter in sorted(set(paths) - done):
        if letter in drives_of(conf):
            raise FleetError('cannot point drive %s of machine.conf elsewhere: its table is not '
                             'written as [drives.%s] with a path line' % (letter, letter))
        if text and not text.endswith('\n'):
            text += '\n'
        text += '\n[drives.%s]\npath = %s\ntype = "removable"\n' % (letter, toml_string(paths[letter]))
    expected = json.loads(json.dumps(conf))
    for letter, path in paths.items():
        tables = expected.setdefault('drives', {})
        key = next((k for k in tables if k.upper() == letter), letter)
        tables.setdefault(key, {'type': 'removable'})['path'] = path
    if tomllib.loads(text) != expected:
        raise FleetError('cannot point the drives %s of machine.conf elsewhere: the file is not '
                         'written in a form the module can edit' % ', '.join(sorted(paths)))
    return text.encode('utf-8')


def write_atomically(path, data):
    """Replaces the file by `data` through a temporary file beside it, keeping its mode."""
    mode = os.stat(path).st_mode & 0o7777 if os.path.exists(path) else 0o644
    fd, tmp = tempfile.mkstemp(prefix='.' + os.path.basename(path) + '.', dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, 'wb') as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def file_stamp(path):
    """What tells a file written anew from the one there before (the result is written through
    a new file renamed into place); None for a file that is not there."""
    if path is None:
        return None
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_ino, st.st_mtime_ns, st.st_size)


def file_size(path):
    if path is None:
        return 0
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def remove_tree(path):
    """Removes a throw-away copy, with the read-only folders a machine may hold."""
    def writable_and_again(func, p, _):
        os.chmod(os.path.dirname(p), 0o700)
        func(p)
    shutil.rmtree(path, onerror=writable_and_again)


class Run:
    """One run of the installer on one machine directory (the machine, or its throw-away copy)."""

    def __init__(self, module, machine, raw_conf, conf):
        self.module = module
        self.p = module.params
        self.machine = machine
        self.raw_conf = raw_conf
        self.conf = conf

    def medium_letter(self):
        letter = drive_letter(self.p['medium'])
        if letter:
            if letter not in drives_of(self.conf):
                raise FleetError('the medium drive %s: is not a drive of %s/machine.conf' % (letter, self.machine))
            return letter, None
        folder = os.path.normpath(self.p['medium'])
        if not os.path.isabs(folder):
            raise FleetError('the medium %s is neither a drive letter nor an absolute host path' % self.p['medium'])
        if not os.path.isdir(folder):
            raise FleetError('the medium %s is no folder on this host' % self.p['medium'])
        letter = drive_letter(self.p['medium_drive'])
        if not letter:
            raise FleetError('medium_drive %r is no drive letter' % self.p['medium_drive'])
        return letter, folder

    def switches(self, medium_letter):
        """The switches in the order an installation procedure passes them, the source last."""
        p = self.p
        args = []
        for switch, value in (('/PK:', p['primary_key']), ('/MC:', p['manufacturer_code']),
                              ('/SK:', p['secondary_key']), ('/R:', p['response_file'])):
            if value is not None:
                args.append(switch + str(value))
        if p['target_drive'] is not None:
            letter = drive_letter(p['target_drive'])
            if not letter:
                raise FleetError('target_drive %r is no drive letter' % p['target_drive'])
            args.append('/T:' + letter)
        args.append('/S:' + (p['source'] if p['source'] is not None else medium_letter + ':\\'))
        for a in args:
            if '\0' in a:
                raise FleetError('the switch %r holds a NUL character' % a)
        return args

    def environment(self):
        env = dict(os.environ)
        env['KYR_MACHINE'] = self.machine
        env['KYR_CONSOLE'] = 'none'
        env.pop('KYR_TRACE', None)
        revision = self.p['revision']
        if revision is not None:
            conf_value = self.conf.get('environment', {}).get('VIDBATCH_REVISION')
            if conf_value is not None and str(conf_value) != str(revision):
                raise FleetError('the machine.conf of %s sets VIDBATCH_REVISION=%s in its [environment], '
                                 'which would override revision %s' % (self.machine, conf_value, revision))
            env['VIDBATCH_REVISION'] = str(revision)
        return env

    def drive_dir(self, letter):
        path = drives_of(self.conf).get(letter)
        return host_drive_dir(self.machine, path) if path else None

    def start(self, cmd, env):
        return subprocess.Popen(cmd, cwd=self.machine, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def wait(self, proc):
        """(exit code, stdout, stderr, whether the time limit stopped it)."""
        try:
            out, err = proc.communicate(timeout=self.p['timeout'])
            return proc.returncode, out, err, False
        except subprocess.TimeoutExpired:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    out, err = proc.communicate(timeout=KILL_GRACE)
                    break
                except subprocess.TimeoutExpired:
                    continue
            return proc.returncode, out, err, True

    def execute(self, snapshot_dir):
        """Runs the installer with the medium in its drive; returns what the module returns."""
        medium_letter, folder = self.medium_letter()
        boot = self.drive_dir(boot_letter(self.conf))
        program = find_host_path(boot, PROGRAM) if boot else None
        if not program:
            raise FleetError('the machine %s has no installer %s:\\%s' % (self.machine, boot_letter(self.conf), '\\'.join(PROGRAM)))
        target = drive_letter(self.p['target_drive']) if self.p['target_drive'] else boot_letter(self.conf)
        target_dir = self.drive_dir(target)
        cmd = [program] + self.switches(medium_letter)
        env = self.environment()

        def paths(names):
            return find_host_path(target_dir, names) if target_dir else None
        result_before = file_stamp(paths(RESULT))
        log_before = paths(LOG)
        log_offset = file_size(log_before)

        if snapshot_dir and self.kyrmachine('snapshot', snapshot_dir) is None:
            snapshot_dir = None

        conf_path = os.path.join(self.machine, 'machine.conf')
        pointed = folder is not None and self.drive_dir(medium_letter) != folder
        if pointed:
            write_atomically(conf_path, conf_with_drive_paths(self.raw_conf, self.conf, {medium_letter: folder}))
        try:
            proc = self.start(cmd, env)
            rc, _, err, stopped = self.wait(proc)
        finally:
            if pointed:
                write_atomically(conf_path, self.raw_conf)

        ret = {'cmd': cmd, 'stderr': err.decode('utf-8', 'replace'), 'changed': False}
        log_path = paths(LOG)
        ret['log_lines'] = self.new_log_lines(log_path, log_offset if log_path == log_before else 0)
        if log_path:
            ret['log_path'] = log_path
        if stopped:
            raise FleetError('the run did not end within %d seconds and was stopped; its log: %s'
                             % (self.p['timeout'], log_path or 'none written'), ret)
        ret['rc'] = rc
        result_path = paths(RESULT)
        if result_path is None or file_stamp(result_path) == result_before:
            stderr = ret['stderr'].strip()
            raise FleetError('VIDBATCH.EXE ended with exit code %d and wrote no run result%s'
                             % (rc, ': ' + stderr if stderr else ''), ret)
        result = self.read_result(result_path, rc, ret)
        ret.update(result=result, result_path=result_path, outcome=result['outcome'],
                   cause=result['cause'], changes=result['changes'], undone=result['undone'],
                   log=result['log'], changed=bool(result['changed']))
        report = self.kyrmachine('diff', snapshot_dir) if snapshot_dir else None
        if report is not None:
            ret['diff'] = {'prepared': report}
        return ret

    def new_log_lines(self, log_path, offset):
        if not log_path:
            return []
        with open(log_path, 'rb') as f:
            f.seek(offset)
            text = f.read().decode('utf-8', 'replace')
        return text.replace('\r\n', '\n').splitlines()

    def read_result(self, path, rc, ret):
        try:
            with open(path, 'rb') as f:
                result = json.loads(f.read().decode('utf-8'))
        except (OSError, UnicodeDecodeError, ValueError) as e:
            raise FleetError('the run result %s cannot be read: %s' % (path, e), ret)
        missing = [k for k in ('format', 'exit_code', 'outcome', 'cause', 'changes', 'undone', 'changed', 'log')
                   if k not in result]
        if missing or result['format'] != 1:
            raise FleetError('the run result %s is not a run result of format 1 (%s)'
                             % (path, 'missing ' + ', '.join(missing) if missing else 'format %s' % result['format']), ret)
        if result['exit_code'] != rc:
            raise FleetError('the run result %s does not belong to this run: it gives exit code %s, the run ended with %d'
                             % (path, result['exit_code'], rc), ret)
        return result

    def kyrmachine(self, command, snapshot_dir):
        """What `kyrmachine COMMAND` printed, or None with a warning when it cannot serve: the
        change report is shown beside the install, and its failure fails no install."""
        program = self.p['kyrmachine'] or self.module.get_bin_path('kyrmachine')
        if not program:
            self.module.warn('no change report: kyrmachine is not on the PATH (set the kyrmachine option)')
            return None
        try:
            proc = subprocess.run([program, command, self.machine, snapshot_dir], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as e:
            self.module.warn('no change report: %s cannot be started: %s' % (program, e.strerror))
            return None
        if proc.returncode != 0:
            self.module.warn('no change report: kyrmachine %s %s failed (exit code %d): %s' % (
                command, self.machine, proc.returncode, proc.stderr.decode('utf-8', 'replace').strip()))
            return None
        return proc.stdout.decode('utf-8', 'replace')


def throwaway_copy(machine, conf, raw_conf, work, medium_letter):
    """A copy of the machine in `work` that a run may change: the machine directory copied
    (copy-on-write where offered), and each drive whose folder lies outside it copied too, so
    that no drive of the copy leads back to the machine's files. The medium's drive is left
    where it is. Returns the copy's directory and its machine.conf as read."""
    copy = os.path.join(work, 'machine')
    subprocess.run(['cp', '--reflink=auto', '-a', '--', machine, copy], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    inside = os.path.realpath(machine) + os.sep
    moved = {}
    for letter, path in drives_of(conf).items():
        if letter == medium_letter or not path:
            continue
        real = os.path.realpath(host_drive_dir(machine, path))
        if (real + os.sep).startswith(inside):
            if os.path.isabs(path):
                moved[letter] = os.path.join(copy, os.path.relpath(real, os.path.realpath(machine)))
            continue
        moved[letter] = os.path.join(work, 'drive_' + letter)
        if os.path.isdir(real):
            subprocess.run(['cp', '--reflink=auto', '-a', '--', real, moved[letter]], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if moved:
        raw_conf = conf_with_drive_paths(raw_conf, conf, moved)
        write_atomically(os.path.join(copy, 'machine.conf'), raw_conf)
        conf = tomllib.loads(raw_conf.decode('utf-8'))
    return copy, raw_conf, conf


def kept(ret, check_mode):
    """What the task returns of a run. The log and the whole result stay on the machine, where
    log_path and result_path name them; a check-mode run's copy is gone when the task ends, so
    its result and the lines it logged come back instead."""
    drop = ('log_path', 'result_path') if check_mode else ('result', 'log_lines')
    return {k: v for k, v in ret.items() if k not in drop}


def main():
    module = AnsibleModule(
        argument_spec=dict(
            machine=dict(type='path', required=True),
            medium=dict(type='str', required=True),
            medium_drive=dict(type='str', default='A'),
            source=dict(type='str'),
            primary_key=dict(type='str'),
            secondary_key=dict(type='str'),
            manufacturer_code=dict(type='int'),
            response_file=dict(type='str'),
            target_drive=dict(type='str'),
            revision=dict(type='int', choices=[1, 2]),
            timeout=dict(type='int', default=600),
            allow_incomplete=dict(type='bool', default=False),
            kyrmachine=dict(type='path'),
            work_dir=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    machine = os.path.normpath(p['machine'])
    if not os.path.isabs(machine):
        msg = 'machine must be an absolute host path, not %s' % p['machine']
        module.fail_json(msg=msg, outcome='failed', cause=msg)
    if p['timeout'] <= 0:
        msg = 'timeout must be a number of seconds above 0, not %d' % p['timeout']
        module.fail_json(msg=msg, outcome='failed', cause=msg)
    work = None
    ret = {}
    try:
        raw_conf, conf = read_conf(machine)
        if module.check_mode or module._diff:
            parent = p['work_dir'] or os.path.dirname(machine)
            work = tempfile.mkdtemp(prefix='.vidbatch-%s-' % os.path.basename(machine), dir=parent)
        run_dir = machine
        if module.check_mode:
            medium_letter, _ = Run(module, machine, raw_conf, conf).medium_letter()
            run_dir, raw_conf, conf = throwaway_copy(machine, conf, raw_conf, work, medium_letter)
        run = Run(module, run_dir, raw_conf, conf)
        ret = run.execute(os.path.join(work, 'snapshot') if module._diff else None)
    except FleetError as e:
        ret = e.args[1] if len(e.args) > 1 else ret
        ret.setdefault('outcome', 'failed')
        ret['cause'] = ret.get('cause') or e.args[0]
        module.fail_json(msg=e.args[0], **kept(ret, module.check_mode))
    except (OSError, subprocess.CalledProcessError) as e:
        detail = e.stderr.decode('utf-8', 'replace').strip() if isinstance(e, subprocess.CalledProcessError) else str(e)
        msg = 'the machine %s could not be prepared for the run: %s' % (machine, detail)
        module.fail_json(msg=msg, outcome='failed', cause=msg)
    finally:
        if work:
            remove_tree(work)

    ret = kept(ret, module.check_mode)
    if ret['rc'] == 0:
        module.exit_json(**ret)
    if ret['rc'] == INCOMPLETE and p['allow_incomplete']:
        module.warn('not everything was installed: %s' % ret['cause'])
        module.exit_json(**ret)
    module.fail_json(msg=ret['cause'] or 'VIDBATCH.EXE ended with exit code %d' % ret['rc'], **ret)


if __name__ == '__main__':
    main()
