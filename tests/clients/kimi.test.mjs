// Kimi Code, the real one: `kimi -p` in the written home.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.kimi;

const file = '.kimi-code/config.toml';
// A provider and model of the user's own at their other service.
const mine = (otherBase, otherKey) =>
  `[providers.mine]\ntype = "openai"\nbase_url = "${otherBase}/v1"\napi_key = "${otherKey}"\n\n` +
  '[models."mine/qwen3-coder-plus"]\nprovider = "mine"\nmodel = "qwen3-coder-plus"\nmax_context_size = 131072\n';

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary config with a provider and default model of their own',
    before: ({ otherBase, otherKey }) => ({ [file]: `# Kimi Code\ndefault_model = "mine/qwen3-coder-plus"\n\n${mine(otherBase, otherKey)}` }),
  },
  {
    name: 'a hand-made provider of our name with stale options',
    before: ({ otherBase, otherKey }) => ({
      [file]:
        `default_model = "orvel/qwen3-coder-plus"\n\n[providers.orvel]\ntype = "openai"\nbase_url = "${otherBase}/v1"\napi_key = "${otherKey}"\n` +
        `custom_headers = { Authorization = "Bearer ${otherKey}" }\n\n` +
        '[models."orvel/qwen3-coder-plus"]\nprovider = "orvel"\nmodel = "qwen3-coder-plus"\nmax_context_size = 131072\n',
    }),
  },
  {
    name: "Kimi's variables of another service in the user's environment",
    env: ({ otherBase, otherKey }) => ({ KIMI_BASE_URL: `${otherBase}/v1`, KIMI_API_KEY: otherKey }),
  },
  {
    name: "a header of every request in the user's environment carries their other key",
    env: ({ otherKey }) => ({ KIMI_CODE_CUSTOM_HEADERS: `X-Title: mine\nX-Api-Key: ${otherKey}` }),
  },
];

describe('real client: Kimi Code', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
