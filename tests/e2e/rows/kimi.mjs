// Kimi Code over a user's config.toml with another provider and model.
import assert from 'node:assert/strict';

export default [
  {
    id: 'kimi',
    before: {
      '.kimi-code/config.toml':
        '# Kimi Code\ndefault_model = "kimi/k2"\n\n[providers.kimi]\ntype = "kimi"\napi_key = "sk-kimi"\n\n' +
        '[models."kimi/k2"]\nprovider = "kimi"\nmodel = "kimi-k2"\nmax_context_size = 131072\n',
    },
    check(read, { base, key }) {
      const toml = read('.kimi-code/config.toml');
      assert.match(toml, /^# Kimi Code\ndefault_model = "orvel\/gpt-5"\n/);
      assert.match(toml, /^\[providers\.kimi\]\ntype = "kimi"\napi_key = "sk-kimi"$/m);
      assert.match(toml, /^\[models\."kimi\/k2"\]\nprovider = "kimi"\n/m);
      assert.ok(toml.includes(`[providers.orvel]\ntype = "openai"\nbase_url = "${base}/v1"\napi_key = "${key}"\n`));
      assert.match(toml, /^\[models\."orvel\/gpt-5"\]\nprovider = "orvel"\nmodel = "gpt-5"\ndisplay_name = "gpt-5"\nmax_context_size = 400000\n/m);
      assert.match(toml, /^\[models\."orvel\/deepseek-v3"\][^[]*max_context_size = 200000\n/m);
      assert.doesNotMatch(toml, /gpt-image-1|veo-3/);
    },
  },
];
