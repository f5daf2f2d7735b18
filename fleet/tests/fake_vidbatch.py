#!/usr/bin/env python3
"""A stand-in for VIDBATCH.EXE in the module's unit tests: it does what the file `fake.json` of
its machine directory says (sleep, files to write, standard error, exit code) and writes a run
result of the fixed shape. It also notes what it saw: its arguments, its environment's
VIDBATCH_REVISION and the machine.conf it ran with, in `seen.json` of the machine directory."""
import json
import os
import subprocess
import sys
import tomllib

machine = os.environ['KYR_MACHINE']
with open(os.path.join(machine, 'fake.json')) as f:
    plan = json.load(f)
with open(os.path.join(machine, 'machine.conf')) as f:
    conf = f.read()
drive_c = os.path.join(machine, tomllib.loads(conf)['drives']['C']['path'])
with open(os.path.join(machine, 'seen.json'), 'w') as f:
    json.dump({'args': sys.argv[1:], 'revision': os.environ.get('VIDBATCH_REVISION'),
               'console': os.environ.get('KYR_CONSOLE'), 'conf': conf}, f)
install = os.path.join(drive_c, 'KYR', 'INSTALL')
with open(os.path.join(install, 'VIDMOUNT.LOG'), 'ab') as f:
    f.write(b'Vidmount Response File Startup\r\n' + plan.get('log', '').encode() + b'\r\n')
if plan.get('sleep'):
    # A child of the run: the module must stop the whole run, not only this process.
    child = subprocess.Popen(['sleep', str(plan['sleep'])])
    with open(os.path.join(machine, 'child.pid'), 'w') as f:
        f.write(str(child.pid))
    child.wait()
for name, text in plan.get('write', {}).items():
    with open(os.path.join(drive_c, name), 'a') as f:
        f.write(text)
code = plan.get('exit_code', 0)
if 'result' in plan:
    outcome = {0: 'installed', 23: 'incomplete'}.get(code, 'failed')
    result = {'format': 1, 'program': 'VIDBATCH', 'build': '1.0 (2026-12-20)', 'revision': 2,
              'started': '2026-12-20 19:15:33', 'ended': '2026-12-20 19:15:34',
              'command_line': 'C:\\KYR\\INSTALL\\VIDBATCH.EXE ' + ' '.join(sys.argv[1:]),
              'target_drive': 'C:', 'exit_code': code, 'outcome': outcome, 'cause': '',
              'log': 'C:\\KYR\\INSTALL\\VIDMOUNT.LOG',
              'hardware': {'primary': {'type': 'VGA', 'manufacturer': '', 'chip': -1, 'memory_kib': 0},
                           'secondary': {'type': 'None', 'manufacturer': '', 'chip': -1, 'memory_kib': 0}},
              'entries': [], 'disks': [], 'changes': [], 'changed': False, 'undone': []}
    result.update(plan['result'])
    tmp = os.path.join(install, 'VIDMOUNT.JSON.tmp')
    with open(tmp, 'w') as f:
        json.dump(result, f)
    os.replace(tmp, os.path.join(install, 'VIDMOUNT.JSON'))
sys.stderr.write(plan.get('stderr', ''))
sys.exit(code)
