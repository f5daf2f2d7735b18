"""What Ansible itself says of the module and the playbook: ansible-doc shows the module's
documentation without errors, the documented options are the module's own, and the playbook
passes ansible-playbook --syntax-check with the example inventory."""

import ast
import json
import os
import subprocess
import unittest

import fleetlab

LIBRARY = os.path.join(fleetlab.FLEET, 'roles', 'vidbatch', 'library')


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          cwd=fleetlab.FLEET, env=fleetlab.ansible_env(os.environ.get('TMPDIR', '/tmp')))


def argument_spec():
    """{option: its dict(...) keywords} of the AnsibleModule call in the module's source."""
    with open(os.path.join(LIBRARY, 'vidbatch_install.py')) as f:
        tree = ast.parse(f.read())
    for node in ast.walk(tree):
        if isinstance(node, ast.Call) and getattr(node.func, 'id', '') == 'AnsibleModule':
            spec = next(k.value for k in node.keywords if k.arg == 'argument_spec')
            return {k.arg: {o.arg: ast.literal_eval(o.value) for o in k.value.keywords} for k in spec.keywords}
    raise AssertionError('no AnsibleModule call in the module')


class Documentation(unittest.TestCase):
    def test_ansible_doc_shows_the_module_without_errors(self):
        shown = run(['ansible-doc', '-M', LIBRARY, 'vidbatch_install'])
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, '')
        for part in ('> VIDBATCH_INSTALL', 'OPTIONS (= is mandatory):', 'EXAMPLES:', 'RETURN VALUES:',
                     'check_mode:', 'diff_mode:'):
            self.assertIn(part, shown.stdout)

    def test_the_documented_options_are_the_modules_own(self):
        shown = run(['ansible-doc', '--json', '-M', LIBRARY, 'vidbatch_install'])
        self.assertEqual(shown.returncode, 0, shown.stderr)
        doc = json.loads(shown.stdout)['vidbatch_install']
        documented = doc['doc']['options']
        spec = argument_spec()
        self.assertEqual(sorted(documented), sorted(spec))
        for name, option in spec.items():
            with self.subTest(option=name):
                self.assertEqual(documented[name]['type'], option['type'])
                self.assertEqual(documented[name].get('required', False), option.get('required', False))
                self.assertEqual(documented[name].get('default'), option.get('default'))
                self.assertEqual(documented[name].get('choices'), option.get('choices'))
        for key in ('rc', 'outcome', 'cause', 'changes', 'undone', 'log', 'log_path', 'result', 'diff'):
            self.assertIn(key, doc['return'])
        self.assertTrue(doc['examples'].strip())

    def test_the_playbook_passes_the_syntax_check(self):
        checked = run(['ansible-playbook', '--syntax-check', '-i', 'inventory/example.yml', 'rollout.yml'])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn('WARNING', checked.stdout + checked.stderr)
        self.assertIn('playbook: rollout.yml', checked.stdout)


if __name__ == '__main__':
    unittest.main()
