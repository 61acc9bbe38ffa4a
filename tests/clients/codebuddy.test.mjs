// CodeBuddy's CLI, the real one: `codebuddy -p --model <chosen>` in the written home. The
// program adds the station's models to models.json and sets no default (the user picks one
// in the client's list), so the run picks the chosen model as the user would.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.codebuddy;

const json = (v) => JSON.stringify(v, null, 2) + '\n';
const file = '.codebuddy/models.json';

const cases = [
  { name: 'empty home' },
  {
    name: 'ordinary models.json with a model of their own and an availableModels list',
    before: ({ otherBase, otherKey }) => ({
      [file]: json({
        models: [{ id: 'hy3', name: 'hy3', vendor: 'CloudBase', apiKey: otherKey, url: `${otherBase}/v1/chat/completions` }],
        availableModels: ['hy3'],
      }),
    }),
  },
  {
    name: "the user's own entry with the same model id comes first",
    before: ({ otherBase, otherKey }) => ({
      [file]: json({ models: [{ id: 'gpt-5', name: 'gpt-5 (mine)', vendor: 'Mine', apiKey: otherKey, url: `${otherBase}/v1/chat/completions` }] }),
    }),
  },
  // Tried: none of these replaces a custom model's address or key...
  { name: 'another address in CODEBUDDY_BASE_URL', env: ({ otherBase }) => ({ CODEBUDDY_BASE_URL: `${otherBase}/v1` }) },
  { name: 'a key helper', before: ({ otherKey }) => ({ '.codebuddy/settings.json': json({ apiKeyHelper: `echo ${otherKey}` }) }) },
  {
    name: 'an Authorization line in the custom headers',
    before: ({ otherKey }) => ({ '.codebuddy/settings.json': json({ env: { CODEBUDDY_CUSTOM_HEADERS: `Authorization: Bearer ${otherKey}` } }) }),
  },
  // ...but these go along beside our key.
  { name: "CodeBuddy's own key variable", env: ({ otherKey }) => ({ CODEBUDDY_API_KEY: otherKey }) },
  { name: 'a token line in the custom headers', env: ({ otherKey }) => ({ CODEBUDDY_CUSTOM_HEADERS: `X-Foo-Token: ${otherKey}` }) },
];

describe('real client: CodeBuddy', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
