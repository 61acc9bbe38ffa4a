// WorkBuddy over a user's models.json in the object shape, with a model of their own
// and an availableModels list that limits the dropdown.
import assert from 'node:assert/strict';

export default [
  {
    id: 'workbuddy',
    model: 'claude-sonnet-4',
    before: {
      '.workbuddy/models.json': JSON.stringify({
        models: [{ id: 'deepseek-chat', name: 'DeepSeek', vendor: 'deepseek', apiKey: 'sk-ds', url: 'https://api.deepseek.com/v1/chat/completions' }],
        availableModels: ['deepseek-chat'],
        theme: 'dark',
      }, null, 2) + '\n',
    },
    check(read, { base, key }) {
      const doc = JSON.parse(read('.workbuddy/models.json'));
      assert.equal(doc.theme, 'dark');
      assert.deepEqual(doc.models[0], { id: 'deepseek-chat', name: 'DeepSeek', vendor: 'deepseek', apiKey: 'sk-ds', url: 'https://api.deepseek.com/v1/chat/completions' });
      const ours = doc.models.slice(1);
      assert.deepEqual(ours.map((m) => m.id), ['claude-sonnet-4', 'gpt-5', 'deepseek-v3', 'gpt-image-1', 'veo-3']);
      for (const m of ours) {
        assert.equal(m.vendor, 'orvel');
        assert.equal(m.apiKey, key);
        assert.equal(m.url, `${base}/v1/chat/completions`);
      }
      const gpt = ours.find((m) => m.id === 'gpt-5');
      assert.equal(gpt.maxOutputTokens, 128000);
      assert.equal(gpt.contextLength, 400000);
      assert.equal(ours.find((m) => m.id === 'veo-3').maxInputTokens, 1000000);
      assert.deepEqual(doc.availableModels, ['deepseek-chat', 'claude-sonnet-4', 'gpt-5', 'deepseek-v3', 'gpt-image-1', 'veo-3']);
    },
  },
];
