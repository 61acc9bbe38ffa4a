// DeepSeek Harness, the real one: one task in its headless profile
// (`dsh --profile headless "<task>"`, the form its launcher's help gives) in the written home.
//
// The pinned launcher (0.1.0-rc.8, with cordis-plugin-hmr held at 1.0.17) mounts the HMR
// service for its watch of the user's patch files only after the headless tree has booted,
// and asks for it before that plugin is up: every headless run stops with "user
// patch-layer watching requires the Cordis HMR service". One launcher overlay (--patch, a
// file outside the home, which the program never reads) mounts HMR with the tree instead;
// it sets nothing of providers, models or keys.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { runCase } from './run.mjs';

const client = {
  id: 'dsh',
  probe: ({ base, key }) => ({
    '.dsh/profiles/headless/cordis.patch.yml':
      '- id: llm-pi-ai\n  name: "@deepseek-ai/dsh-llm-pi-ai"\n  config:\n    providers:\n' +
      `      probe: {api: openai-completions, baseURL: "${base}/v1", apiKeyEnv: PROBE_KEY, models: [{id: gpt-5}]}\n` +
      '- id: agent-default-model\n  name: "@deepseek-ai/dsh-agent-default-model"\n  config: {provider: probe, model: gpt-5}\n',
    '.dsh/.env': `PROBE_KEY=${key}\n`,
  }),
  command: ({ bin, work }) => {
    const overlay = path.join(work, 'hmr-with-the-tree.patch.yml');
    writeFileSync(overlay, '- id: hmr\n  disabled: false\n  config:\n    root: []\n');
    return { cmd: bin, args: ['--profile', 'headless', '--patch', overlay, 'Reply with the word ok.'], env: { DSH_TELEMETRY_DISABLED: '1' } };
  },
};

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
