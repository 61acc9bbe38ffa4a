// Claude Code, the real one: `claude -p` in the written home.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients['claude-code'];

const json = (v) => JSON.stringify(v, null, 2) + '\n';

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary settings',
    before: {
      '.claude/settings.json': json({ permissions: { allow: ['Bash(npm test)'] }, env: { DISABLE_TELEMETRY: '1' }, model: 'opus' }),
    },
  },
  {
    name: 'settings with comments',
    before: { '.claude/settings.json': '// mine\n{\n  "model": "opus", /* big */\n  "permissions": {"allow": []}\n}\n' },
  },
  {
    name: "the user's key and address of another service in settings env",
    before: ({ otherBase, otherKey }) => ({
      '.claude/settings.json': json({ env: { ANTHROPIC_BASE_URL: otherBase, ANTHROPIC_API_KEY: otherKey, ANTHROPIC_MODEL: 'claude-opus-4-1' } }),
    }),
  },
  {
    name: 'an apiKeyHelper that prints another key',
    before: ({ otherKey }) => ({ '.claude/settings.json': json({ apiKeyHelper: `echo ${otherKey}` }) }),
  },
  {
    name: "another service in the user's environment",
    env: ({ otherBase, otherKey }) => ({ ANTHROPIC_BASE_URL: otherBase, ANTHROPIC_AUTH_TOKEN: otherKey, ANTHROPIC_MODEL: 'claude-opus-4-1' }),
  },
  // What Claude Code sends beside our token as x-api-key (each tried): taken out of the
  // settings we write, or refused where it is kept elsewhere.
  {
    name: 'custom headers that carry another key in the settings',
    before: ({ otherKey }) => ({ '.claude/settings.json': json({ env: { ANTHROPIC_CUSTOM_HEADERS: `X-Team: red\nx-api-key: ${otherKey}` } }) }),
    keep: () => [['.claude/settings.json', 'X-Team: red']],
  },
  {
    name: "custom headers that carry another key in the user's environment",
    env: ({ otherKey }) => ({ ANTHROPIC_CUSTOM_HEADERS: `x-api-key: ${otherKey}` }),
  },
  {
    // Our token wins on the model requests, not on the gateway's model list.
    name: "custom headers with another Authorization in the user's environment",
    env: ({ otherKey }) => ({ ANTHROPIC_CUSTOM_HEADERS: `Authorization: Bearer ${otherKey}` }),
  },
  {
    name: "a key saved at the client's own sign-in",
    before: ({ otherKey }) => ({ '.claude.json': json({ primaryApiKey: otherKey, hasCompletedOnboarding: true }) }),
  },
  {
    name: 'cloud providers switched off in the spellings users write',
    before: { '.claude/settings.json': json({ env: { CLAUDE_CODE_USE_BEDROCK: 'FALSE', CLAUDE_CODE_USE_VERTEX: 'no' } }) },
    env: { CLAUDE_CODE_USE_FOUNDRY: 'off' },
  },
  {
    name: 'a user-level settings.local.json with another service',
    before: ({ otherBase, otherKey }) => ({
      '.claude/settings.local.json': json({ env: { ANTHROPIC_BASE_URL: otherBase, ANTHROPIC_AUTH_TOKEN: otherKey } }),
    }),
  },
];

describe('real client: Claude Code', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
