// DeepSeek Harness, the real one: one task in its headless profile
// (`dsh --profile headless "<task>"`, the form its launcher's help gives) in the written home.
//
// The pinned launcher (0.1.0-rc.8, with cordis-plugin-hmr held at 1.0.17) mounts the HMR
// service for its watch of the user's patch files only after the headless tree has booted,
// and asks for it before that plugin is up: every headless run stops with "user
// patch-layer watching requires the Cordis HMR service". One launcher overlay (--patch, a
// file outside the home, which the program never reads) mounts HMR with the tree instead;
// it sets nothing of providers, models or keys.
import { describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { runCase } from './run.mjs';

const client = clients.dsh;

const patch = '.dsh/profiles/headless/cordis.patch.yml';

const cases = [
  { name: 'empty headless profile', before: { '.dsh/profiles/headless/.keep': '' } },
  {
    name: 'ordinary profile patch with a provider of their own',
    before: ({ otherBase }) => ({
      [patch]:
        '# headless profile\n- id: llm-pi-ai\n  name: "@deepseek-ai/dsh-llm-pi-ai"\n  config:\n    providers:\n' +
        `      mine: {api: openai-completions, baseURL: "${otherBase}/v1", apiKeyEnv: MINE_API_KEY, models: [{id: qwen3-coder-plus}]}\n`,
    }),
  },
  {
    name: 'credentials with keys of their own',
    before: ({ otherKey }) => ({ '.dsh/profiles/headless/.keep': '', '.dsh/.credentials.yaml': `DEEPSEEK_API_KEY: ${otherKey}\n` }),
  },
];

describe('real client: DeepSeek Harness', () => {
  for (const kase of cases) test(kase.name, (t) => runCase(t, client, kase));
});
