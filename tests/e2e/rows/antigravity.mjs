// Antigravity CLI over a user's settings.json with a custom model of their own.
import assert from 'node:assert/strict';

export default [
  {
    id: 'antigravity',
    before: {
      '.gemini/antigravity-cli/settings.json':
        '{\n  // my agy settings\n  "theme": "GitHub",\n  "customModelsConfig": {"customModels": {"My Llama": {"modelName": "llama3"}}}\n}\n',
    },
    check(read, { base, key }) {
      const s = JSON.parse(read('.gemini/antigravity-cli/settings.json'));
      assert.equal(s.theme, 'GitHub');
      assert.equal(s.modelProvider, 'gemini');
      assert.deepEqual(Object.keys(s.customModelsConfig.customModels), [
        'My Llama', 'Orvel · claude-sonnet-4', 'Orvel · deepseek-v3', 'Orvel · gpt-5',
      ]);
      assert.deepEqual(s.customModelsConfig.customModels['Orvel · gpt-5'], { modelName: 'gpt-5' });
      const c = JSON.parse(read('.gemini/antigravity-cli/orvel-connection.json'));
      assert.deepEqual(c, { apiKey: key, baseUrl: base, model: 'gpt-5', provider: 'orvel' });
    },
  },
];
