// Pi over a user's local provider and settings.
import assert from 'node:assert/strict';

export default [
  {
    id: 'pi',
    model: 'claude-sonnet-4',
    before: {
      '.pi/agent/models.json': JSON.stringify({
        providers: { ollama: { baseUrl: 'http://localhost:11434/v1', api: 'openai-completions', apiKey: 'ollama', models: [{ id: 'llama3.1:8b' }] } },
      }, null, 2),
      '.pi/agent/settings.json': '{"theme": "dark", "defaultProvider": "ollama", "defaultModel": "llama3.1:8b"}\n',
    },
    check(read, { base, key }) {
      const m = JSON.parse(read('.pi/agent/models.json'));
      assert.equal(m.providers.ollama.apiKey, 'ollama');
      const orvel = m.providers.orvel;
      assert.equal(orvel.baseUrl, `${base}/v1`);
      assert.equal(orvel.apiKey, key);
      assert.equal(orvel.api, 'openai-completions');
      assert.deepEqual(orvel.models.map((x) => x.id), ['claude-sonnet-4', 'gpt-5', 'deepseek-v3']);
      assert.deepEqual(orvel.models[1], {
        id: 'gpt-5', name: 'gpt-5', input: ['text', 'image'], contextWindow: 400000, maxTokens: 128000,
      });
      const s = JSON.parse(read('.pi/agent/settings.json'));
      assert.deepEqual(s, { theme: 'dark', defaultProvider: 'orvel', defaultModel: 'claude-sonnet-4' });
    },
  },
];
