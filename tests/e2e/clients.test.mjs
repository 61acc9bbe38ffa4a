// Every client row written for real in one home: verify against a fake station, apply
// all rows at once, scan, undo, restore. The rows live in tests/e2e/rows/*.mjs; each
// module's default export is a list of
//   { id, model?, before: {relPath: text} | (target) => {...}, dirs?: [relDir],
//     check?: (read, ctx) => void, refused?: text, notApplicable?: true }
// `before` holds the user's files (and makes the row detected); `check` asserts what
// the write must mean, reading files by their path relative to the home; a row with
// `refused` is one the client would not use: its write fails with that text and leaves
// nothing behind; a row also `notApplicable` is one no write can point at a station: the
// scan offers it on no system (not installed, with the reason), and its write says so.
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { fakeStation, model, readText, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const rowDir = path.join(here, 'rows');
const allRows = [];
for (const f of readdirSync(rowDir).filter((n) => n.endsWith('.mjs')).sort()) {
  allRows.push(...(await import(pathToFileURL(path.join(rowDir, f)))).default);
}

export const key = 'sk-rows-0123456789abcdef';

// A station with the shapes writers care about: chat models with and without
// capabilities, a reasoning model, an image and a video model.
export const stationModels = [
  model('gpt-5', {
    context_length: 400000,
    max_output_tokens: 128000,
    supports_images: true,
    supports_tools: true,
    reasoning_supported_efforts: ['low', 'medium', 'high'],
  }),
  model('claude-sonnet-4', { context_length: 200000, supports_images: true }),
  model('deepseek-v3', {}),
  model('gpt-image-1', { type: 'image' }),
  model('veo-3', { type: 'video' }),
];

// Every regular file under dir (relative path → bytes), the data folder left out.
function snapshot(dir, skip) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = path.join(d, name);
      if (p === skip) continue;
      const st = lstatSync(p);
      if (st.isDirectory()) walk(p);
      else out[path.relative(dir, p)] = readFileSync(p);
    }
  };
  walk(dir);
  return out;
}

function assertSameTree(actual, expected, what) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort(), `${what}: the same files`);
  for (const [rel, bytes] of Object.entries(expected)) assert.deepEqual(actual[rel], bytes, `${what}: ${rel}`);
}

for (const target of targets()) {
  describe(`every client row (${target.name})`, () => {
    const rows = allRows.filter((r) => target.windows || !r.windowsOnly);
    test(`apply ${rows.map((r) => r.id).join(', ')}; scan, undo, restore`, async (t) => {
      assert.equal(new Set(rows.map((r) => r.id)).size, rows.length, 'each row once');
      const station = await fakeStation(t, { key, models: stationModels });
      const home = tempDir(t, 'rows-home');
      for (const row of rows) {
        const files = typeof row.before === 'function' ? row.before(target) : row.before;
        writeTree(home, files || {});
        for (const d of row.dirs || []) mkdirSync(path.join(home, d), { recursive: true });
      }
      const p = await startProgram(t, target, { home });
      const data = p.data;
      const original = snapshot(home, data);

      const verified = await p.request(`/api/models?base=${encodeURIComponent(station.base)}&key=${encodeURIComponent(key)}`);
      assert.equal(verified.status, 200, verified.text);

      const rowOf = (scan, id) => scan.find((r) => r.id === id);
      const scanBefore = (await p.request('/api/scan')).json;
      for (const row of rows) {
        if (row.notApplicable) {
          assert.equal(rowOf(scanBefore, row.id).installed, false, `${row.id} not offered`);
          assert.ok(row.refused.endsWith(rowOf(scanBefore, row.id).unsupported), `${row.id}: the scan gives the reason`);
        } else {
          assert.equal(rowOf(scanBefore, row.id).installed, true, `${row.id} detected`);
        }
        assert.equal(rowOf(scanBefore, row.id).managed, false, `${row.id} not managed yet`);
      }

      const applied = await p.request('/api/apply', {
        method: 'POST',
        body: {
          base: station.base,
          key,
          models: verified.json.models,
          catalog: verified.json.catalog,
          items: rows.map((r) => ({ id: r.id, model: r.model || 'gpt-5' })),
        },
      });
      assert.equal(applied.status, 200, applied.text);
      for (const row of rows.filter((r) => r.refused)) {
        assert.notEqual(applied.json[row.id]?.ok, true, `${row.id}: ${applied.text}`);
        assert.ok(JSON.stringify(applied.json[row.id]).includes(row.refused), `${row.id}: ${applied.text}`);
      }
      const writtenRows = rows.filter((r) => !r.refused);
      for (const row of writtenRows) assert.equal(applied.json[row.id]?.ok, true, `${row.id}: ${applied.text}`);

      const read = (rel) => readText(path.join(home, rel));
      const ctx = { base: station.base, key, target, home };
      for (const row of rows) row.check?.(read, ctx);

      const scanAfter = (await p.request('/api/scan')).json;
      for (const row of rows) {
        assert.equal(rowOf(scanAfter, row.id).managed, !row.refused, `${row.id} managed after the write`);
      }
      const written = snapshot(home, data);

      // Undo every row: the home is byte for byte what it was, new files gone.
      for (const row of writtenRows) {
        const r = await p.request('/api/restore', { method: 'POST', body: { id: row.id, mode: 'before' } });
        assert.equal(r.status, 200, `${row.id}: ${r.text}`);
      }
      assertSameTree(snapshot(home, data), original, 'after undo');
      const scanUndone = (await p.request('/api/scan')).json;
      for (const row of rows) assert.equal(rowOf(scanUndone, row.id).managed, false, `${row.id} not managed after undo`);

      // Restore every row: exactly what was written.
      for (const row of writtenRows) {
        const r = await p.request('/api/restore', { method: 'POST', body: { id: row.id, mode: 'after' } });
        assert.equal(r.status, 200, `${row.id}: ${r.text}`);
      }
      assertSameTree(snapshot(home, data), written, 'after restore');
      assert.ok(existsSync(data));
    });
  });
}
