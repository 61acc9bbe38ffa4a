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
