// CodeBuddy over a user's models.json with a model of their own and an availableModels
// list that limits the dropdown.
import assert from 'node:assert/strict';

export default [
  {
    id: 'codebuddy',
    before: {
      '.codebuddy/models.json': JSON.stringify({
        models: [{ id: 'hy3', name: 'hy3 (CloudBase)', vendor: 'CloudBase', apiKey: 'sk-cb', url: 'https://cb.example.com/v1/chat/completions' }],
        availableModels: ['hy3'],
      }, null, 2),
    },
    check(read, { base, key }) {
      const doc = JSON.parse(read('.codebuddy/models.json'));
      assert.deepEqual(doc.availableModels, ['hy3', 'gpt-5', 'claude-sonnet-4', 'deepseek-v3', 'gpt-image-1', 'veo-3']);
      assert.equal(doc.models[0].vendor, 'CloudBase');
      const ours = doc.models.slice(1);
      assert.deepEqual(ours.map((m) => m.id), ['gpt-5', 'claude-sonnet-4', 'deepseek-v3', 'gpt-image-1', 'veo-3']);
      for (const m of ours) {
        assert.equal(m.vendor, 'Orvel');
        assert.equal(m.apiKey, key);
        assert.equal(m.url, `${base}/v1/chat/completions`);
      }
      assert.deepEqual(ours[0], {
        apiKey: key, id: 'gpt-5', name: 'gpt-5', vendor: 'Orvel', url: `${base}/v1/chat/completions`,
        maxInputTokens: 400000, maxOutputTokens: 128000, supportsImages: true,
      });
      assert.equal(ours[4].name, 'veo-3（生成类 · 走 chat 出片）');
      // CodeBuddy takes its default model from settings.json.
      assert.equal(JSON.parse(read('.codebuddy/settings.json')).model, 'gpt-5');
    },
  },
];
