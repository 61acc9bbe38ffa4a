// A preview of a write: what each client's files would become, shown as diffs with
// the key masked; nothing is written, and a write afterwards writes exactly that.
import assert from 'node:assert/strict';
import { lstatSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const key = 'sk-preview-0123456789';
const masked = 'sk-p…';

function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = path.join(d, name);
      if (lstatSync(p).isDirectory()) walk(p);
      else out[path.relative(dir, p)] = readFileSync(p, 'latin1');
    }
  };
  walk(dir);
  return out;
}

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

      const codexFiles = preview.json.codex.files.map((f) => [path.basename(f.path), f.exists]);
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
  });
}
