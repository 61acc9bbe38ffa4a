// Qwen Code over a user's settings with a provider of their own, and a .env with
// other variables.
import assert from 'node:assert/strict';

export default [
  {
    id: 'qwen',
    model: 'gpt-image-1',
    before: {
      '.qwen/settings.json': JSON.stringify({
        $version: 3,
        ui: { theme: 'Qwen Dark' },
        modelProviders: { openai: [{ id: 'qwen3-coder-plus', envKey: 'DASHSCOPE_API_KEY', baseUrl: 'https://dashscope.example.com/compatible-mode/v1' }] },
      }, null, 2),
      '.qwen/.env': '# keys\nDASHSCOPE_API_KEY=sk-ds\nHTTPS_PROXY=http://127.0.0.1:7890\n',
    },
    check(read, { base, key }) {
      const s = JSON.parse(read('.qwen/settings.json'));
      assert.equal(s.$version, 3);
      assert.deepEqual(s.ui, { theme: 'Qwen Dark' });
      assert.equal(s.security.auth.selectedType, 'openai');
      assert.deepEqual(s.env, { ORVEL_API_KEY: key });
      assert.equal(s.model.name, 'gpt-5', 'an image model is not made the default');
      const openai = s.modelProviders.openai;
      // Ours first: Qwen takes the first entry of a model id, so a user's entry of the
      // same id must not come before ours.
      assert.equal(openai.at(-1).envKey, 'DASHSCOPE_API_KEY');
      assert.deepEqual(openai.slice(0, -1).map((p) => p.id), ['gpt-image-1', 'gpt-5', 'claude-sonnet-4', 'deepseek-v3', 'veo-3']);
      for (const p of openai.slice(0, -1)) {
        assert.equal(p.envKey, 'ORVEL_API_KEY');
        assert.equal(p.baseUrl, `${base}/v1`);
      }
      assert.equal(read('.qwen/.env'), `# keys\nDASHSCOPE_API_KEY=sk-ds\nHTTPS_PROXY=http://127.0.0.1:7890\nORVEL_API_KEY=${key}\n`);
    },
  },
];
