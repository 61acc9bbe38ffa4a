// Trae CLI over a user's trae_cli.yaml with a model entry of its own.
import assert from 'node:assert/strict';

export default [
  {
    id: 'trae',
    model: 'deepseek-v3',
    before: {
      'AppData/Roaming/trae_cli/trae_cli.yaml':
        '# Trae\nmodels:\n  - name: mine\n    open_ai: {model: m1}\nauto_approve: false\n',
    },
    check(read, { base, key }) {
      const yaml = read('AppData/Roaming/trae_cli/trae_cli.yaml');
      const entry = (id) => `  - name: Orvel · ${id}\n    open_ai:\n      api_key: ${key}\n      base_url: ${base}/v1\n      model: ${id}\n`;
      assert.equal(
        yaml,
        '# Trae\nmodels:\n  - name: mine\n    open_ai: {model: m1}\n' +
          entry('deepseek-v3') + entry('gpt-5') + entry('claude-sonnet-4') + 'auto_approve: false\n',
      );
    },
  },
];
