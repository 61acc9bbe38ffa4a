// MiniMax Code over a user's config.yaml with a provider of its own.
import assert from 'node:assert/strict';

export default [
  {
    id: 'minimax-code',
    before: {
      '.minimax/config.yaml': '# mcode\ncustom_provider:\n  gateway:\n    name: mine  # keep\ntheme: dark\n',
    },
    check(read, { base, key }) {
      const yaml = read('.minimax/config.yaml');
      assert.match(yaml, /^# mcode\ncustom_provider:\n  gateway:\n    name: mine # keep\n  orvel:\n    api: openai-completions\n/);
      assert.ok(yaml.includes(`    options:\n      apiKey: ${key}\n      baseURL: ${base}/v1\ntheme: dark\n`));
      assert.ok(yaml.includes('      gpt-5:\n        limit:\n          context: 400000\n          output: 128000\n        modalities:\n          input:\n            - text\n            - image\n'));
      assert.doesNotMatch(yaml, /gpt-image-1|veo-3/);
    },
  },
];
