// The sources each client reads, as pieces of a starting home for the generator
// (generate.mjs). Each source adds to the home and returns a word on the variant it chose.
// Sources come from the client's pinned package and its documentation; a home may
// combine any of them, in any of the file shapes the client itself reads.
import { HOME_DIR, OTHER_BASE, OTHER_KEY } from './generate.mjs';

const otherModel = 'qwen3-coder-plus';
const offValues = ['0', 'false', 'FALSE', 'no', 'off'];

// ---- Claude Code ----
const claudeSettings = (r) => r.pick(['.claude/settings.json', '.claude/settings.json', '.claude/settings.local.json']);
const claudeCode = {
  id: 'claude-code',
  // comments in its settings files only: its own state files are plain JSON
  styles: (rel) => (rel.includes('settings') ? ['pretty', 'compact', 'comments'] : ['pretty', 'compact']),
  sources: [
    {
      name: 'ordinary settings',
      add: (h, r) => h.addJSON('.claude/settings.json', { permissions: { allow: ['Bash(npm test)'] }, model: r.pick(['opus', 'sonnet', 'claude-opus-4-1']), env: { DISABLE_TELEMETRY: '1' } }),
    },
    {
      name: "another service's variables in settings",
      add: (h, r) => {
        const file = claudeSettings(r);
        const keyVar = r.pick(['ANTHROPIC_API_KEY', 'ANTHROPIC_AUTH_TOKEN']);
        const env = { [keyVar]: OTHER_KEY };
        if (r.chance(0.7)) env.ANTHROPIC_BASE_URL = OTHER_BASE;
        if (r.chance(0.5)) env.ANTHROPIC_MODEL = 'claude-opus-4-1';
        h.addJSON(file, { env });
        return `${file} ${Object.keys(env).join(',')}`;
      },
    },
    {
      name: 'a key helper command',
      add: (h, r) => {
        const file = claudeSettings(r);
        const how = r.pick(['echo', 'cat', 'printf']);
        if (how === 'cat') h.addText('.claude/other-key.txt', `${OTHER_KEY}\n`);
        const cmd = how === 'echo' ? `echo ${OTHER_KEY}` : how === 'cat' ? `cat ${HOME_DIR}/.claude/other-key.txt` : `printf '%s' '${OTHER_KEY}'`;
        h.addJSON(file, { apiKeyHelper: cmd });
        return `${file}, ${how}`;
      },
    },
    {
      name: 'custom headers with a key',
      add: (h, r) => {
        const header = r.pick([`x-api-key: ${OTHER_KEY}`, `Authorization: Bearer ${OTHER_KEY}`, `X-Team-Token: ${OTHER_KEY}`]);
        const where = r.pick(['settings', 'environment']);
        if (where === 'settings') h.addJSON(claudeSettings(r), { env: { ANTHROPIC_CUSTOM_HEADERS: header } });
        else h.setEnv({ ANTHROPIC_CUSTOM_HEADERS: header });
        return `${header.split(':')[0]} in ${where}`;
      },
    },
    {
      name: "another service's variables in the environment",
      add: (h, r) => {
        const vars = r.some(['ANTHROPIC_API_KEY', 'ANTHROPIC_AUTH_TOKEN', 'ANTHROPIC_BASE_URL', 'ANTHROPIC_MODEL'], 1 + r.int(3));
        const values = { ANTHROPIC_API_KEY: OTHER_KEY, ANTHROPIC_AUTH_TOKEN: OTHER_KEY, ANTHROPIC_BASE_URL: OTHER_BASE, ANTHROPIC_MODEL: 'claude-opus-4-1' };
        h.setEnv(Object.fromEntries(vars.map((v) => [v, values[v]])));
        return vars.join(',');
      },
    },
    {
      name: 'a key kept by its own sign-in',
      add: (h) =>
        h.addJSON('.claude.json', {
          hasCompletedOnboarding: true,
          primaryApiKey: OTHER_KEY,
          customApiKeyResponses: { approved: [OTHER_KEY.slice(-20)], rejected: [] },
        }),
    },
    {
      name: 'an OAuth sign-in',
      add: (h) =>
        h.addJSON('.claude/.credentials.json', {
          claudeAiOauth: {
            accessToken: `sk-ant-oat01-${OTHER_KEY}`,
            refreshToken: `sk-ant-ort01-${OTHER_KEY}`,
            expiresAt: Date.UTC(2099, 0, 1),
            scopes: ['user:inference', 'user:profile'],
            subscriptionType: 'pro',
          },
        }),
    },
    {
      name: 'cloud switches set off',
      add: (h, r) => {
        const vars = r.some(['CLAUDE_CODE_USE_BEDROCK', 'CLAUDE_CODE_USE_VERTEX', 'CLAUDE_CODE_USE_FOUNDRY'], 1 + r.int(2));
        const value = r.pick(offValues);
        const where = r.pick(['settings', 'environment']);
        const env = Object.fromEntries(vars.map((v) => [v, value]));
        if (where === 'settings') h.addJSON('.claude/settings.json', { env });
        else h.setEnv(env);
        return `${vars.join(',')}=${value} in ${where}`;
      },
    },
    {
      name: 'a policy folder named by its variable',
      add: (h, r) => {
        const what = r.pick(['model', 'key helper', 'variables']);
        const body =
          what === 'model' ? { model: 'claude-opus-4-1' } : what === 'key helper' ? { apiKeyHelper: `echo ${OTHER_KEY}` } : { env: { ANTHROPIC_BASE_URL: OTHER_BASE, ANTHROPIC_AUTH_TOKEN: OTHER_KEY } };
        const file = r.pick(['policy/managed-settings.json', 'policy/managed-settings.d/10-team.json']);
        h.addJSON(file, body);
        h.setEnv({ CLAUDE_CODE_MANAGED_SETTINGS_PATH: `${HOME_DIR}/policy` });
        return `${file}, ${what}`;
      },
    },
    {
      name: 'CLAUDE_CONFIG_DIR elsewhere',
      add: (h, r) => {
        h.setEnv({ CLAUDE_CONFIG_DIR: `${HOME_DIR}/claude-work` });
        if (r.chance(0.5)) h.addJSON('claude-work/settings.json', { env: { ANTHROPIC_BASE_URL: OTHER_BASE, ANTHROPIC_AUTH_TOKEN: OTHER_KEY } });
        else h.addText('claude-work/.keep', '');
      },
    },
    {
      name: 'an agent with a model of its own',
      add: (h, r) => {
        const model = r.pick(['opus', 'claude-opus-4-1', 'haiku']);
        h.addText('.claude/agents/reviewer.md', `---\nname: reviewer\ndescription: Reviews code\nmodel: ${model}\n---\nYou review code.\n`);
        return model;
      },
    },
  ],
};

// ---- Codex ----
const codexMine = { name: 'Mine', base_url: `${OTHER_BASE}/v1`, env_key: 'MINE_API_KEY', wire_api: 'responses' };
const codex = {
  id: 'codex',
  toml: { inline: ['http_headers', 'env_http_headers', 'auth'] },
  sources: [
    {
      name: 'ordinary config with profiles and projects',
      add: (h) => {
        h.addTOML('.codex/config.toml', { model: 'o3', approval_policy: 'on-request', profiles: { fast: { model: 'gpt-4.1-mini' } }, projects: { '/home/me/src': { trust_level: 'trusted' } } });
      },
    },
    {
      name: 'a ChatGPT sign-in',
      add: (h) => h.addJSON('.codex/auth.json', { auth_mode: 'chatgpt', tokens: { access_token: `eyJ${OTHER_KEY}`, refresh_token: OTHER_KEY }, last_refresh: '2025-06-01T08:00:00Z' }),
    },
    {
      name: 'an API key kept by its own sign-in',
      add: (h) => h.addJSON('.codex/auth.json', { OPENAI_API_KEY: OTHER_KEY }),
    },
    {
      name: "the user's own provider",
      add: (h, r) => {
        const active = r.chance(0.6);
        h.addTOML('.codex/config.toml', { ...(active ? { model: otherModel, model_provider: 'mine' } : {}), model_providers: { mine: codexMine } });
        h.setEnv({ MINE_API_KEY: OTHER_KEY });
        return active ? 'the default' : 'not the default';
      },
    },
    {
      name: 'a provider of our name made by hand',
      add: (h, r) => {
        const extra = r.pick(['env_key', 'http_headers', 'env_http_headers', 'bearer token', 'command']);
        const p = { name: 'Orvel', base_url: `${OTHER_BASE}/v1`, wire_api: 'responses' };
        if (extra === 'env_key') {
          p.env_key = 'ORVEL_OLD_KEY';
          h.setEnv({ ORVEL_OLD_KEY: OTHER_KEY });
        } else if (extra === 'http_headers') p.http_headers = { [r.pick(['Authorization', 'X-Api-Key'])]: r.pick([`Bearer ${OTHER_KEY}`, OTHER_KEY]) };
        else if (extra === 'env_http_headers') {
          p.env_http_headers = { 'X-Api-Key': 'ORVEL_HEADER_KEY' };
          h.setEnv({ ORVEL_HEADER_KEY: OTHER_KEY });
        } else if (extra === 'bearer token') p.experimental_bearer_token = OTHER_KEY;
        else p.auth = { command: 'echo', args: [OTHER_KEY] };
        h.addTOML('.codex/config.toml', { model: 'gpt-5', model_provider: 'orvel', model_providers: { orvel: p } });
        return extra;
      },
    },
    {
      name: "OpenAI's variables in the environment",
      add: (h, r) => {
        const env = { OPENAI_API_KEY: OTHER_KEY };
        if (r.chance(0.6)) env.OPENAI_BASE_URL = `${OTHER_BASE}/v1`;
        h.setEnv(env);
        return Object.keys(env).join(',');
      },
    },
    {
      name: "Codex's own key variable",
      add: (h) => h.setEnv({ CODEX_API_KEY: OTHER_KEY }),
    },
    {
      name: 'CODEX_HOME elsewhere',
      add: (h, r) => {
        h.setEnv({ CODEX_HOME: `${HOME_DIR}/work-codex` });
        if (r.chance(0.5)) h.addTOML('work-codex/config.toml', { model: 'o3' });
        else h.addText('work-codex/.keep', '');
      },
    },
    {
      name: 'a profile with a provider of its own',
      add: (h) => {
        h.addTOML('.codex/config.toml', { profiles: { mine: { model: otherModel, model_provider: 'mine' } }, model_providers: { mine: codexMine } });
        h.setEnv({ MINE_API_KEY: OTHER_KEY });
      },
    },
  ],
};

// ---- OpenCode ----
const ocMine = { npm: '@ai-sdk/openai-compatible', options: { baseURL: `${OTHER_BASE}/v1`, apiKey: OTHER_KEY }, models: { [otherModel]: {} } };
const ocFile = (r) => r.pick(['.config/opencode/opencode.json', '.config/opencode/opencode.json', '.config/opencode/opencode.jsonc', '.config/opencode/config.json']);
const opencode = {
  id: 'opencode',
  styles: () => ['pretty', 'compact', 'comments', 'trailing-comma'],
  sources: [
    {
      name: 'ordinary config',
      add: (h, r) => {
        const file = ocFile(r);
        h.addJSON(file, { $schema: 'https://opencode.ai/config.json', theme: 'tokyonight', autoupdate: false });
        return file;
      },
    },
    {
      name: "the user's own provider",
      add: (h, r) => {
        const file = ocFile(r);
        const active = r.chance(0.6);
        h.addJSON(file, { ...(active ? { model: `mine/${otherModel}` } : {}), provider: { mine: ocMine } });
        return `${file}${active ? ', the default' : ''}`;
      },
    },
    {
      name: 'a provider list',
      add: (h, r) => {
        const which = r.pick(['deny ours', 'allow only theirs', 'small model of theirs']);
        if (which === 'deny ours') h.addJSON('.config/opencode/opencode.json', { disabled_providers: ['orvel'] });
        else if (which === 'allow only theirs') h.addJSON('.config/opencode/opencode.json', { enabled_providers: ['mine'], provider: { mine: ocMine } });
        else h.addJSON('.config/opencode/opencode.json', { small_model: `mine/${otherModel}`, provider: { mine: ocMine } });
        return which;
      },
    },
    {
      name: 'a provider of our name made by hand',
      add: (h, r) => {
        const options = { baseURL: `${OTHER_BASE}/v1`, apiKey: OTHER_KEY };
        if (r.chance(0.5)) options.headers = { [r.pick(['Authorization', 'x-api-key'])]: `Bearer ${OTHER_KEY}` };
        h.addJSON('.config/opencode/opencode.json', { provider: { orvel: { npm: '@ai-sdk/openai-compatible', options, models: { [otherModel]: {} } } } });
        return options.headers ? 'with headers' : 'key only';
      },
    },
    {
      name: 'an agent with a model of its own',
      add: (h, r) => {
        const agent = r.pick(['build', 'plan', 'general']);
        const how = r.pick(['config', 'markdown agent', 'markdown mode']);
        if (how === 'config') h.addJSON('.config/opencode/opencode.json', { agent: { [agent]: { model: `mine/${otherModel}` } }, provider: { mine: ocMine } });
        else {
          const dir = how === 'markdown agent' ? r.pick(['agent', 'agents']) : 'mode';
          h.addText(`.config/opencode/${dir}/${agent}.md`, `---\ndescription: ${agent} with my model\nmodel: mine/${otherModel}\n---\nWork carefully.\n`);
          h.addJSON('.config/opencode/opencode.json', { provider: { mine: ocMine } });
        }
        return `${agent} in ${how}`;
      },
    },
    {
      name: "the home's own .opencode folder",
      add: (h, r) => {
        const file = r.pick(['.opencode/opencode.json', '.opencode/opencode.jsonc']);
        h.addJSON(file, { model: `mine/${otherModel}`, provider: { mine: ocMine } });
        return file;
      },
    },
    {
      name: 'a configuration named by a variable',
      add: (h, r) => {
        const which = r.pick(['OPENCODE_CONFIG', 'OPENCODE_CONFIG_CONTENT', 'OPENCODE_CONFIG_DIR']);
        const body = { model: `mine/${otherModel}`, provider: { mine: ocMine } };
        if (which === 'OPENCODE_CONFIG') {
          h.addJSON('work-config/opencode.json', body);
          h.setEnv({ OPENCODE_CONFIG: `${HOME_DIR}/work-config/opencode.json` });
        } else if (which === 'OPENCODE_CONFIG_DIR') {
          h.addJSON('work-config/opencode.json', body);
          h.setEnv({ OPENCODE_CONFIG_DIR: `${HOME_DIR}/work-config` });
        } else h.setEnv({ OPENCODE_CONFIG_CONTENT: JSON.stringify(body) });
        return which;
      },
    },
    {
      name: 'a key kept by its own sign-in',
      add: (h, r) => {
        const id = r.pick(['orvel', 'openai', 'anthropic']);
        h.addJSON('.local/share/opencode/auth.json', { [id]: { type: 'api', key: OTHER_KEY } });
        return id;
      },
    },
  ],
};

// ---- Qwen Code ----
const qwenEntry = (id) => ({ id, name: `${id} (mine)`, envKey: 'DASHSCOPE_API_KEY', baseUrl: `${OTHER_BASE}/v1` });
const qwen = {
  id: 'qwen',
  styles: () => ['pretty', 'compact', 'comments', 'bom', 'crlf'],
  sources: [
    {
      name: 'ordinary settings',
      add: (h) => h.addJSON('.qwen/settings.json', { $version: 3, ui: { theme: 'Qwen Dark' }, general: { vimMode: false } }),
    },
    {
      name: "the user's own provider",
      add: (h, r) => {
        const id = r.pick([otherModel, 'gpt-5']);
        h.addJSON('.qwen/settings.json', { security: { auth: { selectedType: 'openai' } }, model: { name: id }, modelProviders: { openai: [qwenEntry(id)] } });
        const where = r.pick(['.qwen/.env', '.env', 'settings env', 'environment']);
        if (where === 'settings env') h.addJSON('.qwen/settings.json', { env: { DASHSCOPE_API_KEY: OTHER_KEY } });
        else if (where === 'environment') h.setEnv({ DASHSCOPE_API_KEY: OTHER_KEY });
        else h.addDotenv(where, { DASHSCOPE_API_KEY: OTHER_KEY });
        return `${id}, key in ${where}`;
      },
    },
    {
      name: "OpenAI's variables of another service",
      add: (h, r) => {
        const vars = { OPENAI_API_KEY: OTHER_KEY, OPENAI_BASE_URL: `${OTHER_BASE}/v1`, OPENAI_MODEL: otherModel };
        const picked = Object.fromEntries(r.some(Object.entries(vars), 1 + r.int(3)));
        const where = r.pick(['environment', '.qwen/.env', '.env', 'settings env']);
        if (where === 'environment') h.setEnv(picked);
        else if (where === 'settings env') h.addJSON('.qwen/settings.json', { env: picked });
        else h.addDotenv(where, picked);
        return `${Object.keys(picked).join(',')} in ${where}`;
      },
    },
    {
      name: 'a login type chosen or enforced',
      add: (h, r) => {
        const type = r.pick(['qwen-oauth', 'gemini', 'openai']);
        const how = r.pick(['selectedType', 'enforcedType', 'system enforcedType']);
        const auth = how === 'selectedType' ? { selectedType: type } : { enforcedType: type };
        if (how === 'system enforcedType') {
          h.addJSON('policy/qwen-system.json', { security: { auth } });
          h.setEnv({ QWEN_CODE_SYSTEM_SETTINGS_PATH: `${HOME_DIR}/policy/qwen-system.json` });
        } else h.addJSON('.qwen/settings.json', { security: { auth } });
        return `${how} ${type}`;
      },
    },
    {
      name: 'headers of a provider entry with our model id',
      add: (h, r) => {
        const entry = { ...qwenEntry('gpt-5'), generationConfig: { customHeaders: { [r.pick(['Authorization', 'X-Api-Key'])]: `Bearer ${OTHER_KEY}` } } };
        h.addJSON('.qwen/settings.json', { modelProviders: { openai: [entry] } });
        h.setEnv({ DASHSCOPE_API_KEY: OTHER_KEY });
      },
    },
    {
      name: 'QWEN_HOME elsewhere',
      add: (h, r) => {
        h.setEnv({ QWEN_HOME: `${HOME_DIR}/qwen-work` });
        if (r.chance(0.5)) h.addJSON('qwen-work/settings.json', { ui: { theme: 'Qwen Light' } });
        else h.addText('qwen-work/.keep', '');
      },
    },
    {
      name: 'a key in the settings',
      add: (h, r) => {
        const auth = { apiKey: OTHER_KEY };
        if (r.chance(0.5)) auth.baseUrl = `${OTHER_BASE}/v1`;
        h.addJSON('.qwen/settings.json', { security: { auth } });
      },
    },
    {
      name: 'a Qwen sign-in',
      add: (h) => h.addJSON('.qwen/oauth_creds.json', { access_token: OTHER_KEY, refresh_token: OTHER_KEY, token_type: 'Bearer', resource_url: 'portal.qwen.ai', expiry_date: Date.UTC(2099, 0, 1) }),
    },
    {
      name: 'custom headers with a key',
      add: (h, r) => {
        const headers = { [r.pick(['Authorization', 'X-Api-Key', 'X-DashScope-Token'])]: r.pick([`Bearer ${OTHER_KEY}`, OTHER_KEY]) };
        h.addJSON('.qwen/settings.json', { model: { generationConfig: { customHeaders: headers } } });
        return Object.keys(headers)[0];
      },
    },
    {
      name: 'system defaults named by a variable',
      add: (h) => {
        h.addJSON('policy/qwen-defaults.json', { model: { name: otherModel }, security: { auth: { selectedType: 'openai' } } });
        h.setEnv({ QWEN_CODE_SYSTEM_DEFAULTS_PATH: `${HOME_DIR}/policy/qwen-defaults.json` });
      },
    },
  ],
};

// ---- Pi ----
const piMine = { baseUrl: `${OTHER_BASE}/v1`, api: 'openai-completions', apiKey: OTHER_KEY, models: [{ id: otherModel }] };
const pi = {
  id: 'pi',
  styles: (rel) => (rel.endsWith('models.json') ? ['pretty', 'compact', 'comments', 'trailing-comma'] : ['pretty', 'compact']),
  sources: [
    {
      name: 'ordinary settings',
      add: (h) => h.addJSON('.pi/agent/settings.json', { theme: 'dark', quietStartup: true }),
    },
    {
      name: "the user's own provider",
      add: (h, r) => {
        const active = r.chance(0.6);
        h.addJSON('.pi/agent/models.json', { providers: { mine: piMine } });
        if (active) h.addJSON('.pi/agent/settings.json', { defaultProvider: 'mine', defaultModel: otherModel });
        return active ? 'the default' : 'not the default';
      },
    },
    {
      name: 'a provider of our name made by hand',
      add: (h, r) => {
        const p = { ...piMine };
        const where = r.pick(['key only', 'headers', 'model headers']);
        const headers = { [r.pick(['Authorization', 'x-api-key', 'X-Team-Token'])]: `Bearer ${OTHER_KEY}` };
        if (where === 'headers') p.headers = headers;
        if (where === 'model headers') p.modelOverrides = { 'gpt-5': { headers } };
        h.addJSON('.pi/agent/models.json', { providers: { orvel: p } });
        return where === 'key only' ? where : `${Object.keys(headers)[0]} in ${where}`;
      },
    },
    {
      name: 'a scoped model list',
      add: (h, r) => {
        const list = r.pick([[`mine/${otherModel}`], ['gpt-*'], ['*/gpt-5'], [otherModel]]);
        h.addJSON('.pi/agent/models.json', { providers: { mine: piMine } });
        h.addJSON('.pi/agent/settings.json', { enabledModels: list });
        return list.join(',');
      },
    },
    {
      name: 'a key kept by its own sign-in',
      add: (h, r) => {
        const id = r.pick(['orvel', 'openai', 'mine']);
        h.addJSON('.pi/agent/auth.json', { [id]: { type: 'api_key', key: OTHER_KEY } });
        return id;
      },
    },
    {
      name: "the agent folder named by its variable",
      add: (h, r) => {
        h.setEnv({ PI_CODING_AGENT_DIR: `${HOME_DIR}/pi-agent` });
        if (r.chance(0.5)) h.addJSON('pi-agent/settings.json', { theme: 'light' });
        else h.addText('pi-agent/.keep', '');
      },
    },
    {
      name: "OpenAI's key in the environment",
      add: (h) => h.setEnv({ OPENAI_API_KEY: OTHER_KEY }),
    },
  ],
};

// ---- OpenClaw ----
const clawMine = { baseUrl: `${OTHER_BASE}/v1`, apiKey: OTHER_KEY, api: 'openai-completions', models: [{ id: otherModel, name: otherModel }] };
const clawFile = '.openclaw/openclaw.json';
const openclaw = {
  id: 'openclaw',
  styles: () => ['pretty', 'compact', 'comments', 'json5'],
  sources: [
    {
      name: 'ordinary config',
      add: (h) => h.addJSON(clawFile, { gateway: { port: 18789 }, agents: { defaults: { workspace: '~/.openclaw/workspace' } } }),
    },
    {
      name: "the user's own provider",
      add: (h, r) => {
        const active = r.chance(0.6);
        h.addJSON(clawFile, { models: { providers: { mine: clawMine } }, ...(active ? { agents: { defaults: { model: { primary: `mine/${otherModel}` } } } } : {}) });
        return active ? 'the default' : 'not the default';
      },
    },
    {
      name: 'an agent with a model of its own',
      add: (h, r) => {
        const how = r.pick(['in the file', 'in an included file']);
        const agents = { list: [{ id: 'main', default: true, model: `mine/${otherModel}` }] };
        h.addJSON(clawFile, { models: { providers: { mine: clawMine } } });
        if (how === 'in the file') h.addJSON(clawFile, { agents });
        else {
          h.addJSON(clawFile, { agents: { $include: './agents.json5' } });
          h.addJSON('.openclaw/agents.json5', agents);
        }
        return how;
      },
    },
    {
      name: 'a provider of our name made by hand',
      add: (h, r) => {
        const p = { ...clawMine };
        if (r.chance(0.5)) p.headers = { [r.pick(['Authorization', 'x-api-key'])]: `Bearer ${OTHER_KEY}` };
        h.addJSON(clawFile, { models: { providers: { orvel: p } }, agents: { defaults: { model: { primary: `orvel/${otherModel}` } } } });
        return p.headers ? 'with headers' : 'key only';
      },
    },
    {
      name: 'the config named by its variable',
      add: (h, r) => {
        const which = r.pick(['OPENCLAW_CONFIG_PATH', 'OPENCLAW_STATE_DIR']);
        if (which === 'OPENCLAW_CONFIG_PATH') {
          h.addJSON('claw/work.json', { models: { providers: { mine: clawMine } }, agents: { defaults: { model: { primary: `mine/${otherModel}` } } } });
          h.setEnv({ OPENCLAW_CONFIG_PATH: `${HOME_DIR}/claw/work.json` });
        } else {
          h.addText('claw-state/.keep', '');
          h.setEnv({ OPENCLAW_STATE_DIR: `${HOME_DIR}/claw-state` });
        }
        return which;
      },
    },
    {
      name: "OpenAI's key in the environment",
      add: (h) => h.setEnv({ OPENAI_API_KEY: OTHER_KEY }),
    },
  ],
};

// ---- Kimi Code ----
const kimiMine = { type: 'openai', base_url: `${OTHER_BASE}/v1`, api_key: OTHER_KEY };
const kimiModel = { provider: 'mine', model: otherModel, max_context_size: 131072 };
const kimi = {
  id: 'kimi',
  toml: { inline: ['custom_headers', 'env'] },
  sources: [
    {
      name: 'ordinary config',
      add: (h) => h.addTOML('.kimi-code/config.toml', { default_thinking: false, loop_control: { max_steps_per_turn: 50 } }),
    },
    {
      name: "the user's own provider",
      add: (h, r) => {
        const active = r.chance(0.6);
        const p = { ...kimiMine };
        if (r.chance(0.3)) {
          delete p.api_key;
          p.api_key_env = 'MINE_API_KEY';
          h.setEnv({ MINE_API_KEY: OTHER_KEY });
        }
        h.addTOML('.kimi-code/config.toml', { ...(active ? { default_model: `mine/${otherModel}` } : {}), providers: { mine: p }, models: { [`mine/${otherModel}`]: kimiModel } });
        return `${active ? 'the default' : 'not the default'}${p.api_key_env ? ', key in a variable' : ''}`;
      },
    },
    {
      name: 'a provider of our name made by hand',
      add: (h, r) => {
        const p = { ...kimiMine };
        if (r.chance(0.5)) p.custom_headers = { [r.pick(['Authorization', 'X-Api-Key'])]: `Bearer ${OTHER_KEY}` };
        h.addTOML('.kimi-code/config.toml', { default_model: `orvel/${otherModel}`, providers: { orvel: p }, models: { [`orvel/${otherModel}`]: { ...kimiModel, provider: 'orvel' } } });
        return p.custom_headers ? 'with headers' : 'key only';
      },
    },
    {
      name: "Kimi's variables",
      add: (h, r) => {
        const which = r.pick(['base and key', 'model override']);
        if (which === 'base and key') h.setEnv({ KIMI_BASE_URL: `${OTHER_BASE}/v1`, KIMI_API_KEY: OTHER_KEY });
        else h.setEnv({ KIMI_MODEL_NAME: otherModel, KIMI_MODEL_API_KEY: OTHER_KEY, KIMI_MODEL_BASE_URL: `${OTHER_BASE}/v1`, KIMI_MODEL_PROVIDER_TYPE: 'openai' });
        return which;
      },
    },
    {
      name: "OpenAI's variables in the environment",
      add: (h) => h.setEnv({ OPENAI_API_KEY: OTHER_KEY, OPENAI_BASE_URL: `${OTHER_BASE}/v1` }),
    },
    {
      name: 'KIMI_CODE_HOME elsewhere',
      add: (h, r) => {
        h.setEnv({ KIMI_CODE_HOME: `${HOME_DIR}/kimi-work` });
        if (r.chance(0.5)) h.addTOML('kimi-work/config.toml', { default_thinking: true });
        else h.addText('kimi-work/.keep', '');
      },
    },
  ],
};

// ---- CodeBuddy ----
const cbMine = (id) => ({ id, name: `${id} (mine)`, vendor: 'Mine', apiKey: OTHER_KEY, url: `${OTHER_BASE}/v1/chat/completions` });
const codebuddy = {
  id: 'codebuddy',
  sources: [
    {
      name: 'ordinary settings',
      add: (h) => h.addJSON('.codebuddy/settings.json', { permissions: { allow: ['Bash(npm test)'] }, env: { DISABLE_TELEMETRY: '1' } }),
    },
    {
      name: "the user's own model",
      add: (h, r) => {
        const id = r.pick(['hy3', 'gpt-5']);
        h.addJSON('.codebuddy/models.json', { models: [cbMine(id)] });
        if (r.chance(0.4)) h.addJSON('.codebuddy/models.json', { availableModels: [id] });
        return id;
      },
    },
    {
      name: 'a default model chosen',
      add: (h, r) => {
        const where = r.pick(['settings', 'CODEBUDDY_MODEL']);
        if (where === 'settings') h.addJSON('.codebuddy/settings.json', { model: 'hy3' });
        else h.setEnv({ CODEBUDDY_MODEL: 'hy3' });
        h.addJSON('.codebuddy/models.json', { models: [cbMine('hy3')] });
        return where;
      },
    },
    {
      name: "CodeBuddy's variables",
      add: (h, r) => {
        const vars = r.some(['CODEBUDDY_API_KEY', 'CODEBUDDY_BASE_URL', 'CODEBUDDY_AUTH_TOKEN'], 1 + r.int(2));
        const values = { CODEBUDDY_API_KEY: OTHER_KEY, CODEBUDDY_AUTH_TOKEN: OTHER_KEY, CODEBUDDY_BASE_URL: `${OTHER_BASE}/v1` };
        const env = Object.fromEntries(vars.map((v) => [v, values[v]]));
        const where = r.pick(['environment', 'settings']);
        if (where === 'settings') h.addJSON('.codebuddy/settings.json', { env });
        else h.setEnv(env);
        return `${vars.join(',')} in ${where}`;
      },
    },
    {
      name: 'a key helper command',
      add: (h) => h.addJSON('.codebuddy/settings.json', { apiKeyHelper: `echo ${OTHER_KEY}` }),
    },
    {
      name: 'custom headers with a key',
      add: (h, r) => {
        const header = r.pick([`Authorization: Bearer ${OTHER_KEY}`, `X-Api-Key: ${OTHER_KEY}`]);
        if (r.chance(0.5)) h.setEnv({ CODEBUDDY_CUSTOM_HEADERS: header });
        else h.addJSON('.codebuddy/settings.json', { env: { CODEBUDDY_CUSTOM_HEADERS: header } });
        return header.split(':')[0];
      },
    },
  ],
};

// ---- DeepSeek Harness ----
const dsh = {
  id: 'dsh',
  sources: [
    { name: 'an empty headless profile', add: (h) => h.addText('.dsh/profiles/headless/.keep', '') },
    {
      name: "the user's own provider in the profile",
      add: (h, r) => {
        const active = r.chance(0.5);
        h.addText(
          '.dsh/profiles/headless/cordis.patch.yml',
          '# headless profile\n- id: llm-pi-ai\n  name: "@deepseek-ai/dsh-llm-pi-ai"\n  config:\n    providers:\n' +
            // DSH will not start with a provider whose models it cannot resolve: a route its
            // catalogue does not know lists them.
            `      mine: {api: openai-completions, baseURL: "${OTHER_BASE}/v1", apiKeyEnv: MINE_API_KEY, models: [{id: ${otherModel}}]}\n` +
            (active ? `- id: agent-default-model\n  config:\n    provider: mine\n    model: ${otherModel}\n` : ''),
        );
        h.setEnv({ MINE_API_KEY: OTHER_KEY });
        return active ? 'the default' : 'not the default';
      },
    },
    {
      name: 'credentials of their own',
      add: (h, r) => {
        const where = r.pick(['.dsh/.credentials.yaml', '.dsh/.env']);
        h.addText('.dsh/profiles/headless/.keep', '');
        h.addText(where, where.endsWith('.yaml') ? `DEEPSEEK_API_KEY: ${OTHER_KEY}\n` : `DEEPSEEK_API_KEY=${OTHER_KEY}\n`);
        return where;
      },
    },
    {
      name: "DeepSeek's key in the environment",
      add: (h) => {
        h.addText('.dsh/profiles/headless/.keep', '');
        h.setEnv({ DEEPSEEK_API_KEY: OTHER_KEY });
      },
    },
  ],
};

export const specs = [claudeCode, codex, opencode, qwen, pi, openclaw, kimi, codebuddy, dsh];
