// Codex, the real one: `codex exec` in the written home.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.codex;

// A provider of the user's own at their other service.
const mine = (otherBase) => `[model_providers.mine]\nname = "Mine"\nbase_url = "${otherBase}/v1"\nenv_key = "MINE_API_KEY"\nwire_api = "responses"\n`;

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary config with profiles and trusted projects',
    before: {
      '.codex/config.toml':
        '# mine\nmodel = "o3"\napproval_policy = "on-request"\n\n[profiles.fast]\nmodel = "gpt-4.1-mini"\n\n[projects."/home/me/src"]\ntrust_level = "trusted"\n',
      '.codex/auth.json': '{"auth_mode": "chatgpt", "tokens": {"access_token": "eyJ"}, "last_refresh": "2025-06-01T08:00:00Z"}\n',
    },
  },
  {
    name: "the user's own provider is the default",
    before: ({ otherBase }) => ({ '.codex/config.toml': `model = "qwen3-coder-plus"\nmodel_provider = "mine"\n\n${mine(otherBase)}` }),
    env: ({ otherKey }) => ({ MINE_API_KEY: otherKey }),
  },
  {
    name: 'a hand-made provider of our name with stale options',
    before: ({ otherBase, otherKey }) => ({
      '.codex/config.toml':
        `model = "gpt-5"\nmodel_provider = "orvel"\n\n[model_providers.orvel]\nname = "Orvel"\nbase_url = "${otherBase}/v1"\n` +
        `wire_api = "responses"\nenv_key = "ORVEL_OLD_KEY"\nhttp_headers = { Authorization = "Bearer ${otherKey}" }\n`,
    }),
    env: ({ otherKey }) => ({ ORVEL_OLD_KEY: otherKey }),
  },
  {
    // Codex will not start with a credential command beside a token (tried).
    name: 'a hand-made provider of our name with a credential command',
    before: ({ otherBase, otherKey }) => ({
      '.codex/config.toml':
        `model = "gpt-5"\nmodel_provider = "orvel"\n\n[model_providers.orvel]\nname = "Orvel"\nbase_url = "${otherBase}/v1"\n` +
        `wire_api = "responses"\n\n[model_providers.orvel.auth]\ncommand = "echo"\nargs = ["${otherKey}"]\n`,
    }),
  },
  {
    name: "OpenAI's variables of another service in the user's environment",
    env: ({ otherBase, otherKey }) => ({ OPENAI_BASE_URL: `${otherBase}/v1`, OPENAI_API_KEY: otherKey }),
  },
];

describe('real client: Codex', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
