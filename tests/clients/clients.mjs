// How each real client is run here: its id, the model a case picks by default, a
// configuration written by hand for a station (the probe that tells whether the client
// runs here at all) and its non-interactive command line with its own switches for
// telemetry and updates off. Shared by the tables of cases and the generated homes.
import { writeFileSync } from 'node:fs';
import path from 'node:path';

export const clients = {
  'claude-code': {
    id: 'claude-code',
    probe: ({ base, key }) => ({
      '.claude/settings.json': JSON.stringify({ env: { ANTHROPIC_BASE_URL: base, ANTHROPIC_AUTH_TOKEN: key, ANTHROPIC_MODEL: 'claude-sonnet-4-5' } }),
    }),
    model: 'claude-sonnet-4-5',
    command: ({ bin }) => ({
      cmd: bin,
      args: ['-p', 'Reply with the word ok.'],
      env: {
        DISABLE_AUTOUPDATER: '1',
        DISABLE_TELEMETRY: '1',
        DISABLE_ERROR_REPORTING: '1',
        CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
      },
    }),
  },
  codex: {
    id: 'codex',
    probe: ({ base, key, model }) => ({
      '.codex/config.toml': `model = "${model}"\nmodel_provider = "probe"\n\n[model_providers.probe]\nname = "Probe"\nbase_url = "${base}/v1"\nwire_api = "responses"\nexperimental_bearer_token = "${key}"\n`,
    }),
    command: ({ bin }) => ({
      cmd: bin,
      args: ['exec', '--skip-git-repo-check', '--ephemeral', 'Reply with the word ok.'],
      env: { CODEX_DISABLE_UPDATE_CHECK: '1', OTEL_SDK_DISABLED: 'true' },
    }),
  },
  opencode: {
    id: 'opencode',
    probe: ({ base, key, model }) => ({
      '.config/opencode/opencode.json': JSON.stringify({
        model: `orvel/${model}`,
        provider: { orvel: { npm: '@ai-sdk/openai-compatible', options: { baseURL: `${base}/v1`, apiKey: key }, models: { [model]: {} } } },
      }),
    }),
    command: ({ bin }) => ({
      cmd: bin,
      args: ['run', 'Reply with the word ok.'],
      env: {
        OPENCODE_DISABLE_AUTOUPDATE: 'true',
        OPENCODE_DISABLE_MODELS_FETCH: 'true',
        OPENCODE_DISABLE_DEFAULT_PLUGINS: 'true',
        OPENCODE_DISABLE_LSP_DOWNLOAD: 'true',
        OPENCODE_DISABLE_CLAUDE_CODE: 'true',
      },
    }),
  },
  qwen: {
    id: 'qwen',
    probe: ({ base, key, model }) => ({
      '.qwen/settings.json': JSON.stringify({
        security: { auth: { selectedType: 'openai' } },
        model: { name: model },
        env: { PROBE_API_KEY: key },
        modelProviders: { openai: [{ id: model, name: model, envKey: 'PROBE_API_KEY', baseUrl: `${base}/v1` }] },
      }),
    }),
    command: ({ bin }) => ({
      cmd: bin,
      args: ['-p', 'Reply with the word ok.'],
      env: { QWEN_USAGE_STATISTICS_ENABLED: 'false', QWEN_TELEMETRY_ENABLED: 'false', QWEN_CODE_NO_RELAUNCH: '1' },
    }),
  },
  pi: {
    id: 'pi',
    probe: ({ base, key, model }) => ({
      '.pi/agent/models.json': JSON.stringify({ providers: { probe: { baseUrl: `${base}/v1`, api: 'openai-completions', apiKey: key, models: [{ id: model }] } } }),
      '.pi/agent/settings.json': JSON.stringify({ defaultProvider: 'probe', defaultModel: model }),
    }),
    command: ({ bin }) => ({
      cmd: bin,
      args: ['--offline', '--no-session', '-p', 'Reply with the word ok.'],
      env: { PI_OFFLINE: '1', PI_SKIP_VERSION_CHECK: '1', PI_TELEMETRY: '0' },
    }),
  },
  openclaw: {
    id: 'openclaw',
    probe: ({ base, key, model }) => ({
      '.openclaw/openclaw.json': JSON.stringify({
        models: { mode: 'merge', providers: { orvel: { baseUrl: `${base}/v1`, apiKey: key, api: 'openai-completions', models: [{ id: model, name: model }] } } },
        agents: { defaults: { model: { primary: `orvel/${model}` } } },
      }),
    }),
    command: ({ bin }) => ({
      cmd: bin,
      args: ['agent', '--local', '--session-id', 'orvel-check', '--message', 'Reply with the word ok.', '--timeout', '90'],
      env: { OPENCLAW_NO_AUTO_UPDATE: '1', OPENCLAW_NO_RESPAWN: '1' },
    }),
  },
  kimi: {
    id: 'kimi',
    probe: ({ base, key, model }) => ({
      '.kimi-code/config.toml':
        `default_model = "probe/${model}"\n\n[providers.probe]\ntype = "openai"\nbase_url = "${base}/v1"\napi_key = "${key}"\n\n` +
        `[models."probe/${model}"]\nprovider = "probe"\nmodel = "${model}"\nmax_context_size = 131072\n`,
    }),
    command: ({ bin }) => ({
      cmd: bin,
      args: ['-p', 'Reply with the word ok.'],
      env: { KIMI_CODE_NO_AUTO_UPDATE: '1', KIMI_DISABLE_TELEMETRY: '1' },
    }),
  },
  codebuddy: {
    id: 'codebuddy',
    probe: ({ base, key, model }) => ({
      '.codebuddy/models.json': JSON.stringify({ models: [{ id: model, name: model, vendor: 'Probe', apiKey: key, url: `${base}/v1/chat/completions` }] }),
    }),
    command: ({ bin, model }) => ({
      cmd: bin,
      args: ['-p', '--model', model, 'Reply with the word ok.'],
      env: { CODEBUDDY_CODE_ENABLE_TELEMETRY: '0', DISABLE_AUTOUPDATER: '1', DISABLE_TELEMETRY: '1', DISABLE_ERROR_REPORTING: '1' },
    }),
  },
  // The pinned launcher (0.1.0-rc.8, with cordis-plugin-hmr held at 1.0.17) mounts the HMR
  // service for its watch of the user's patch files only after the headless tree has booted,
  // and asks for it before that plugin is up: every headless run stops with "user
  // patch-layer watching requires the Cordis HMR service". One launcher overlay (--patch, a
  // file outside the home, which the program never reads) mounts HMR with the tree instead;
  // it sets nothing of providers, models or keys.
  dsh: {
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
  },
};
