// A preview of a write: what each client's files would become, shown as diffs with
// the key masked; nothing is written, and a write afterwards writes exactly that.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, startProgram, targets, tempDir, writeTree, snapshot } from './harness.mjs';

const key = 'sk-preview-0123456789';
const masked = 'sk-p…';

// Applies a unified diff (LF texts) to the old text.
function patch(old, diff) {
  const lines = old === '' ? [] : old.split(/(?<=\n)/);
  const out = [];
  let next = 0;
  let last = null;
  for (const l of diff.split('\n').slice(2, -1)) {
    const h = l.match(/^@@ -(\d+)(?:,(\d+))? \+/);
    if (h) {
      const first = h[2] === '0' ? Number(h[1]) : Number(h[1]) - 1;
      while (next < first) out.push(lines[next++]);
      continue;
    }
    if (l === '\\ No newline at end of file') {
      if (last !== null) out[last] = out[last].replace(/\n$/, '');
      continue;
    }
    last = null;
    if (l[0] === ' ') {
      out.push(lines[next++]);
      last = out.length - 1;
    } else if (l[0] === '-') next++;
    else if (l[0] === '+') {
      out.push(l.slice(1) + '\n');
      last = out.length - 1;
    }
  }
  while (next < lines.length) out.push(lines[next++]);
  return out.join('');
}

const mask = (text) => text.split(key).join(masked);

for (const target of targets()) {
  describe(`preview (${target.name})`, () => {
    test('shows every change, touches nothing, and the write writes exactly that', async (t) => {
      const station = await fakeStation(t, { key, models: [model('gpt-5'), model('claude-sonnet-4')] });
      const home = tempDir(t, 'preview-home');
      writeTree(home, {
        '.claude/settings.json': '{\n  "env": {"ANTHROPIC_AUTH_TOKEN": "sk-preview-0123456789"},\n  "theme": "dark"\n}\n',
        '.codex/config.toml': '# mine\nmodel = "o3"\n\n[profiles.fast]\nmodel = "gpt-4.1-mini"\n',
      });
      const p = await startProgram(t, target, { home });
      const body = {
        base: station.base,
        key,
        models: ['gpt-5', 'claude-sonnet-4'],
        items: [
          { id: 'codex', model: 'gpt-5' },
          { id: 'claude-code', model: 'claude-sonnet-4' },
          { id: 'nobody', model: 'gpt-5' },
        ],
      };
      const before = snapshot(home);
      const preview = await p.request('/api/preview', { method: 'POST', body });
      assert.equal(preview.status, 200, preview.text);
      assert.deepEqual(snapshot(home), before, 'a preview writes nothing, backs up nothing, records nothing');
      assert.deepEqual(Object.keys(preview.json), ['claude-code', 'codex', 'nobody']);
      assert.deepEqual(preview.json.nobody, { ok: false, error: '未知客户端' });
      assert.equal(preview.text.includes(key), false, 'the key never appears, old lines included');
      assert.ok(preview.text.includes(masked));

      const codexFiles = preview.json.codex.files.map((f) => [f.path.split(/[\\/]/).pop(), f.exists]);
      assert.deepEqual(codexFiles.sort(), [['auth.json', false], ['config.toml', true], ['orvel-model-catalog.json', false]]);
      const config = preview.json.codex.files.find((f) => f.path.endsWith('config.toml'));
      assert.match(config.diff, /^--- .*config\.toml\n\+\+\+ .*config\.toml\n@@ /);
      assert.match(config.diff, /^\+model_provider = "orvel"$/m);
      assert.match(config.diff, /^-model = "o3"$/m);
      assert.match(config.diff, /^ \[profiles\.fast\]$/m);
      const auth = preview.json.codex.files.find((f) => f.path.endsWith('auth.json'));
      assert.match(auth.diff, /^--- \/dev\/null\n/);

      const applied = await p.request('/api/apply', { method: 'POST', body });
      assert.equal(applied.json.codex.ok, true, applied.text);
      assert.equal(applied.json['claude-code'].ok, true, applied.text);
      const after = snapshot(home);
      for (const id of ['codex', 'claude-code']) {
        for (const f of preview.json[id].files) {
          const rel = path.relative(home, f.path.replace(/^Z:/, '').replace(/\\/g, '/'));
          assert.equal(mask(after[rel]), patch(mask(before[rel] ?? ''), f.diff), `${id}: ${rel}`);
        }
      }
    });

    test('a malformed file shows the writer\'s error; request errors as for a write', async (t) => {
      const station = await fakeStation(t, { key, models: [model('gpt-5')] });
      const home = tempDir(t, 'preview-bad');
      writeTree(home, { '.codex/auth.json': '{"auth_mode": "chatgpt",}\n' });
      const p = await startProgram(t, target, { home });
      const before = snapshot(home);
      const r = await p.request('/api/preview', {
        method: 'POST',
        body: { base: station.base, key, models: ['gpt-5'], items: [{ id: 'codex', model: 'gpt-5' }] },
      });
      assert.equal(r.status, 200, r.text);
      assert.equal(r.json.codex.ok, false);
      assert.match(r.json.codex.error, /^Codex auth\.json 不是合法 JSON：/);
      assert.deepEqual(snapshot(home), before);

      const dropped = await p.request('/api/preview', {
        method: 'POST',
        body: { base: station.base, key, models: ['gone'], items: [{ id: 'codex', model: 'gpt-5' }] },
      });
      assert.equal(dropped.status, 400);
      assert.equal(dropped.text.trim(), '所选模型不在当前站点清单中');
    });

    // A write that takes out another credential says which, by setting and file, in its
    // preview and in its result; one it refuses says nothing of the kind.
    test('the credentials a write takes out are named in the preview and the result, never their values', async (t) => {
      const station = await fakeStation(t, { key, models: [model('claude-sonnet-4')] });
      const home = tempDir(t, 'preview-removed');
      writeTree(home, {
        '.claude/settings.json': JSON.stringify({
          apiKeyHelper: 'echo sk-other-HELPERTAIL1',
          env: { ANTHROPIC_API_KEY: 'sk-other-APIKEYTAIL2', ANTHROPIC_CUSTOM_HEADERS: 'X-Team: blue\nx-api-key: sk-other-HEADERTAIL3' },
        }) + '\n',
      });
      const p = await startProgram(t, target, { home });
      const body = { base: station.base, key, models: ['claude-sonnet-4'], items: [{ id: 'claude-code', model: 'claude-sonnet-4' }] };
      const preview = await p.request('/api/preview', { method: 'POST', body });
      assert.equal(preview.status, 200, preview.text);
      assert.equal(preview.json['claude-code'].ok, true, preview.text);
      const file = preview.json['claude-code'].files[0].path;
      const removed = [
        { name: 'env.ANTHROPIC_API_KEY', file },
        { name: 'apiKeyHelper', file },
        { name: 'env.ANTHROPIC_CUSTOM_HEADERS 的 x-api-key 头', file },
      ];
      assert.deepEqual(preview.json['claude-code'].removed, removed);

      const written = await p.request('/api/apply', { method: 'POST', body });
      assert.equal(written.status, 200, written.text);
      assert.equal(written.json['claude-code'].ok, true, written.text);
      assert.deepEqual(written.json['claude-code'].removed, removed);
      for (const r of [preview, written])
        for (const tail of ['HELPERTAIL1', 'APIKEYTAIL2', 'HEADERTAIL3']) assert.equal(JSON.stringify(r.json['claude-code'].removed).includes(tail), false);
      const settings = JSON.parse(readText(path.join(home, '.claude/settings.json')));
      assert.equal(settings.apiKeyHelper, undefined);
      assert.equal(settings.env.ANTHROPIC_CUSTOM_HEADERS, 'X-Team: blue');

      // Nothing left to take out: the reply says nothing of it.
      const again = await p.request('/api/apply', { method: 'POST', body });
      assert.equal(again.json['claude-code'].ok, true, again.text);
      assert.equal('removed' in again.json['claude-code'], false);
      // The key Claude Code saved at its own sign-in is refused, not taken out.
      writeTree(home, { '.claude.json': '{"primaryApiKey": "sk-other-LOGINTAIL4"}\n' });
      const refused = await p.request('/api/preview', { method: 'POST', body });
      assert.equal(refused.json['claude-code'].ok, false);
      assert.equal('removed' in refused.json['claude-code'], false);
    });

    // The header credentials OpenCode and Kimi Code send beside the key of a provider of
    // our name (an earlier hand-made setup) are named the same way, by setting and file.
    const headerHomes = [
      {
        id: 'opencode', file: '.config/opencode/opencode.json',
        text: JSON.stringify({ model: 'orvel/qwen3-coder-plus', provider: { orvel: { npm: '@ai-sdk/openai-compatible', options: { headers: { 'X-Api-Key': 'sk-other-OCTAIL5' } } } } }) + '\n',
        name: 'provider.orvel.options.headers.X-Api-Key',
      },
      {
        id: 'kimi', file: '.kimi-code/config.toml',
        text: 'default_model = "orvel/qwen3-coder-plus"\n\n[providers.orvel]\ntype = "openai"\ncustom_headers = { X-Api-Key = "sk-other-KIMITAIL6" }\n\n' +
          '[models."orvel/qwen3-coder-plus"]\nprovider = "orvel"\nmodel = "qwen3-coder-plus"\nmax_context_size = 131072\n',
        name: /custom_headers\.X-Api-Key$/,
      },
    ];
    for (const c of headerHomes) {
      test(`${c.id}: a header credential the write takes out is named by setting and file`, async (t) => {
        const station = await fakeStation(t, { key, models: [model('qwen3-coder-plus')] });
        const home = tempDir(t, 'preview-header');
        writeTree(home, { [c.file]: c.text });
        const p = await startProgram(t, target, { home });
        const body = { base: station.base, key, models: ['qwen3-coder-plus'], items: [{ id: c.id, model: 'qwen3-coder-plus' }] };
        for (const route of ['/api/preview', '/api/apply']) {
          const r = await p.request(route, { method: 'POST', body });
          assert.equal(r.json?.[c.id]?.ok, true, r.text);
          const removed = r.json[c.id].removed;
          assert.equal(removed?.length, 1, r.text);
          if (typeof c.name === 'string') assert.equal(removed[0].name, c.name);
          else assert.match(removed[0].name, c.name);
          assert.equal(removed[0].file, target.path(path.join(home, c.file)));
          assert.ok(!r.text.includes('TAIL5') && !r.text.includes('TAIL6'), 'the value never comes back');
        }
        assert.ok(!readText(path.join(home, c.file)).includes('sk-other-'), 'the write took it out');
      });
    }

    // The user's old keys and the new one, in the quoting and escaping each format
    // allows, never reach the reply in the clear; each secret ends in a tail that no
    // escaping changes, so one text search finds it in any form.
    test('no secret in the reply in any escaping, old or new; a model id that starts with the key shows whole', async (t) => {
      const newKey = 'sk-new-<&>"q-NEWTAIL0001';
      const plainKey = 'sk-plain-PLAINTAIL02';
      const turbo = plainKey + '-turbo';
      const home = tempDir(t, 'preview-secrets');
      const hermes = 'AppData/Local/hermes/config.yaml';
      writeTree(home, {
        '.claude/settings.json': '{"env": {"ANTHROPIC_AUTH_TOKEN": "sk-old-\\u0061nth-CLAUDETAIL1", "X": "1"}, "theme": "dark"}\n',
        '.codex/auth.json': '{"OPENAI_API_KEY": "sk-old-openai-AUTHTAIL22"}\n',
        '.codex/config.toml': 'model = "o3"\n\n[model_providers.old]\nname = "old"\nbase_url = "https://old.example/v1"\n' +
          'http_headers = { "Authorization" = "Bearer sk-old-HEADTAIL66" }\n' +
          'experimental_bearer_token = "sk-old-\\U00000074oml-TOMLTAIL33"\n',
        [hermes]: 'model:\n  default: old-model\n  provider: old\ncustom_providers:\n  - name: old\n' +
          '    base_url: https://old.example/v1\n    api_key: "\\uFEFFsk-old\\Lyaml\\N-YAMLTAIL44"\n',
        '.qwen/.env': '# mine\nexport OPENAI_API_KEY=sk-old-env-ENVTAIL77\nOTHER=1\n',
      });
      const tails = ['NEWTAIL0001', 'CLAUDETAIL1', 'AUTHTAIL22', 'TOMLTAIL33', 'YAMLTAIL44', 'HEADTAIL66', 'ENVTAIL77', 'PLAINTAIL02'];
      const p = await startProgram(t, target, { home });
      const ask = async (key, models, items) => {
        const station = await fakeStation(t, { key, models: models.map((id) => model(id)) });
        const r = await p.request('/api/preview', { method: 'POST', body: { base: station.base, key, models, items } });
        assert.equal(r.status, 200, r.text);
        return r;
      };
      const weird = await ask(newKey, ['gpt-5', 'claude-sonnet-4'], [
        { id: 'claude-code', model: 'claude-sonnet-4' }, { id: 'codex', model: 'gpt-5' }, { id: 'hermes', model: 'gpt-5' }]);
      const plain = await ask(plainKey, ['gpt-5', turbo], [{ id: 'qwen', model: 'gpt-5' }, { id: 'claude-code', model: turbo }]);
      for (const [name, r] of [['new key with markup and quotes', weird], ['plain key', plain]]) {
        for (const [id, v] of Object.entries(r.json)) assert.equal(v.ok, true, `${name}: ${id}: ${v.error}`);
        // Whatever the escaping, the tail stays as it is; the only one allowed is the
        // model id that starts with the key.
        const text = r.text.replaceAll(turbo, 'the-model-id');
        for (const tail of tails) assert.equal(text.includes(tail), false, `${name}: ${tail} in ${text.slice(Math.max(0, text.indexOf(tail) - 300), text.indexOf(tail) + 40)}`);
      }
      const diffOf = (r, id, file) => r.json[id].files.find((f) => f.path.endsWith(file)).diff;
      // The old secrets are there, hidden, on the lines that go.
      assert.match(diffOf(weird, 'claude-code', 'settings.json'), /^-.*"ANTHROPIC_AUTH_TOKEN": "sk-o…"/m);
      assert.match(diffOf(weird, 'codex', 'auth.json'), /^-.*"OPENAI_API_KEY": "sk-o…"/m);
      assert.match(diffOf(weird, 'codex', 'config.toml'), /^ experimental_bearer_token = "sk-o…"$/m);
      assert.match(diffOf(plain, 'qwen', '.env'), /^ export OPENAI_API_KEY=sk-o…$/m);
      assert.match(diffOf(plain, 'qwen', '.env'), /^\+ORVEL_API_KEY=sk-p…$/m);
      // The model id that starts with the key shows as the file will have it.
      const written = diffOf(plain, 'claude-code', 'settings.json');
      assert.match(written, new RegExp(`^\\+.*"${turbo}"`, 'm'));
      assert.ok(written.includes('"sk-p…"'), written);
      assert.deepEqual(snapshot(home)[hermes].includes('YAMLTAIL44'), true, 'a preview writes nothing');
    });
  });
}
