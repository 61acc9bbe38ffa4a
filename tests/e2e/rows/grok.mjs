// Grok Build over a user's config.toml with a model table of the user's own.
import assert from 'node:assert/strict';

export default [
  {
    id: 'grok',
    model: 'claude-sonnet-4',
    before: {
      '.grok/config.toml':
        '# Grok Build\n[models]\ndefault = "grok-4"\n\n[model.grok-4]\nmodel = "grok-4"\napi_key = "xai-mine"\n',
    },
    check(read, { base, key }) {
      const toml = read('.grok/config.toml');
      assert.match(toml, /^# Grok Build\n\[models\]\ndefault = "orvel\/claude-sonnet-4"\n\n\[model\.grok-4\]\nmodel = "grok-4"\napi_key = "xai-mine"\n/);
      for (const [id, context] of [['claude-sonnet-4', 200000], ['gpt-5', 400000], ['deepseek-v3', 200000]]) {
        assert.ok(
          toml.includes(`[model."orvel/${id}"]\nmodel = "${id}"\nbase_url = "${base}/v1"\nname = "${id}"\n` +
            `api_key = "${key}"\napi_backend = "chat_completions"\ncontext_window = ${context}\n`),
          id,
        );
      }
      assert.doesNotMatch(toml, /gpt-image-1|veo-3/);
    },
  },
];
