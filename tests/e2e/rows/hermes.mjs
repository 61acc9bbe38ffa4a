// Hermes Agent over a user's config.yaml with a provider of its own.
import assert from 'node:assert/strict';

import { appFolders } from '../harness.mjs';

const file = (target) => `${appFolders(target).hermes}/config.yaml`;

export default [
  {
    id: 'hermes',
    before: (target) => ({
      [file(target)]:
        '# Hermes\ncustom_providers:\n  - name: local\n    base_url: http://127.0.0.1:8080/v1  # llama\nmodel:\n  default: qwen3\n  max_turns: 30\n',
    }),
    check(read, { base, key, target }) {
      const yaml = read(file(target));
      assert.equal(
        yaml,
        // The writer puts one blank before a line comment.
        '# Hermes\ncustom_providers:\n  - name: local\n    base_url: http://127.0.0.1:8080/v1 # llama\n' +
          `  - api_key: ${key}\n    api_mode: chat_completions\n    base_url: ${base}/v1\n    model: gpt-5\n` +
          '    models:\n      claude-sonnet-4: {}\n      deepseek-v3: {}\n      gpt-5: {}\n    name: orvel\n' +
          'model:\n  default: gpt-5\n  max_turns: 30\n  provider: orvel\n',
      );
    },
  },
];
