"""Local fleets for the fleet tests and benchmark: machines of three kinds made by kyrmachine
with the demo's drive C, inventories of them, and runs of ansible-playbook with their recap."""

import contextlib
import json
import os
import re
import shutil
import subprocess
import tempfile

BIN = os.environ.get('KYR_BIN_DIR', '')
BUILD = os.environ.get('KYR_BUILD_DIR', '')
SOURCE = os.environ.get('KYR_SOURCE_DIR', '')
FLEET = os.path.join(SOURCE, 'fleet')
MEDIUM = os.path.join(BUILD, 'fleet', 'medium')
KYRMACHINE = os.path.join(BIN, 'kyrmachine')

# What the display probes of each kind find, and the switches an installation procedure passes
# for it (the adapter type and chip-set code it found, no second display).
KINDS = {
    'tseng': ('svga_vendor = 3\nsvga_chip = 0\nsvga_memory = 1024\nadapter_bits = 0x08\n',
              {'vidbatch_primary_key': 'SVGA', 'vidbatch_manufacturer_code': 3, 'vidbatch_secondary_key': 'None'}),
    'cirrus': ('svga_vendor = 7\nsvga_chip = 0\nsvga_memory = 1024\nadapter_bits = 0x08\n',
               {'vidbatch_primary_key': 'SVGA', 'vidbatch_manufacturer_code': 7, 'vidbatch_secondary_key': 'None'}),
    'vga': ('adapter_bits = 0x08\n',
            {'vidbatch_primary_key': 'VGA', 'vidbatch_secondary_key': 'None'}),
}


def check_setup():
    """Fails at once, saying what is missing, when the build or ansible-core is not there."""
    for what, path in (('the build\'s kyrmachine', KYRMACHINE), ('the fleet medium', MEDIUM)):
        if not os.path.exists(path):
            raise AssertionError('%s is missing: %s (KYR_BIN_DIR, KYR_BUILD_DIR)' % (what, path))
    if not shutil.which('ansible-playbook'):
        raise AssertionError('ansible-playbook is missing: scripts/bootstrap installs ansible-core')


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def make_machine(path, kind):
    """A machine with the demo's drive C (VGA start-up files, desktop profiles, the catalogue),
    no diskette in drive A and the display hardware of `kind`."""
    made = run([KYRMACHINE, 'create', path])
    assert made.returncode == 0, made.stderr
    placed = run([os.path.join(SOURCE, 'scripts', 'demo-medium'), path, BUILD])
    assert placed.returncode == 0, placed.stderr
    shutil.rmtree(os.path.join(path, 'drive_a'))
    conf_path = os.path.join(path, 'machine.conf')
    with open(conf_path) as f:
        conf = f.read()
    conf = conf[:conf.index('[hardware]')] + '[hardware]\n' + KINDS[kind][0]
    with open(conf_path, 'w') as f:
        f.write(conf)


class Fleet:
    """Machines in a temporary directory, an inventory of them and the rollout's results."""

    def __init__(self, prefix='fleet-'):
        check_setup()
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.templates = {}
        self.hosts = {}   # name: (kind, machine directory)
        self.host_vars = {}   # name: inventory variables of its own

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def machine_dir(self, name):
        return os.path.join(self.dir, 'machines', name)

    def add(self, name, kind, present=True, host_vars=None):
        """A machine `name` of `kind`; one that is not present has no machine directory.
        `host_vars` go into the inventory beside the kind's switches, overriding them."""
        if present:
            if kind not in self.templates:
                self.templates[kind] = os.path.join(self.dir, 'templates', kind)
                os.makedirs(os.path.dirname(self.templates[kind]), exist_ok=True)
                make_machine(self.templates[kind], kind)
            os.makedirs(os.path.join(self.dir, 'machines'), exist_ok=True)
            copied = run(['cp', '-a', self.templates[kind], self.machine_dir(name)])
            assert copied.returncode == 0, copied.stderr
        self.hosts[name] = (kind, self.machine_dir(name))
        self.host_vars[name] = host_vars or {}

    def inventory(self, group_vars=None):
        """The inventory file: every machine a host with ansible_connection local."""
        hosts = {name: dict(KINDS[kind][1], kyr_machine=machine, **self.host_vars[name])
                 for name, (kind, machine) in self.hosts.items()}
        group = {'ansible_connection': 'local',
                 'ansible_python_interpreter': '{{ ansible_playbook_python }}',
                 'vidbatch_medium': MEDIUM,
                 'vidbatch_kyrmachine': KYRMACHINE,
                 'vidbatch_timeout': 60}
        group.update(group_vars or {})
        path = os.path.join(self.dir, 'inventory.yml')
        with open(path, 'w') as f:
            json.dump({'kyr_machines': {'hosts': hosts, 'vars': group}}, f, indent=1)
        return path

    def results(self, check=False):
        return os.path.join(self.dir, 'results-check' if check else 'results')

    def playbook(self, *args, group_vars=None, forks=8, check=False):
        """ansible-playbook fleet/rollout.yml over the fleet: (exit code, output, recap)."""
        cmd = ['ansible-playbook', '-i', self.inventory(group_vars), '-f', str(forks),
               '-e', 'fleet_results=' + self.results(check), os.path.join(FLEET, 'rollout.yml')]
        if check:
            cmd += ['--check', '--diff']
        done = run(cmd + list(args), env=ansible_env(self.dir))
        output = done.stdout + done.stderr
        return done.returncode, output, recap(output)

    def summary(self, check=False):
        """The rows of summary.csv as {host: row}."""
        import csv
        with open(os.path.join(self.results(check), 'summary.csv'), newline='') as f:
            return {row['host']: row for row in csv.DictReader(f)}


def ansible_env(tmp):
    env = dict(os.environ)
    env.update(ANSIBLE_NOCOLOR='1', ANSIBLE_FORCE_COLOR='0', ANSIBLE_RETRY_FILES_ENABLED='0',
               ANSIBLE_LOCAL_TEMP=os.path.join(tmp, '.ansible-local'),
               ANSIBLE_REMOTE_TEMP=os.path.join(tmp, '.ansible-remote'),
               ANSIBLE_SSH_CONTROL_PATH_DIR=os.path.join(tmp, '.ansible-cp'))
    return env


RECAP_LINE = re.compile(r'^(\S+)\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)'
                        r'\s+skipped=(\d+)\s+rescued=(\d+)\s+ignored=(\d+)', re.M)


def recap(output):
    """{host: {'ok': n, 'changed': n, 'failed': n, ...}} of the PLAY RECAP."""
    text = output[output.rfind('PLAY RECAP'):]
    keys = ('ok', 'changed', 'unreachable', 'failed', 'skipped', 'rescued', 'ignored')
    return {m.group(1): dict(zip(keys, map(int, m.groups()[1:]))) for m in RECAP_LINE.finditer(text)}


def snapshot(machine, out):
    made = run([KYRMACHINE, 'snapshot', machine, out])
    assert made.returncode == 0, made.stderr


def diff(machine, out):
    made = run([KYRMACHINE, 'diff', machine, out])
    assert made.returncode == 0, made.stderr
    return made.stdout


def tree_bytes(path):
    """Every entry below `path` with its kind, mode and bytes: what "untouched" compares, the
    host layer's own files and machine.conf included."""
    entries = {}
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(root, name)
            st = os.lstat(full)
            data = None
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, 'rb') as f:
                    data = f.read()
            entries[os.path.relpath(full, path)] = (st.st_mode, data)
    return entries


@contextlib.contextmanager
def held(machine, kyr_path):
    """The KYR file held in use by `kyrmachine hold` while the block runs."""
    proc = subprocess.Popen([KYRMACHINE, 'hold', machine, kyr_path], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
        assert line.startswith('holding'), 'kyrmachine hold did not hold %s: %r' % (kyr_path, line)
        yield
    finally:
        proc.stdin.close()
        proc.wait(timeout=30)
