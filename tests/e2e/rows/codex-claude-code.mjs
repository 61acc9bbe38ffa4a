// Claude Code and Codex over a user's existing files.
import assert from 'node:assert/strict';

export default [
  {
    id: 'claude-code',
    model: 'claude-sonnet-4',
    before: {
      '.claude/settings.json': '{\n  "permissions": {"allow": ["Bash(npm test)"]},\n  "env": {"HTTPS_PROXY": "http://127.0.0.1:7890"}\n}\n',
    },
    check(read, { base, key }) {
      const s = JSON.parse(read('.claude/settings.json'));
      assert.equal(s.env.ANTHROPIC_BASE_URL, base);
      assert.equal(s.env.ANTHROPIC_AUTH_TOKEN, key);
      assert.equal(s.env.HTTPS_PROXY, 'http://127.0.0.1:7890');
      assert.deepEqual(s.permissions, { allow: ['Bash(npm test)'] });
    },
  },
  {
    id: 'codex',
    before: { '.codex/config.toml': '# mine\nmodel = "o3"\n\n[profiles.fast]\nmodel = "gpt-4.1-mini"\n' },
    check(read, { key }) {
      const toml = read('.codex/config.toml');
      assert.match(toml, /^model_provider = "orvel"$/m);
      assert.match(toml, /^\[profiles\.fast\]\nmodel = "gpt-4\.1-mini"$/m);
      assert.equal(JSON.parse(read('.codex/auth.json')).OPENAI_API_KEY, key);
    },
  },
];
