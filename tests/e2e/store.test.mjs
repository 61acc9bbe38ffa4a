// Scan, apply, restore, backups and settings against the real builds: the files on
// disk are the judge.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const ids = [
  'claude-code', 'claude-desktop', 'codex', 'opencode', 'openclaw', 'hermes', 'zcode', 'workbuddy', 'kimi',
  'grok', 'antigravity', 'dsh', 'pi', 'minimax-code', 'qwen', 'codebuddy', 'chatbox', 'trae',
];

// An executable the program's search will find: name.cmd on Windows, an executable
// file elsewhere.
function putExecutable(target, dir, name) {
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, target.windows ? `${name}.cmd` : name);
  writeFileSync(file, target.windows ? '@echo off\r\n' : '#!/bin/sh\n');
  chmodSync(file, 0o755);
  return file;
}

// The search path for the program: only `dir` natively; under Wine `dir` goes in
// front of the system folders (which hold no client).
function searchPath(target, dir) {
  return target.windows ? { WINEPATH: target.path(dir) } : { PATH: dir };
}

// A backup as an earlier write left it: before copies, after copies, meta.json.
function seedBackup(target, data, client, id, createdAt, files) {
  const dir = path.join(data, 'backups', client, id);
  mkdirSync(dir, { recursive: true });
  const entries = files.map((f, i) => {
    const ext = path.extname(f.path) || (path.basename(f.path).startsWith('.') ? path.basename(f.path) : '');
    const entry = { path: target.path(f.path), existed: f.before !== undefined, name: `file${i}${ext}` };
    if (f.before !== undefined) writeFileSync(path.join(dir, entry.name), f.before);
    if (f.after !== undefined) {
      entry.after = `file${i}.after${ext}`;
      writeFileSync(path.join(dir, entry.after), f.after);
    }
    return entry;
  });
  const meta = { id, client, createdAt, base: 'https://relay.example', model: 'm1', files: entries };
  writeFileSync(path.join(dir, 'meta.json'), JSON.stringify(meta, null, 2));
  return meta;
}

// What the data folder holds beyond the running program's own lock and address.
function dataEntries(data) {
  if (!existsSync(data)) return [];
  return readdirSync(data).filter((name) => name !== 'instance.lock' && name !== 'instance.json');
}

function applyBody(station, items, extra = {}) {
  return { base: station.base, key: station.key, models: ['m1', 'm2'], catalog: [], rates: {}, items, ...extra };
}

for (const target of targets()) {
  describe(`store (${target.name})`, () => {
    test('scan with nothing installed lists every client and where it would look', async (t) => {
      const home = tempDir(t, 'home');
      const p = await startProgram(t, target, { home, env: searchPath(target, path.join(home, 'empty-bin')) });
      const r = await p.request('/api/scan');
      assert.equal(r.status, 200);
      assert.deepEqual(r.json.map((row) => row.id), ids);
      for (const row of r.json) {
        assert.equal(row.installed, false, row.id);
        assert.equal(row.evidence, null, row.id);
        assert.equal(row.managed, false, row.id);
        assert.ok(row.paths.length > 0, row.id);
        assert.equal(row.backupAt, '', row.id);
        assert.equal(row.writtenAt, '', row.id);
        assert.equal('applied' in row, false, row.id);
      }
      const codex = r.json.find((row) => row.id === 'codex');
      assert.deepEqual(codex.paths, ['config.toml', 'auth.json', 'orvel-model-catalog.json'].map((f) =>
        target.path(path.join(home, '.codex', f))));
      assert.deepEqual(dataEntries(p.data), [], 'a scan creates nothing');
    });

    test('scan with a few clients present: folders first, then executables', async (t) => {
      const home = tempDir(t, 'home');
      const bin = path.join(home, 'bin');
      mkdirSync(path.join(home, '.codex'), { recursive: true });
      mkdirSync(path.join(home, '.claude'), { recursive: true });
      writeTree(home, { '.minimax/config.yaml': 'model: x\n' });
      const kimi = putExecutable(target, bin, 'kimi');
      const codexExe = putExecutable(target, bin, 'codex');
      const mmx = putExecutable(target, bin, 'mmx');
      const p = await startProgram(t, target, { home, env: searchPath(target, bin) });
      const rows = Object.fromEntries((await p.request('/api/scan')).json.map((row) => [row.id, row]));
      assert.deepEqual(rows.codex.evidence, [target.path(path.join(home, '.codex')), target.path(codexExe)]);
      assert.deepEqual(rows.kimi.evidence, [target.path(kimi)]);
      assert.deepEqual(rows['claude-code'].evidence, [target.path(path.join(home, '.claude'))]);
      assert.deepEqual(rows['minimax-code'].evidence, [
        target.path(path.join(home, '.minimax')), target.path(path.join(home, '.minimax', 'config.yaml')),
        target.path(mmx)]);
      for (const id of ['codex', 'kimi', 'claude-code', 'minimax-code']) assert.equal(rows[id].installed, true, id);
      assert.equal(rows.grok.installed, false);
    });

    test('apply refuses before writing anything', async (t) => {
      const station = await fakeStation(t, { models: [model('m1'), model('m2')] });
      const p = await startProgram(t, target);
      const item = [{ id: 'codex', model: 'm1' }];
      const cases = [
        { body: '{oops', status: 400, text: '请求体不是合法 JSON' },
        { body: { base: station.base, key: 'sk-test', items: [{ id: 'codex', model: 7 }] }, status: 400, text: '请求体不是合法 JSON' },
        { body: applyBody(station, item, { base: ' / ' }), status: 400, text: '缺地址、密钥或客户端' },
        { body: applyBody(station, item, { key: '' }), status: 400, text: '缺地址、密钥或客户端' },
        { body: applyBody(station, []), status: 400, text: '缺地址、密钥或客户端' },
        // The station dropped m2 since verification.
        { body: applyBody(station, item), status: 400, text: '所选模型不在当前站点清单中', before: () => { station.models = [model('m1')]; } },
        { body: applyBody(station, [{ id: 'codex', model: '' }], { models: ['m1'] }), status: 400, text: '所选模型不在当前站点清单中' },
        { body: applyBody(station, item, { models: ['m1'] }), status: 502, text: '落盘前核验模型清单失败', before: () => station.close() },
      ];
      for (const c of cases) {
        c.before?.();
        const r = await p.request('/api/apply', { method: 'POST', body: c.body });
        assert.equal(r.status, c.status, c.text);
        assert.equal(r.text, `${c.text}\n`);
      }
      assert.deepEqual(dataEntries(p.data), [], 'no backup, no state');
      assert.equal(existsSync(path.join(p.home, '.codex')), false);
    });

    test('apply reports each client on its own, with the base cleaned for the station', async (t) => {
      const station = await fakeStation(t, { models: [model('m1'), model('m2')] });
      const p = await startProgram(t, target);
      const body = applyBody(station, [{ id: 'no-such-client', model: 'm1' }, { id: 'claude-code', model: 'm2' }],
        { base: `  ${station.base}/// ` });
      const r = await p.request('/api/apply', { method: 'POST', body });
      assert.equal(r.status, 200);
      assert.deepEqual(Object.keys(r.json), ['claude-code', 'no-such-client']);
      assert.deepEqual(r.json['no-such-client'], { ok: false, error: '未知客户端' });
      assert.equal(station.requests.at(-1).url, '/v1/models');
      assert.equal(station.requests.at(-1).headers.authorization, 'Bearer sk-test');

      const result = r.json['claude-code'];
      const backups = await p.request('/api/backups?client=claude-code');
      const scan = (await p.request('/api/scan')).json.find((row) => row.id === 'claude-code');
      if (result.ok) {
        // A written client: its backup is listed and recorded.
        assert.equal(backups.json[0].id, result.backup);
        assert.equal(scan.applied.backup, result.backup);
        assert.equal(scan.applied.base, station.base);
        assert.equal(scan.writtenAt, backups.json[0].createdAt);
      } else {
        // A client that cannot be written leaves no trace.
        assert.ok(result.error.length > 0);
        assert.equal(backups.json, null);
        assert.equal('applied' in scan, false);
        assert.equal(existsSync(path.join(p.home, '.claude')), false);
      }
    });

    test('restore in both modes, undo twice, in a home with Chinese characters', async (t) => {
      const home = path.join(tempDir(t, 'zh'), '张三的家');
      mkdirSync(home, { recursive: true });
      const config = path.join(home, '.codex', 'config.toml');
      const auth = path.join(home, '.codex', 'auth.json');
      const catalog = path.join(home, '.codex', 'orvel-model-catalog.json');
      writeTree(home, { '.codex/config.toml': 'edited later\n', '.codex/auth.json': '{"later":true}\n' });
      const data = path.join(home, '数据');
      // An older write, then the newest one whose write failed before its snapshot.
      seedBackup(target, data, 'codex', '20260101-000000', '2026-01-01T00:00:00+08:00', [
        { path: config, before: 'model = "old"\n', after: 'model_provider = "orvel"\n' },
        { path: auth, after: '{"OPENAI_API_KEY":"sk"}\n' },
        { path: catalog },
      ]);
      seedBackup(target, data, 'codex', '20260102-000000', '2026-01-02T00:00:00+08:00', [
        { path: config, before: 'model = "before newest"\n' },
        { path: auth },
        { path: catalog },
      ]);
      writeTree(data, { 'state.json': JSON.stringify({ codex: { backup: '20260101-000000' }, qwen: { backup: 'x' } }) });
      const p = await startProgram(t, target, { home, data });

      // "恢复": the newest backup with after copies, the older one here. The files as they
      // were go into a copy of their own first, named in the reply.
      const copies = [];
      for (const mode of ['after', 'Before', undefined]) {
        writeFileSync(auth, 'changed\n');
        const r = await p.request('/api/restore', { method: 'POST', body: mode === undefined ? { id: 'codex' } : { id: 'codex', mode } });
        assert.equal(r.status, 200, String(mode));
        const { copy, ...reply } = r.json;
        assert.deepEqual(reply, { mode: 'after', ok: true, restored: '20260101-000000' });
        assert.match(copy, /^\d{8}-\d{6}(-\d+)?$/);
        copies.push(copy);
        assert.equal(readText(config), 'model_provider = "orvel"\n');
        assert.equal(readText(auth), '{"OPENAI_API_KEY":"sk"}\n');
      }
      writeFileSync(catalog, 'created since\n');
      assert.deepEqual(Object.keys(JSON.parse(readText(path.join(data, 'state.json')))), ['codex', 'qwen']);

      // "撤销" twice: the newest backup's before copies (not a restore's own copy); files
      // that did not exist go. The second finds nothing to change and takes no copy.
      for (let i = 0; i < 2; i++) {
        const r = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'before' } });
        assert.equal(r.status, 200);
        const { copy, ...reply } = r.json;
        assert.deepEqual(reply, { mode: 'before', ok: true, restored: '20260102-000000' });
        assert.equal(copy === undefined, i === 1, r.text);
        if (copy) copies.push(copy);
        assert.equal(readText(config), 'model = "before newest"\n');
        assert.equal(existsSync(auth), false);
        assert.equal(existsSync(catalog), false);
      }
      assert.deepEqual(Object.keys(JSON.parse(readText(path.join(data, 'state.json')))), ['qwen']);

      const scan = (await p.request('/api/scan')).json.find((row) => row.id === 'codex');
      assert.equal(scan.backupAt, '2026-01-02T00:00:00+08:00');
      assert.equal(scan.writtenAt, '2026-01-01T00:00:00+08:00');
      assert.equal('applied' in scan, false);
      assert.deepEqual(scan.paths, [config, auth, catalog].map((f) => target.path(f)));

      const list = await p.request('/api/backups?client=codex');
      const writes = list.json.filter((b) => !b.restoreOf);
      assert.deepEqual(writes.map((b) => b.id), ['20260102-000000', '20260101-000000']);
      assert.equal(writes[1].files[0].path, target.path(config));
      assert.deepEqual(list.json.filter((b) => b.restoreOf).map((b) => b.id).sort(), copies.sort());
      assert.equal(readdirSync(path.join(data, 'backups', 'codex')).length, 2 + copies.length, 'a restore adds only its copy');
    });

    test('restore and backups without anything to restore', async (t) => {
      const p = await startProgram(t, target);
      const cases = [
        { body: { id: 'codex' }, status: 404, text: '该客户端还没有写入记录' },
        { body: { id: 'codex', mode: 'before' }, status: 404, text: '该客户端没有备份' },
        { body: '[]', status: 400, text: '请求体不是合法 JSON' },
        { body: { id: '..', mode: 'before' }, status: 400, text: '未知客户端' },
      ];
      for (const c of cases) {
        const r = await p.request('/api/restore', { method: 'POST', body: c.body });
        assert.equal(r.status, c.status, c.text);
        assert.equal(r.text, `${c.text}\n`);
      }
      for (const q of ['', '?client=codex', '?client=..']) {
        const r = await p.request(`/api/backups${q}`);
        assert.equal(r.status, 200);
        assert.equal(r.text, 'null\n');
      }
    });

    test('a restore whose copy is missing fails with its name and keeps the state', async (t) => {
      const home = tempDir(t, 'home');
      const data = path.join(home, 'data');
      const a = path.join(home, '.qwen', 'settings.json');
      const b = path.join(home, '.qwen', '.env');
      writeTree(home, { '.qwen/settings.json': 'A now', '.qwen/.env': 'B now' });
      seedBackup(target, data, 'qwen', '20260101-000000', '2026-01-01T00:00:00+08:00', [
        { path: a, before: 'A0', after: 'A1' },
        { path: b, before: 'B0', after: 'B1' },
      ]);
      writeTree(data, { 'state.json': '{"qwen":{"backup":"20260101-000000"}}' });
      const p = await startProgram(t, target, { home, data });
      // Without the second after copy: every copy is read first, so no file changes.
      rmSync(path.join(data, 'backups', 'qwen', '20260101-000000', 'file1.after.env'));
      const r = await p.request('/api/restore', { method: 'POST', body: { id: 'qwen', mode: 'after' } });
      assert.equal(r.status, 500);
      assert.match(r.text, /^备份文件缺失 file1\.after\.env：/);
      assert.match(r.text, /没有恢复任何文件/);
      assert.equal(readText(a), 'A now');
      assert.equal(readText(b), 'B now');
      assert.equal(readText(path.join(data, 'state.json')), '{"qwen":{"backup":"20260101-000000"}}');
    });

    // Windows opens Codex's backup folder for "codex." or "CODEX": only the table's own
    // identifiers may reach a client's backups, and a backup may only name its client's files.
    test("restore and backups take only client identifiers, and only the client's files", async (t) => {
      const home = tempDir(t, 'home');
      const data = path.join(home, 'data');
      const config = path.join(home, '.codex', 'config.toml');
      const notes = path.join(home, 'notes.txt');
      writeTree(home, { '.codex/config.toml': 'written\n', 'notes.txt': 'mine\n' });
      seedBackup(target, data, 'codex', '20260101-000000', '2026-01-01T00:00:00+08:00', [
        { path: config, before: 'original\n', after: 'written\n' },
      ]);
      writeTree(data, { 'state.json': '{"codex":{"backup":"20260101-000000"}}' });
      const p = await startProgram(t, target, { home, data });
      for (const id of ['codex.', 'CODEX', 'Codex', 'codex ', 'codex..']) {
        const r = await p.request('/api/restore', { method: 'POST', body: { id, mode: 'before' } });
        assert.equal(r.status, 400, id);
        assert.equal(r.text, '未知客户端\n', id);
        const list = await p.request(`/api/backups?client=${encodeURIComponent(id)}`);
        assert.equal(list.text, 'null\n', id);
      }
      assert.equal(readText(config), 'written\n');
      assert.equal(readText(path.join(data, 'state.json')), '{"codex":{"backup":"20260101-000000"}}');

      // An edited meta.json that points the restore at another file.
      seedBackup(target, data, 'codex', '20260102-000000', '2026-01-02T00:00:00+08:00', [
        { path: notes, before: 'overwritten\n' },
      ]);
      const r = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'before' } });
      assert.equal(r.status, 500);
      assert.match(r.text, /不是这个客户端的配置文件/);
      assert.equal(readText(notes), 'mine\n');
      const ok = await p.request('/api/backups?client=codex');
      assert.equal(ok.json.length, 2);
    });

    test('settings: the key comes back and is never stored in the clear', async (t) => {
      const p = await startProgram(t, target);
      const settingsFile = path.join(p.data, 'settings.json');
      assert.deepEqual((await p.request('/api/settings')).json, { base: '', key: '' });
      const post = await p.request('/api/settings', { method: 'POST', body: { base: ' http://relay.example// ', key: ' sk-秘密-1 ' } });
      assert.equal(post.status, 200);
      if (target.windows) {
        assert.deepEqual(post.json, { ok: true, saved: true });
        const text = readFileSync(settingsFile, 'utf8');
        assert.equal(text.includes('sk-'), false);
        const stored = JSON.parse(text);
        assert.deepEqual(Object.keys(stored).sort(), ['base', 'keyProtected']);
        assert.equal(stored.base, 'http://relay.example');
        assert.match(stored.keyProtected, /^[A-Za-z0-9+/]+={0,2}$/);
        assert.deepEqual((await p.request('/api/settings')).json, { base: 'http://relay.example', key: 'sk-秘密-1' });
      } else {
        // No per-user protection here: the key is not remembered at all.
        assert.deepEqual(post.json, { ok: true, saved: false });
        assert.equal(existsSync(settingsFile), false);
      }
      const put = await p.request('/api/settings', { method: 'PUT' });
      assert.equal(put.status, 405);
      assert.equal(put.text, '只支持 GET/POST\n');
    });

    test("settings written by another user's account give an empty key, no error", async (t) => {
      const home = tempDir(t, 'home');
      const data = path.join(home, 'data');
      // A protection blob this account cannot open, beside a base address.
      writeTree(data, { 'settings.json': JSON.stringify({ base: 'https://other.example', keyProtected: Buffer.from('not-a-blob-of-this-account').toString('base64') }) });
      const p = await startProgram(t, target, { home, data });
      const r = await p.request('/api/settings');
      assert.equal(r.status, 200);
      assert.deepEqual(r.json, { base: 'https://other.example', key: '' });
      // A plain key from an older file is read.
      writeTree(data, { 'settings.json': '{"base":"https://old.example","key":"sk-plain"}' });
      assert.deepEqual((await p.request('/api/settings')).json, { base: 'https://old.example', key: 'sk-plain' });
    });
  });
}
