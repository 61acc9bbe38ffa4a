// A change of a three-file client (Codex) cut off after each of its steps in turn: the
// program is started with ORVEL_ONBOARD_TEST_EXIT_AT_STEP=N, asked for a restore, an
// undo or a write through the API, and ends at the N-th step as a kill would end it.
// The next program must show the client in a state it had: its three files all old or
// all new, state.json saying the same, and a scan that agrees. The round after the
// last step gets its reply and lands whole.
import assert from 'node:assert/strict';
import { cpSync, existsSync, rmSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const EXIT_AT_STEP_STATUS = 86;
const FILES = ['config.toml', 'auth.json', 'orvel-model-catalog.json'];

const applyBody = (station, models, m) => ({
  base: station.base,
  key: station.key,
  models,
  items: [{ id: 'codex', model: m }],
});

// Two writes of Codex, for two stations with their own keys and models, so that every
// file differs between them; the program is stopped and its folders kept as they are.
async function twoWrites(t, target, a, b) {
  const home = tempDir(t, 'cutoff-home');
  writeTree(home, { '.codex/config.toml': '# 我的设置\n[tui]\nnotifications = true\n' });
  const files = FILES.map((f) => path.join(home, '.codex', f));
  const p = await startProgram(t, target, { home });
  const first = await p.request('/api/apply', { method: 'POST', body: applyBody(a, ['m1', 'm2'], 'm1') });
  assert.equal(first.json.codex.ok, true, first.text);
  const older = files.map(readText);
  const second = await p.request('/api/apply', { method: 'POST', body: applyBody(b, ['m3', 'm4'], 'm3') });
  assert.equal(second.json.codex.ok, true, second.text);
  const newer = files.map(readText);
  for (let i = 0; i < FILES.length; i++) assert.notEqual(newer[i], older[i], `${FILES[i]} differs between the writes`);
  await p.stop();
  const saved = tempDir(t, 'cutoff-saved');
  cpSync(home, saved, { recursive: true });
  return { home, saved, files, older, newer, first: first.json.codex.backup, second: second.json.codex.backup };
}

// Resolves with the program's exit status once it has ended.
const ended = (p) =>
  new Promise((resolve) => {
    if (p.child.exitCode !== null) return resolve(p.child.exitCode);
    p.child.once('exit', (code) => resolve(code));
  });

for (const target of targets()) {
  describe(`a change cut off after any step leaves Codex in a state it had (${target.name})`, () => {
    const cases = [
      {
        name: 'restore of the older write',
        request: (w) => ['/api/restore', { id: 'codex', mode: 'after', backup: w.first }],
        // The record once it has landed.
        landed: (w, a, record) => assert.equal(record?.backup, w.first),
      },
      {
        name: 'undo of the newer write',
        request: () => ['/api/restore', { id: 'codex', mode: 'before' }],
        landed: (w, a, record) => assert.equal(record, undefined),
      },
      {
        name: 'write for the first station again',
        request: (w, a) => ['/api/apply', applyBody(a, ['m1', 'm2'], 'm1')],
        landed: (w, a, record) => {
          assert.equal(record?.base, a.base);
          assert.equal(record.model, 'm1');
          assert.ok(![w.first, w.second].includes(record.backup), 'a backup of its own');
        },
      },
    ];

    for (const c of cases) {
      test(c.name, async (t) => {
        const a = await fakeStation(t, { models: ['m1', 'm2'].map((m) => model(m)), key: 'sk-cutoff-a-0001' });
        const b = await fakeStation(t, { models: ['m3', 'm4'].map((m) => model(m)), key: 'sk-cutoff-b-0002' });
        const w = await twoWrites(t, target, a, b);
        const [route, body] = c.request(w, a);
        let mixed = 0;  // cuts that left some files replaced and others not, before the next start
        const same = (x, y) => JSON.stringify(x) === JSON.stringify(y);
        for (let step = 1; ; step++) {
          assert.ok(step < 100, 'the change never ended on its own');
          rmSync(w.home, { recursive: true, force: true });
          cpSync(w.saved, w.home, { recursive: true });

          const p = await startProgram(t, target, { home: w.home, env: { ORVEL_ONBOARD_TEST_EXIT_AT_STEP: String(step) } });
          const reply = await p.request(route, { method: 'POST', body }).catch(() => null);
          if (!reply) {
            assert.equal(await ended(p), EXIT_AT_STEP_STATUS, `step ${step}: the program ended where it was told`);
            const left = w.files.map(readText);
            if (!same(left, w.newer) && !same(left, w.older)) mixed++;
          } else {
            // Past the last step: the change is whole and says so.
            assert.equal(reply.status, 200, reply.text);
            if (route === '/api/apply') assert.equal(reply.json.codex.ok, true, reply.text);
            else assert.equal(reply.json.ok, true, reply.text);
            await p.stop();
          }

          // The next program looks first, as the page does when it opens.
          const q = await startProgram(t, target, { home: w.home });
          const row = (await q.request('/api/scan')).json.find((r) => r.id === 'codex');
          const now = w.files.map(readText);
          const record = JSON.parse(readText(path.join(q.data, 'state.json')) ?? '{}').codex;
          const where = `${c.name}, cut off after step ${step}`;
          assert.equal(existsSync(path.join(q.data, 'pending.json')), false, where);
          if (same(now, w.newer)) {
            assert.ok(reply === null, `${where}: the change that answered has landed`);
            assert.equal(record?.backup, w.second, where);
          } else {
            assert.deepEqual(now, w.older, `${where}: every file old or every file new`);
            c.landed(w, a, record);
          }
          // The scan agrees with the record and finds the files as that write left them.
          assert.deepEqual(row.applied, record, where);
          if (record) assert.ok(row.sinceWrite.every((f) => f.state === 'unchanged'), `${where}: ${JSON.stringify(row.sinceWrite)}`);
          await q.stop();
          if (reply) {
            t.diagnostic(`cut off after each of its ${step - 1} steps, ${mixed} times between the files`);
            break;
          }
        }
        // The files are replaced one by one: some cut must have fallen between them.
        assert.ok(mixed >= 1, 'no cut fell between the files');
      });
    }
  });
}
