// OpenCode with comments, a local provider and settings of the user's own.
import assert from 'node:assert/strict';

// The writer puts every comment at the top; the JSON follows on its own.
function jsonAfterComments(text, comments) {
  assert.ok(text.startsWith(comments), text);
  return JSON.parse(text.slice(comments.length));
}

export default [
  {
    id: 'opencode',
    before: {
      '.config/opencode/opencode.json': [
        '// my OpenCode',
        '{',
        '  "$schema": "https://opencode.ai/config.json",',
        '  "theme": "tokyonight", /* dark */',
        '  "provider": {"ollama": {"npm": "@ai-sdk/openai-compatible", "options": {"baseURL": "http://127.0.0.1:11434/v1"}, "models": {"llama3": {}}}}',
        '}',
        '',
      ].join('\n'),
    },
    check(read, { base, key }) {
      const doc = jsonAfterComments(read('.config/opencode/opencode.json'), '// my OpenCode\n\n/* dark */\n');
      assert.equal(doc.theme, 'tokyonight');
      assert.equal(doc.model, 'orvel/gpt-5');
      assert.deepEqual(doc.provider.ollama.models, { llama3: {} });
      const orvel = doc.provider.orvel;
      assert.equal(orvel.npm, '@ai-sdk/openai-compatible');
      assert.deepEqual(orvel.options, { baseURL: `${base}/v1`, apiKey: key });
      assert.deepEqual(Object.keys(orvel.models), ['claude-sonnet-4', 'deepseek-v3', 'gpt-5']);
      assert.deepEqual(orvel.models['gpt-5'].limit, { context: 400000, output: 128000 });
      assert.deepEqual(orvel.models['gpt-5'].modalities, { input: ['text', 'image'], output: ['text'] });
    },
  },
];
