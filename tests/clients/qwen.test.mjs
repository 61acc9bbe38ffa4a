// Qwen Code, the real one: `qwen -p` in the written home.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.qwen;

const json = (v) => JSON.stringify(v, null, 2) + '\n';

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary settings with a provider of their own',
    before: ({ otherBase, otherKey }) => ({
      '.qwen/settings.json': json({
        $version: 3,
        ui: { theme: 'Qwen Dark' },
        security: { auth: { selectedType: 'openai' } },
        model: { name: 'qwen3-coder-plus' },
        modelProviders: { openai: [{ id: 'qwen3-coder-plus', envKey: 'DASHSCOPE_API_KEY', baseUrl: `${otherBase}/v1` }] },
      }),
      '.qwen/.env': `# keys\nDASHSCOPE_API_KEY=${otherKey}\n`,
    }),
  },
  {
    name: "the user's own entry with the same model id comes first",
    model: 'qwen3-coder-plus',
    before: ({ otherBase, otherKey }) => ({
      '.qwen/settings.json': json({
        security: { auth: { selectedType: 'openai' } },
        model: { name: 'qwen3-coder-plus' },
        modelProviders: { openai: [{ id: 'qwen3-coder-plus', name: 'mine', envKey: 'DASHSCOPE_API_KEY', baseUrl: `${otherBase}/v1` }] },
      }),
      '.qwen/.env': `DASHSCOPE_API_KEY=${otherKey}\n`,
    }),
  },
  {
    name: '.env with a multi-line quoted value holding a line like our variable',
    before: {
      '.qwen/.env': 'NOTE="first line\nORVEL_API_KEY=part of the note\nlast line"\nOTHER=1\n',
    },
    keep: () => [['.qwen/.env', 'NOTE="first line\nORVEL_API_KEY=part of the note\nlast line"\n']],
  },
  {
    name: "another service in the user's environment",
    env: ({ otherBase, otherKey }) => ({ OPENAI_API_KEY: otherKey, OPENAI_BASE_URL: `${otherBase}/v1`, OPENAI_MODEL: 'qwen3-coder-plus' }),
  },
  {
    name: 'another service in ~/.env',
    before: ({ otherBase, otherKey }) => ({
      '.env': `OPENAI_API_KEY=${otherKey}\nOPENAI_BASE_URL=${otherBase}/v1\nOPENAI_MODEL=qwen3-coder-plus\n`,
    }),
  },
  // A login type enforced as another stops Qwen Code whatever the user selects.
  {
    name: 'a login type enforced in the user settings',
    before: { '.qwen/settings.json': json({ security: { auth: { enforcedType: 'qwen-oauth', selectedType: 'qwen-oauth' } } }) },
  },
  {
    name: 'a login type enforced in the system settings',
    before: { 'system-settings.json': json({ security: { auth: { enforcedType: 'qwen-oauth' } } }) },
    env: ({ home }) => ({ QWEN_CODE_SYSTEM_SETTINGS_PATH: `${home}/system-settings.json` }),
  },
  {
    name: 'the login type we use enforced in the system settings',
    before: { 'system-settings.json': json({ security: { auth: { enforcedType: 'openai' } } }) },
    env: ({ home }) => ({ QWEN_CODE_SYSTEM_SETTINGS_PATH: `${home}/system-settings.json` }),
  },
];

describe('real client: Qwen Code', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
