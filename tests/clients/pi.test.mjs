// Pi, the real one: `pi -p` in the written home.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.pi;

const json = (v) => JSON.stringify(v, null, 2) + '\n';
// A provider of the user's own at their other service.
const mine = (otherBase, otherKey) => ({
  baseUrl: `${otherBase}/v1`,
  api: 'openai-completions',
  apiKey: otherKey,
  models: [{ id: 'qwen3-coder-plus' }],
});

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary models and settings with a provider of their own',
    before: ({ otherBase, otherKey }) => ({
      '.pi/agent/models.json': json({ providers: { mine: mine(otherBase, otherKey) } }),
      '.pi/agent/settings.json': json({ theme: 'dark', defaultProvider: 'mine', defaultModel: 'qwen3-coder-plus' }),
    }),
  },
  {
    name: 'a hand-made provider of our name with stale options',
    before: ({ otherBase, otherKey }) => ({
      '.pi/agent/models.json': json({
        providers: { orvel: { ...mine(otherBase, otherKey), headers: { Authorization: `Bearer ${otherKey}` } } },
      }),
    }),
  },
  {
    name: 'a trailing comma in models.json, which Pi reads',
    before: ({ otherBase, otherKey }) => ({
      '.pi/agent/models.json': `{\n  // mine\n  "providers": {\n    "mine": ${JSON.stringify(mine(otherBase, otherKey))},\n  },\n}\n`,
      '.pi/agent/settings.json': json({ defaultProvider: 'mine', defaultModel: 'qwen3-coder-plus' }),
    }),
  },
  {
    name: 'a key header of the user\'s for our model under modelOverrides',
    before: ({ otherBase, otherKey }) => ({
      '.pi/agent/models.json': json({
        providers: { orvel: { ...mine(otherBase, otherKey), modelOverrides: { 'gpt-5': { headers: { Authorization: `Bearer ${otherKey}` } } } } },
      }),
    }),
  },
  {
    name: 'a scoped model list without ours',
    before: ({ otherBase, otherKey }) => ({
      '.pi/agent/models.json': json({ providers: { mine: mine(otherBase, otherKey) } }),
      '.pi/agent/settings.json': json({ enabledModels: ['mine/qwen3-coder-plus'] }),
    }),
  },
];

describe('real client: Pi', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
