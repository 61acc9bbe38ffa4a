// DeepSeek Harness over a user's profile with a provider of its own and a flat
// credentials file.
import assert from 'node:assert/strict';

export default [
  {
    id: 'dsh',
    before: {
      '.dsh/profiles/desktop/cordis.patch.yml':
        '# desktop profile\n- id: llm-pi-ai\n  name: "@deepseek-ai/dsh-llm-pi-ai"\n  config:\n    providers:\n      deepseek: {api: openai-completions}\n',
      '.dsh/.credentials.yaml': 'DEEPSEEK_API_KEY: sk-ds\n',
    },
    check(read, { base, key, target }) {
      const patch = read('.dsh/profiles/desktop/cordis.patch.yml');
      assert.match(patch, /^# desktop profile\n- id: llm-pi-ai\n  name: "@deepseek-ai\/dsh-llm-pi-ai"\n  config:\n    providers:\n      deepseek: \{api: openai-completions\}\n      orvel:\n/);
      assert.ok(patch.includes(`        apiKeyEnv: ORVEL_API_KEY\n        baseURL: ${base}/v1\n`));
      assert.ok(patch.includes('          - contextWindow: 1000000\n            id: gpt-image-1\n'));
      assert.match(patch, /\n- config:\n    model: gpt-5\n    provider: orvel\n  id: agent-default-model\n/);
      assert.equal(read('.dsh/.credentials.yaml'), `DEEPSEEK_API_KEY: sk-ds\nORVEL_API_KEY: ${key}\n`);
    },
  },
];
