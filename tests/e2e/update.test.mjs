// After a write: the scan tells which files the user changed since, a verification
// tells what the station added and retired, and an update brings the client to the
// station's current list while keeping the user's edit of our entry; undo puts the
// bytes from before the update back.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, startProgram, targets, tempDir } from './harness.mjs';

for (const target of targets()) {
  describe(`update of managed clients (${target.name})`, () => {
    test('write, hand edit, station changes, update keeps the edit, undo', async (t) => {
      const home = tempDir(t, 'home');
      const dir = path.join(home, '.codex');
      mkdirSync(dir, { recursive: true });
      const config = path.join(dir, 'config.toml');
      const catalog = path.join(dir, 'orvel-model-catalog.json');
      const auth = path.join(dir, 'auth.json');
      writeFileSync(config, '# 我的设置\n[tui]\nnotifications = true\n');
      const station = await fakeStation(t, { models: [model('m1'), model('m2'), model('m3')] });
      const p = await startProgram(t, target, { home });
      const body = (models, extra = {}) => ({
        base: station.base, key: station.key, models, catalog: [], rates: {},
        items: [{ id: 'codex', model: 'm1' }], ...extra,
      });

      const first = await p.request('/api/apply', { method: 'POST', body: body(['m1', 'm2', 'm3']) });
      assert.equal(first.status, 200, first.text);
      assert.equal(first.json.codex.ok, true, first.text);
      const since = async () => (await p.request('/api/scan')).json.find((r) => r.id === 'codex').sinceWrite;
      assert.deepEqual(await since(), [config, auth, catalog].map((f) => ({ path: target.path(f), state: 'unchanged' })));

      // The user renames our provider and adds a setting of their own.
      const written = readFileSync(config, 'utf8');
      assert.match(written, /^name = "Orvel"$/m);
      const edited = written.replace(/^name = "Orvel"$/m, 'name = "我的中转"') + '\n[history]\npersistence = "none"\n';
      writeFileSync(config, edited);
      assert.deepEqual((await since()).map((f) => f.state), ['edited', 'unchanged', 'unchanged']);

      // The station adds m4 and retires m3.
      station.models = [model('m1'), model('m2'), model('m4')];
      const drift = await p.request('/api/drift', { method: 'POST', body: { base: station.base + '/', models: ['m1', 'm2', 'm4'] } });
      assert.equal(drift.status, 200, drift.text);
      assert.deepEqual(drift.json, { codex: { added: 1, retired: 1 } });
      const elsewhere = await p.request('/api/drift', { method: 'POST', body: { base: 'http://127.0.0.1:1', models: ['m1'] } });
      assert.deepEqual(elsewhere.json, {}, 'another station says nothing');

      const shown = await p.request('/api/preview', { method: 'POST', body: body(['m1', 'm2', 'm4'], { update: true }) });
      assert.equal(shown.status, 200, shown.text);
      assert.equal(shown.json.codex.ok, true, shown.text);
      const files = new Map(shown.json.codex.files.map((f) => [f.path, f]));
      const cfg = files.get(target.path(config));
      assert.equal(cfg.since, 'edited');
      // The model stays m1: with the user's lines kept the update leaves this file alone
      // (our writer would also drop the blank line before the user's new table).
      assert.ok(cfg.kept >= 1, cfg.overwriteDiff);
      assert.equal(cfg.keep, true);
      assert.equal(cfg.diff, '');
      assert.match(cfg.overwriteDiff, /^-name = "我的中转"$/m);
      assert.match(cfg.overwriteDiff, /^\+name = "Orvel"$/m);
      const cat = files.get(target.path(catalog));
      assert.equal(cat.since, 'unchanged');
      assert.equal('kept' in cat, false);
      assert.match(cat.diff, /^\+.*"m4"/m);
      assert.match(cat.diff, /^-.*"m3"/m);
      assert.equal(shown.json.codex.keepError, undefined);

      const before = Object.fromEntries([config, auth, catalog].map((f) => [f, readText(f)]));
      const up = await p.request('/api/apply', { method: 'POST', body: body(['m1', 'm2', 'm4'], { update: true }) });
      assert.equal(up.json.codex.ok, true, up.text);
      const now = readText(config);
      assert.match(now, /^name = "我的中转"$/m, 'the user\'s value stays, as the preview said');
      assert.match(now, /^persistence = "none"$/m);
      assert.match(now, /^# 我的设置$/m);
      assert.match(readText(catalog), /"m4"/);
      assert.doesNotMatch(readText(catalog), /"m3"/);
      assert.deepEqual((await since()).map((f) => f.state), ['unchanged', 'unchanged', 'unchanged']);
      const after = await p.request('/api/drift', { method: 'POST', body: { base: station.base, models: ['m1', 'm2', 'm4'] } });
      assert.deepEqual(after.json, { codex: { added: 0, retired: 0 } });

      const undo = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'before' } });
      assert.equal(undo.status, 200, undo.text);
      for (const [f, text] of Object.entries(before)) assert.equal(readText(f), text, f);

      // Unticked: the update overwrites the user's edit with ours.
      const plain = await p.request('/api/apply', { method: 'POST', body: body(['m1', 'm2', 'm4']) });
      assert.equal(plain.json.codex.ok, true, plain.text);
      writeFileSync(config, readText(config).replace(/^name = "Orvel"$/m, 'name = "又改了"'));
      const over = body(['m1', 'm2', 'm4'], { update: true });
      over.items = [{ id: 'codex', model: 'm1', overwrite: [target.path(config)] }];
      const third = await p.request('/api/apply', { method: 'POST', body: over });
      assert.equal(third.json.codex.ok, true, third.text);
      assert.match(readText(config), /^name = "Orvel"$/m);
      assert.match(readText(config), /^persistence = "none"$/m, 'what the user added outside our entry stays');
    });
  });
}
