// OpenClaw, the real one: one local agent turn (`openclaw agent --local`) in the written home.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.openclaw;

const json = (v) => JSON.stringify(v, null, 2) + '\n';
const file = '.openclaw/openclaw.json';
// A provider of the user's own at their other service.
const mine = (otherBase, otherKey) => ({
  baseUrl: `${otherBase}/v1`,
  apiKey: otherKey,
  api: 'openai-completions',
  models: [{ id: 'qwen3-coder-plus', name: 'qwen3-coder-plus' }],
});

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary config with a provider and defaults of their own',
    before: ({ otherBase, otherKey }) => ({
      [file]:
        '// OpenClaw\n' +
        json({
          models: { providers: { mine: mine(otherBase, otherKey) } },
          agents: { defaults: { model: { primary: 'mine/qwen3-coder-plus' }, models: { 'mine/qwen3-coder-plus': { alias: 'q' } } } },
        }),
    }),
  },
  {
    name: 'the default agent with a model of its own',
    before: ({ otherBase, otherKey }) => ({
      [file]: json({
        models: { providers: { mine: mine(otherBase, otherKey) } },
        agents: { list: [{ id: 'main', default: true, model: 'mine/qwen3-coder-plus' }] },
      }),
    }),
  },
  {
    name: 'a hand-made provider of our name with stale options',
    before: ({ otherBase, otherKey }) => ({
      [file]: json({
        models: { providers: { orvel: { ...mine(otherBase, otherKey), headers: { Authorization: `Bearer ${otherKey}` } } } },
        agents: { defaults: { model: { primary: 'orvel/qwen3-coder-plus' } } },
      }),
    }),
  },
  {
    name: 'its configuration in JSON5, as its own documents write it',
    before: ({ otherBase, otherKey }) => ({
      [file]:
        `// ~/.openclaw/openclaw.json\n{\n  models: { providers: { mine: { baseUrl: '${otherBase}/v1', apiKey: '${otherKey}',\n` +
        "    api: 'openai-completions', models: [{ id: 'qwen3-coder-plus', name: 'qwen3-coder-plus', },], }, }, },\n" +
        "  agents: { defaults: { model: { primary: 'mine/qwen3-coder-plus', }, }, },\n}\n",
    }),
    keep: () => [[file, '// ~/.openclaw/openclaw.json']],
  },
  {
    name: 'agents split into an included file whose default agent has a model of its own',
    before: ({ otherBase, otherKey }) => ({
      [file]: `{\n  models: { providers: { mine: ${JSON.stringify(mine(otherBase, otherKey))} } },\n  agents: { $include: './agents.json5' },\n}\n`,
      '.openclaw/agents.json5': "{\n  list: [{ id: 'main', default: true, model: 'mine/qwen3-coder-plus' }],\n}\n",
    }),
  },
  {
    // A JSON5 string continued over lines by a backslash reads as one line.
    name: "agents in an included JSON5 file, the default agent's model a string continued over lines",
    before: ({ otherBase, otherKey }) => ({
      [file]: `{\n  models: { providers: { mine: ${JSON.stringify(mine(otherBase, otherKey))} } },\n  agents: { $include: './agents.json5' },\n}\n`,
      '.openclaw/agents.json5': "{\n  list: [{ id: 'main', default: true, model: 'mine/qwen3-\\\ncoder-plus' }],\n}\n",
    }),
  },
];

describe('real client: OpenClaw', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
