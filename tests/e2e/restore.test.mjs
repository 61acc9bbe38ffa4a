// Restore, undo and update on the real builds never lose what the user did and never
// move a client to another station: a copy before every restore, a record that follows
// the files, an update that touches only its own station's clients and writes nothing
// when nothing changes, and a drift request that cannot make the program grow.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, residentKiB, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const MODELS = ['m1', 'm2', 'm3'];

// A Codex home and a program with one write of it for `station` (default model m1).
async function writtenCodex(t, target, station, extra = {}) {
  const home = tempDir(t, 'home');
  writeTree(home, { '.codex/config.toml': '# 我的设置\n[tui]\nnotifications = true\n' });
  const p = await startProgram(t, target, { home, ...extra });
  const files = ['config.toml', 'auth.json', 'orvel-model-catalog.json'].map((f) => path.join(home, '.codex', f));
  const r = await p.request('/api/apply', { method: 'POST', body: body(station, MODELS, 'm1') });
  assert.equal(r.json.codex.ok, true, r.text);
  return { home, p, files, first: r.json.codex.backup };
}

function body(station, models, m, extra = {}, item = {}) {
  return { base: station.base, key: station.key, models, items: [{ id: 'codex', model: m, ...item }], ...extra };
}

const backupsOf = (p) => readdirSync(path.join(p.data, 'backups', 'codex')).sort();
const stateOf = (p) => JSON.parse(readText(path.join(p.data, 'state.json')));

for (const target of targets()) {
  describe(`restore and update keep what the user did (${target.name})`, () => {
    test('a restore over a hand edit keeps a copy, and undoing that copy brings the edit back', async (t) => {
      const station = await fakeStation(t, { models: MODELS.map((m) => model(m)) });
      const { p, files, first } = await writtenCodex(t, target, station);
      const [config] = files;
      const mine = readText(config).replace(/^model = "m1"$/m, 'model = "m2"') + '\n# 我加的\n';
      writeFileSync(config, mine);

      const r = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'after' } });
      assert.equal(r.status, 200, r.text);
      assert.equal(r.json.restored, first);
      assert.match(r.json.copy, /^\d{8}-\d{6}/);
      assert.doesNotMatch(readText(config), /我加的/);
      const list = (await p.request('/api/backups?client=codex')).json;
      const copy = list.find((b) => b.id === r.json.copy);
      assert.equal(copy.restoreOf, first);

      // The history's 撤销 of that copy: the user's edit again, with the record it had.
      const back = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'before', backup: r.json.copy } });
      assert.equal(back.status, 200, back.text);
      assert.equal(readText(config), mine);
      assert.equal(stateOf(p).codex.backup, first);
      // The row's 撤销 still goes back to before our write.
      const scan = (await p.request('/api/scan')).json.find((row) => row.id === 'codex');
      assert.equal(scan.backupAt, list.find((b) => b.id === first).createdAt);
    });

    test('undo then restore keeps the record, and the row takes the model of the write restored', async (t) => {
      const station = await fakeStation(t, { models: MODELS.map((m) => model(m)) });
      const { p, first } = await writtenCodex(t, target, station);
      const second = await p.request('/api/apply', { method: 'POST', body: body(station, MODELS, 'm2') });
      assert.equal(second.json.codex.ok, true, second.text);
      const undo = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'before' } });
      assert.equal(undo.status, 200, undo.text);
      assert.equal(stateOf(p).codex, undefined);
      const redo = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'after', backup: second.json.codex.backup } });
      assert.equal(redo.status, 200, redo.text);
      assert.equal(stateOf(p).codex.backup, second.json.codex.backup);
      const older = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'after', backup: first } });
      assert.equal(older.status, 200, older.text);
      const row = (await p.request('/api/scan')).json.find((r) => r.id === 'codex');
      assert.equal(row.applied.model, 'm1');
      assert.equal(row.applied.backup, first);
      assert.ok(row.sinceWrite.every((f) => f.state === 'unchanged'), JSON.stringify(row.sinceWrite));
    });

    test('the update touches only clients written for this station; moving one is a choice', async (t) => {
      const a = await fakeStation(t, { models: MODELS.map((m) => model(m)), key: 'sk-station-a-0001' });
      const b = await fakeStation(t, { models: MODELS.map((m) => model(m)), key: 'sk-station-b-0002' });
      const { p, files } = await writtenCodex(t, target, a);
      const before = files.map(readText);
      const shown = await p.request('/api/preview', { method: 'POST', body: body(b, MODELS, 'm1', { update: true }) });
      assert.equal(shown.status, 200, shown.text);
      assert.deepEqual(shown.json.codex, { ok: false, otherStation: a.base, error: `写入的是另一个中转站：${a.base}` });
      const up = await p.request('/api/apply', { method: 'POST', body: body(b, MODELS, 'm1', { update: true }) });
      assert.equal(up.json.codex.ok, false, up.text);
      assert.equal(up.json.codex.otherStation, a.base);
      assert.deepEqual(files.map(readText), before, 'not a byte moves to the other station');

      // Chosen: the preview shows the key change apart from the old one, then it moves.
      const moving = await p.request('/api/preview', { method: 'POST', body: body(b, MODELS, 'm1', { update: true }, { move: true }) });
      assert.equal(moving.json.codex.ok, true, moving.text);
      assert.equal(moving.json.codex.move, true);
      assert.deepEqual(moving.json.codex.key, { changed: true, from: 'sk-s…0001', to: 'sk-s…0002' });
      assert.doesNotMatch(moving.text, /sk-station-[ab]-000[12]/, 'no key in the clear');
      const moved = await p.request('/api/apply', { method: 'POST', body: body(b, MODELS, 'm1', { update: true }, { move: true }) });
      assert.equal(moved.json.codex.ok, true, moved.text);
      assert.equal(stateOf(p).codex.base, b.base);
    });

    test('an update that changes nothing writes nothing; a model changed by hand stays while offered', async (t) => {
      const station = await fakeStation(t, { models: MODELS.map((m) => model(m)) });
      const { p, files } = await writtenCodex(t, target, station);
      const [config] = files;
      const again = await p.request('/api/apply', { method: 'POST', body: body(station, MODELS, 'm1', { update: true }) });
      assert.equal(again.json.codex.ok, true, again.text);
      assert.equal(again.json.codex.unchanged, true);
      assert.equal(backupsOf(p).length, 1, 'no history entry');

      // The user picks m2 by hand; the page asks the update for the model of our write.
      writeFileSync(config, readText(config).replace(/^model = "m1"$/m, 'model = "m2"'));
      station.models = ['m1', 'm2', 'm4'].map((m) => model(m));
      const up = await p.request('/api/apply', { method: 'POST', body: body(station, ['m1', 'm2', 'm4'], 'm1', { update: true }) });
      assert.equal(up.json.codex.ok, true, up.text);
      assert.match(readText(config), /^model = "m2"$/m);
      assert.equal(stateOf(p).codex.model, 'm2', 'the row follows the file');

      // The user picks m4 by hand, then the station retires it: the update says so,
      // not that an address is missing.
      writeFileSync(config, readText(config).replace(/^model = "m2"$/m, 'model = "m4"'));
      station.models = ['m1', 'm2'].map((m) => model(m));
      const retired = await p.request('/api/apply', { method: 'POST', body: body(station, ['m1', 'm2'], 'm2', { update: true }) });
      assert.equal(retired.json.codex.ok, false, retired.text);
      assert.match(retired.json.codex.error, /默认模型 m4 已被中转站下架/);
      assert.doesNotMatch(retired.json.codex.error, /找不到可用的中转站地址/);
      assert.match(readText(config), /^model = "m4"$/m);
    });

    test('state.json and settings.json that are links are replaced, never written through', async (t) => {
      if (target.windows) return t.skip('links are made here with POSIX calls');
      const station = await fakeStation(t, { models: MODELS.map((m) => model(m)) });
      const outside = tempDir(t, 'outside');
      const victim = path.join(outside, 'victim.json');
      writeFileSync(victim, '{"keep":true}');
      const data = path.join(tempDir(t, 'data'), 'd');
      mkdirSync(data, { recursive: true });
      symlinkSync(victim, path.join(data, 'state.json'));
      const { p } = await writtenCodex(t, target, station, { data });
      assert.equal(readText(victim), '{"keep":true}');
      assert.equal(stateOf(p).codex.model, 'm1');
      assert.equal(existsSync(path.join(data, 'pending.json')), false);
    });

    test('drift holds its memory: bounded lists, and four 16 MiB bodies do not grow the program', async (t) => {
      const station = await fakeStation(t, { models: MODELS.map((m) => model(m)) });
      const { p } = await writtenCodex(t, target, station);
      const ok = await p.request('/api/drift', { method: 'POST', body: { base: station.base, models: ['m1', 'm9'] } });
      assert.deepEqual(ok.json, { codex: { added: 1, retired: 2 } });
      const big = await p.request('/api/drift', { method: 'POST', body: { base: station.base, models: Array.from({ length: 10001 }, (_, i) => `m${i}`) } });
      assert.equal(big.status, 413, big.text.slice(0, 200));
      assert.match(big.text, /模型清单太大/);
      const long = await p.request('/api/drift', { method: 'POST', body: { base: station.base, models: ['x'.repeat(257)] } });
      assert.equal(long.status, 413);

      const start = residentKiB(p, target);
      const tiny = '{"base":"' + station.base + '","models":[' + '"a",'.repeat((16 << 20) / 4 - 16) + '"a"]}';
      for (let i = 0; i < 4; i++) {
        const r = await p.request('/api/drift', { method: 'POST', body: tiny });
        assert.equal(r.status, 413);
      }
      const grown = residentKiB(p, target) - start;
      console.log(`drift: four 16 MiB bodies grew the program by ${Math.round(grown / 1024)} MiB`);
      assert.ok(grown < 160 * 1024, `grew by ${grown} KiB`);
    });
  });
}
