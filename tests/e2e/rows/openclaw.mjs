// OpenClaw with a comment, a local provider and the agents' own defaults.
import assert from 'node:assert/strict';

export default [
  {
    id: 'openclaw',
    model: 'deepseek-v3',
    before: {
      '.openclaw/openclaw.json': [
        '// OpenClaw',
        '{',
        '  "models": {"providers": {"ollama": {"baseUrl": "http://127.0.0.1:11434/v1", "api": "openai-completions", "models": [{"id": "llama3", "name": "llama3"}]}}},',
        '  "agents": {"defaults": {"model": {"primary": "ollama/llama3", "fallbacks": ["ollama/llama3"]}, "models": {"ollama/llama3": {"alias": "local"}}}}',
        '}',
        '',
      ].join('\n'),
    },
    check(read, { base, key }) {
      const text = read('.openclaw/openclaw.json');
      assert.ok(text.startsWith('// OpenClaw\n\n{'), text);
      const doc = JSON.parse(text.slice('// OpenClaw\n\n'.length));
      assert.equal(doc.models.mode, 'merge');
      assert.equal(doc.models.providers.ollama.models[0].id, 'llama3');
      const orvel = doc.models.providers.orvel;
      assert.equal(orvel.baseUrl, `${base}/v1`);
      assert.equal(orvel.apiKey, key);
      assert.equal(orvel.api, 'openai-completions');
      assert.deepEqual(orvel.models.map((m) => m.id), ['deepseek-v3', 'gpt-5', 'claude-sonnet-4']);
      assert.deepEqual(doc.agents.defaults.model, { primary: 'orvel/deepseek-v3', fallbacks: ['ollama/llama3'] });
      assert.deepEqual(Object.keys(doc.agents.defaults.models), [
        'ollama/llama3',
        'orvel/claude-sonnet-4',
        'orvel/deepseek-v3',
        'orvel/gpt-5',
      ]);
    },
  },
];
