// OpenCode, the real one: `opencode run` in the written home.
import path from 'node:path';
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.opencode;

const json = (v) => JSON.stringify(v, null, 2) + '\n';
const file = '.config/opencode/opencode.json';
// A provider of the user's own at their other service.
const mine = (otherBase, otherKey) => ({
  npm: '@ai-sdk/openai-compatible',
  options: { baseURL: `${otherBase}/v1`, apiKey: otherKey },
  models: { 'qwen3-coder-plus': {} },
});

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary config with comments and a provider of their own',
    before: ({ otherBase, otherKey }) => ({
      [file]: `// my OpenCode\n{\n  "$schema": "https://opencode.ai/config.json",\n  "theme": "tokyonight", /* dark */\n  "model": "mine/qwen3-coder-plus",\n  "provider": ${JSON.stringify({ mine: mine(otherBase, otherKey) })}\n}\n`,
    }),
  },
  {
    name: 'opencode.jsonc beside opencode.json names another model',
    before: ({ otherBase, otherKey }) => ({
      [file]: json({ theme: 'tokyonight' }),
      '.config/opencode/opencode.jsonc': `{\n  // mine\n  "model": "mine/qwen3-coder-plus",\n  "provider": ${JSON.stringify({ mine: mine(otherBase, otherKey) })}\n}\n`,
    }),
  },
  {
    name: 'a provider deny list',
    before: { [file]: json({ disabled_providers: ['orvel'] }) },
  },
  {
    name: 'a provider allow list without ours',
    before: ({ otherBase, otherKey }) => ({ [file]: json({ enabled_providers: ['mine'], provider: { mine: mine(otherBase, otherKey) } }) }),
  },
  {
    name: 'a hand-made provider of our name with stale options',
    before: ({ otherBase, otherKey }) => ({
      [file]: json({
        provider: {
          orvel: {
            npm: '@ai-sdk/openai-compatible',
            options: { baseURL: `${otherBase}/v1`, apiKey: otherKey, headers: { Authorization: `Bearer ${otherKey}` } },
            whitelist: ['qwen3-coder-plus'],
            models: { 'qwen3-coder-plus': {} },
          },
        },
      }),
    }),
  },
  {
    name: 'the build agent with a model of its own',
    before: ({ otherBase, otherKey }) => ({
      [file]: json({ agent: { build: { model: 'mine/qwen3-coder-plus' } }, provider: { mine: mine(otherBase, otherKey) } }),
    }),
  },
  {
    name: "a small model of the user's own provider (session titles)",
    before: ({ otherBase, otherKey }) => ({
      [file]: json({ small_model: 'mine/qwen3-coder-plus', provider: { mine: mine(otherBase, otherKey) } }),
    }),
  },
  {
    name: "the home's own .opencode folder names another model",
    before: ({ otherBase, otherKey }) => ({
      '.opencode/opencode.json': json({ model: 'mine/qwen3-coder-plus', provider: { mine: mine(otherBase, otherKey) } }),
    }),
  },
  {
    name: 'the build agent written as markdown names another model',
    before: ({ otherBase, otherKey }) => ({
      [file]: json({ provider: { mine: mine(otherBase, otherKey) } }),
      '.config/opencode/agents/build.md': '---\ndescription: my build agent\nmodel: mine/qwen3-coder-plus\n---\nYou build.\n',
    }),
  },
  {
    name: "a mode written as markdown in the home's .opencode names another model",
    before: ({ otherBase, otherKey }) => ({
      [file]: json({ provider: { mine: mine(otherBase, otherKey) } }),
      '.opencode/mode/build.md': '---\nmodel: mine/qwen3-coder-plus\n---\nYou build.\n',
    }),
  },
  {
    name: 'a trailing comma in opencode.jsonc, the only file',
    before: ({ otherBase, otherKey }) => ({
      '.config/opencode/opencode.jsonc': `{\n  // mine\n  "model": "mine/qwen3-coder-plus",\n  "provider": ${JSON.stringify({ mine: mine(otherBase, otherKey) })},\n}\n`,
    }),
    keep: () => [['.config/opencode/opencode.jsonc', '// mine']],
  },
  {
    name: 'OPENCODE_CONFIG names a file with another model',
    before: ({ otherBase, otherKey }) => ({
      'work-config/opencode.json': json({ model: 'mine/qwen3-coder-plus', provider: { mine: mine(otherBase, otherKey) } }),
    }),
    env: ({ home }) => ({ OPENCODE_CONFIG: path.join(home, 'work-config', 'opencode.json') }),
  },
  {
    name: 'OPENCODE_CONFIG_CONTENT with another model',
    env: ({ otherBase, otherKey }) => ({
      OPENCODE_CONFIG_CONTENT: JSON.stringify({ model: 'mine/qwen3-coder-plus', provider: { mine: mine(otherBase, otherKey) } }),
    }),
  },
];

describe('real client: OpenCode', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
