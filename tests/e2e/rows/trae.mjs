// Trae CLI over a user's trae_cli.yaml with a model entry of its own.
import assert from 'node:assert/strict';

import { appFolders } from '../harness.mjs';

const file = (target) => `${appFolders(target).roaming}/trae_cli/trae_cli.yaml`;

export default [
  {
    id: 'trae',
    // Its Linux location is not documented: on Linux the scan says so and nothing is written.
    windowsOnly: true,
    model: 'deepseek-v3',
    before: (target) => ({
      [file(target)]: '# Trae\nmodels:\n  - name: mine\n    open_ai: {model: m1}\nauto_approve: false\n',
    }),
    check(read, { base, key, target }) {
      const yaml = read(file(target));
      const entry = (id) => `  - name: Orvel · ${id}\n    open_ai:\n      api_key: ${key}\n      base_url: ${base}/v1\n      model: ${id}\n`;
      assert.equal(
        yaml,
        '# Trae\nmodels:\n  - name: mine\n    open_ai: {model: m1}\n' +
          entry('deepseek-v3') + entry('gpt-5') + entry('claude-sonnet-4') + 'auto_approve: false\n' +
          // Trae uses the model that model.name names: ours, the chosen one.
          'model:\n  name: Orvel · deepseek-v3\n',
      );
    },
  },
];
