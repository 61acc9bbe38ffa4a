// Faults and misuse on the real builds: a full disk, a second copy of the program on
// one data folder, slow local clients, heavy requests at once, device names in the data
// folder, duplicate judged headers. The floods print the page's answer time (a
// benchmark, not an assertion).
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, residentKiB, runToEnd, startProgram, targets, tempDir, writeTree, snapshot } from './harness.mjs';

const KEY = 'sk-e2e-faults-5e2a';
const MODELS = ['claude-sonnet-4', 'gpt-5'];
const CLAUDE = '{\n  "env": {"ANTHROPIC_AUTH_TOKEN": "sk-old"},\n  "theme": "dark"\n}\n';

const portOf = (p) => Number(new URL(p.url).port);
const applyBody = (station, id = 'claude-code') => ({
  base: station.base,
  key: KEY,
  models: MODELS,
  items: [{ id, model: id === 'codex' ? 'gpt-5' : 'claude-sonnet-4' }],
});

// A small tmpfs mounted for the test (root only) at `disk` in a fresh folder `root`,
// unmounted and removed afterwards; `why` says why it could not be mounted.
function mountSmallDisk(t, options) {
  const root = mkdtempSync(path.join(tmpdir(), 'orvel-disk-'));
  const disk = path.join(root, 'disk');
  mkdirSync(disk);
  t.after(() => {
    try {
      execFileSync('umount', ['-l', disk], { stdio: 'pipe' });
    } catch {}
    rmSync(root, { recursive: true, force: true });
  });
  if (process.getuid?.() !== 0) return { root, disk, why: 'mounting a tmpfs needs root' };
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', options, 'tmpfs', disk], { stdio: 'pipe' });
  } catch (e) {
    return { root, disk, why: `mount refused: ${String(e.stderr || e.message).trim()}` };
  }
  return { root, disk, why: '' };
}

// Uses up what is left of the disk: files until no inode is left, or one file until
// no block is.
function exhaust(dir, inodes) {
  const fill = path.join(dir, 'zz-fill');
  mkdirSync(fill, { recursive: true });
  if (inodes) {
    for (let i = 0; i < 200000; i++) {
      try {
        writeFileSync(path.join(fill, `f${i}`), '');
      } catch {
        return;
      }
    }
    return;
  }
  const block = Buffer.alloc(4096, 'z');
  const file = path.join(fill, 'blocks');
  for (let i = 0; i < 200000; i++) {
    try {
      writeFileSync(file, block, { flag: 'a' });
    } catch {
      return;
    }
  }
}

// One connection spoken by hand, kept open; `bytes` sent at once.
function openConnection(port, bytes = '') {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => {
      if (bytes) s.write(bytes);
      resolve(s);
    });
    s.on('error', () => resolve(s));
  });
}

// Sends `text` by hand and resolves with all the server sent until it closed.
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    let got = '';
    const limit = setTimeout(() => {
      s.destroy();
      reject(new Error(`no end of reply to ${JSON.stringify(text.slice(0, 40))}`));
    }, 30000);
    s.on('data', (d) => (got += d));
    s.on('close', () => {
      clearTimeout(limit);
      resolve(got);
    });
    s.on('error', () => {});
  });
}

// The page as the browser fetches it: its status, whether it is the page, and how long.
// The page's answer time, asked as a browser would: from a process of its own (this
// test's event loop is busy with the flood and would send the request late) and on a
// new connection (the server may close an idle kept-alive one to make room; a browser
// then asks again on a new one).
// On a machine loaded by the other tests the asking process may send its request only
// after the flood has filled every place: the server then closes that silent connection
// to make room, and the request is asked again on a new one (at most three times; the
// figure counts the extra tries).
const pageAsker = `
const http = require('node:http');
const start = process.hrtime.bigint();
const done = (r) => { process.stdout.write(JSON.stringify(r)); process.exit(0); };
let retries = 0;
const ask = () => {
  const req = http.get(process.argv[1], { agent: false, timeout: 60000, headers: { Cookie: process.argv[2] } }, (res) => {
    let text = '';
    res.setEncoding('utf8');
    res.on('data', (d) => (text += d));
    res.on('end', () => done({ ok: res.statusCode === 200 && text.includes('<html'), retries,
      ms: Number(process.hrtime.bigint() - start) / 1e6 }));
    res.on('error', (e) => done({ ok: false, error: e.message }));
  });
  req.on('timeout', () => req.destroy(new Error('no answer within 60 s')));
  req.on('error', (e) => {
    if (e.code === 'ECONNRESET' && retries < 2) { retries++; ask(); return; }
    done({ ok: false, error: e.message });
  });
};
ask();
`;
function pageTime(p) {
  return new Promise((resolve) => {
    execFile(process.execPath, ['-e', pageAsker, new URL('/', p.url).href, p.cookie], { timeout: 90000 }, (err, stdout) => {
      try {
        resolve(JSON.parse(stdout));
      } catch {
        resolve({ ok: false, error: err ? err.message : 'no answer' });
      }
    });
  });
}

// Ends the program at once, as a crash would: natively the child; under Wine also the
// process of the executable among its descendants.
async function killHard(p) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = readFileSync(`/proc/${entry}/status`, 'utf8').match(/^PPid:\s+(\d+)/m)?.[1];
      if (ppid) parents.set(Number(entry), Number(ppid));
    } catch {}
  }
  const descends = (q) => {
    for (let i = 0; i < 16 && q; i++, q = parents.get(q)) if (q === p.child.pid) return true;
    return false;
  };
  const ours = [...parents.keys()].filter((q) => {
    try {
      return q !== p.child.pid && descends(q) && readFileSync(`/proc/${q}/cmdline`, 'utf8').includes('orvel-onboard');
    } catch {
      return false;
    }
  });
  const ended = new Promise((resolve) =>
    p.child.exitCode !== null || p.child.signalCode !== null ? resolve() : p.child.once('exit', resolve),
  );
  for (const q of [...ours, p.child.pid]) {
    try {
      process.kill(q, 'SIGKILL');
    } catch {}
  }
  await ended;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (const target of targets()) {
  describe(`faults (${target.name})`, () => {
    // A full disk must never cut a file: not the user's, not a backup, not our own.
    const fullDisk = [
      { name: 'no free inode', options: 'size=4m,nr_inodes=64', inodes: true },
      { name: 'no free block', options: 'size=256k,nr_inodes=1000', inodes: false },
    ];
    for (const c of fullDisk) {
      test(`a full disk (${c.name}) leaves every file as it was and says so`, async (t) => {
        const station = await fakeStation(t, { key: KEY, models: MODELS.map((m) => model(m)) });
        const { root, disk, why } = mountSmallDisk(t, c.options);
        if (why) return t.skip(why);

        // One program with the client's files on the disk and its data folder elsewhere,
        // one the other way round, each written once while there is room.
        const home = path.join(disk, 'home');
        writeTree(home, { '.claude/settings.json': CLAUDE });
        const p = await startProgram(t, target, { home, data: path.join(root, 'data') });
        const home2 = path.join(root, 'home2');
        writeTree(home2, { '.claude/settings.json': CLAUDE });
        const data2 = path.join(disk, 'data2');
        const q = await startProgram(t, target, { home: home2, data: data2 });
        const first = await q.request('/api/apply', { method: 'POST', body: applyBody(station) });
        assert.equal(first.json['claude-code'].ok, true, first.text);
        const userBefore = snapshot(home);
        const ownBefore = snapshot(data2);
        const theirsBefore = snapshot(home2);
        exhaust(disk, c.inodes);

        const r = await p.request('/api/apply', { method: 'POST', body: applyBody(station) });
        assert.equal(r.status, 200, r.text);
        assert.equal(r.json['claude-code'].ok, false);
        assert.match(r.json['claude-code'].error, /磁盘已满/);
        assert.match(r.json['claude-code'].error, /文件保持原样/);
        assert.deepEqual(snapshot(home), userBefore, 'not a byte of the client changed');
        const scan = (await p.request('/api/scan')).json.find((row) => row.id === 'claude-code');
        assert.equal('applied' in scan, false, 'a failed write is not recorded');

        // The backup cannot be made: nothing is written, and our own files stay whole.
        const second = await q.request('/api/apply', { method: 'POST', body: applyBody(station) });
        assert.equal(second.json['claude-code'].ok, false, second.text);
        assert.match(second.json['claude-code'].error, /磁盘已满/);
        assert.deepEqual(snapshot(data2), ownBefore, 'state.json and every backup stay as they were');
        assert.deepEqual(snapshot(home2), theirsBefore);
        const undo = await q.request('/api/restore', { method: 'POST', body: { id: 'claude-code', mode: 'before' } });
        assert.equal(undo.status, 500, undo.text);
        assert.match(undo.text, /磁盘已满/);
        assert.match(undo.text, /没有恢复任何文件/, 'the reply says exactly what happened');
        assert.deepEqual(snapshot(data2), ownBefore);
      });
    }

    // A restore of a three-file client with its disk full: no file may change, or Codex
    // would be left with settings of one state and a key of another.
    for (const c of fullDisk) {
      test(`a restore on a full disk (${c.name}) changes no file, keeps the record and says so`, async (t) => {
        const station = await fakeStation(t, { key: KEY, models: MODELS.map((m) => model(m)) });
        const { root, disk, why } = mountSmallDisk(t, c.options);
        if (why) return t.skip(why);
        const home = path.join(disk, 'home');
        writeTree(home, { '.codex/config.toml': 'model = "o3"\n' });
        const p = await startProgram(t, target, { home, data: path.join(root, 'data') });
        const w = await p.request('/api/apply', { method: 'POST', body: applyBody(station, 'codex') });
        assert.equal(w.json.codex.ok, true, w.text);
        const config = path.join(home, '.codex', 'config.toml');
        writeFileSync(config, readText(config) + '\n# 我的改动\n');
        const before = snapshot(home);
        const state = readText(path.join(root, 'data', 'state.json'));
        exhaust(disk, c.inodes);

        for (const mode of ['before', 'after']) {
          const r = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode } });
          assert.equal(r.status, 500, r.text);
          assert.match(r.text, /磁盘已满/);
          assert.match(r.text, /没有恢复任何文件/);
          assert.deepEqual(snapshot(home), before, `${mode}: not a byte of Codex changed`);
          assert.equal(readText(path.join(root, 'data', 'state.json')), state);
        }
      });
    }

    test('a second start on the same data folder hands over to the first, and no record is lost', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: MODELS.map((m) => model(m)) });
      const home = tempDir(t, 'home');
      const data = path.join(home, 'data');
      writeTree(home, { '.claude/settings.json': CLAUDE, '.codex/config.toml': 'model = "o3"\n' });
      const first = await startProgram(t, target, { home, data });
      const env = { ORVEL_ONBOARD_HOME: target.path(home), ORVEL_ONBOARD_DATA: target.path(data) };
      const written = {};
      for (let round = 0; round < 4; round++) {
        const second = await runToEnd(target, ['-serve', '-no-browser'], { env });
        assert.equal(second.code, 0, second.stderr);
        assert.match(second.stdout, new RegExp(`界面地址： ${first.address.replace(/[/.?]/g, '\\$&')}\n`));
        assert.match(second.stdout, /已有 orvel-onboard 在运行/);
        // Writes through the address the second start gave, alternating clients.
        const id = round % 2 ? 'codex' : 'claude-code';
        const r = await first.request('/api/apply', { method: 'POST', body: applyBody(station, id) });
        assert.equal(r.json[id].ok, true, r.text);
        written[id] = r.json[id].backup;
      }
      const state = JSON.parse(readText(path.join(data, 'state.json')));
      for (const [id, backup] of Object.entries(written)) assert.equal(state[id].backup, backup, id);

      // The holder ends without a word: its lock goes with it and the next start takes over.
      await killHard(first);
      const next = await startProgram(t, target, { home, data });
      assert.notEqual(next.url, first.url);
      assert.equal((await next.request('/api/ping')).status, 204);
      const third = await runToEnd(target, ['-serve', '-no-browser'], { env });
      assert.match(third.stdout, new RegExp(`界面地址： ${next.address.replace(/[/.?]/g, '\\$&')}\n`));
    });

    test('slow bodies and a reconnect flood do not keep the page waiting (benchmark)', async (t) => {
      const p = await startProgram(t, target);
      const port = portOf(p);
      const quiet = [];
      for (let i = 0; i < 5; i++) {
        const s = await pageTime(p);
        assert.ok(s.ok);
        quiet.push(s.ms);
      }

      // 130 requests whose body comes a byte every two seconds.
      const slow = [];
      t.after(() => slow.forEach((s) => s.destroy()));
      const header = `POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nCookie: ${p.cookie}\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{`;
      for (let i = 0; i < 130; i++) slow.push(await openConnection(port, header));
      const drip = setInterval(() => slow.forEach((s) => !s.destroyed && s.write(' ')), 2000);
      t.after(() => clearInterval(drip));
      const closed = slow.map((s) => new Promise((resolve) => s.on('close', resolve)));
      const slowTimes = [];
      for (let i = 0; i < 5; i++) {
        const s = await pageTime(p);
        assert.ok(s.ok, `the page answers beside 130 slow bodies: ${s.error}`);
        slowTimes.push(s.ms);
      }
      // One deadline for the whole request: every slow body ends, none is read forever.
      const ended = await Promise.race([
        Promise.all(closed).then(() => true),
        new Promise((resolve) => setTimeout(() => resolve(false), 40000)),
      ]);
      clearInterval(drip);
      assert.equal(ended, true, 'every slow body was cut off');

      // 1,000 connections that send nothing, each reopened as soon as it closes.
      let stop = false;
      let opened = 0;
      const flood = new Set();
      const keepOne = async () => {
        for (let n = 0; n < 200 && !stop; n++) {
          const s = await openConnection(port);
          opened++;
          flood.add(s);
          await new Promise((resolve) => s.on('close', resolve));
          flood.delete(s);
        }
      };
      const workers = Array.from({ length: 1000 }, keepOne);
      t.after(() => {
        stop = true;
        flood.forEach((s) => s.destroy());
      });
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const floodTimes = [];
      let retried = 0;
      for (let i = 0; i < 5; i++) {
        const s = await pageTime(p);
        assert.ok(s.ok, `the page answers beside 1,000 reconnecting connections: ${s.error}`);
        floodTimes.push(s.ms);
        retried += s.retries;
      }
      stop = true;
      flood.forEach((s) => s.destroy());
      await Promise.all(workers);
      assert.equal((await p.request('/api/ping')).status, 204);
      console.log(
        `[bench ${target.name}] page answer, median ms: quiet ${median(quiet).toFixed(1)}, ` +
          `130 slow bodies ${median(slowTimes).toFixed(1)}, 1000-connection reconnect flood ` +
          `${median(floodTimes).toFixed(1)} (${opened} connections opened, ${retried} page requests asked again)`,
      );
    });

    test('previews and writes at once run one at a time, each whole (memory printed)', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: MODELS.map((m) => model(m)) });
      const home = tempDir(t, 'home');
      // A settings file of about 1 MB, so that every preview holds real weight.
      const big = { env: { ANTHROPIC_AUTH_TOKEN: 'sk-old' }, theme: 'dark', notes: {} };
      for (let i = 0; i < 12000; i++) big.notes[`note${i}`] = `line ${i} `.repeat(8);
      writeTree(home, { '.claude/settings.json': JSON.stringify(big, null, 2) + '\n' });
      const p = await startProgram(t, target, { home });
      assert.deepEqual((await p.request('/api/queue')).json, { running: 0, waiting: 0 });
      const before = residentKiB(p, target);
      const started = Date.now();
      let mostWaiting = 0;
      let polling = true;
      const poll = (async () => {
        for (let i = 0; i < 2000 && polling; i++) {
          const q = await p.request('/api/queue');
          mostWaiting = Math.max(mostWaiting, q.json.waiting);
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      })();
      const jobs = Array.from({ length: 8 }, (_, i) =>
        p.request(i === 7 ? '/api/apply' : '/api/preview', { method: 'POST', body: applyBody(station) }),
      );
      const replies = await Promise.all(jobs);
      polling = false;
      await poll;
      const after = residentKiB(p, target);
      for (const r of replies) assert.equal(r.status, 200, r.text);
      for (const r of replies.slice(0, 7)) assert.equal(r.json['claude-code'].ok, true, r.text);
      assert.equal(replies[7].json['claude-code'].ok, true, replies[7].text);
      assert.ok(mostWaiting >= 1, 'the queue was seen holding jobs');
      assert.deepEqual((await p.request('/api/queue')).json, { running: 0, waiting: 0 });
      console.log(
        `[bench ${target.name}] 8 jobs of a 1 MB file at once: ${Date.now() - started} ms, ` +
          `most waiting ${mostWaiting}, resident ${before} KiB before, ${after} KiB after`,
      );
    });

    test('a backup whose copy is named as a device is refused, and nothing is restored', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: MODELS.map((m) => model(m)) });
      const home = tempDir(t, 'home');
      const data = path.join(home, 'data');
      const config = path.join(home, '.codex', 'config.toml');
      writeTree(home, { '.codex/config.toml': 'model = "o3"\n' });
      const p = await startProgram(t, target, { home, data });
      const r = await p.request('/api/apply', { method: 'POST', body: applyBody(station, 'codex') });
      assert.equal(r.json.codex.ok, true, r.text);
      const written = readText(config);
      const metaPath = path.join(data, 'backups', 'codex', r.json.codex.backup, 'meta.json');
      const meta = JSON.parse(readText(metaPath));
      const at = meta.files.findIndex((f) => f.path.endsWith('config.toml'));
      for (const name of ['NUL', 'nul.toml', 'AUX', 'COM1', 'lpt¹.toml', 'Con .toml']) {
        for (const mode of ['before', 'after']) {
          const edited = structuredClone(meta);
          edited.files[at][mode === 'before' ? 'name' : 'after'] = name;
          writeFileSync(metaPath, JSON.stringify(edited, null, 2));
          const res = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode } });
          assert.equal(res.status, 500, `${name} ${mode}: ${res.text}`);
          assert.match(res.text, /副本名称无效/);
          assert.equal(readText(config), written, `${name} ${mode}`);
        }
      }
      // A backup folder named as a device finds nothing either.
      writeFileSync(metaPath, JSON.stringify(meta, null, 2));
      renameSync(path.dirname(metaPath), path.join(path.dirname(metaPath), '..', 'AUX'));
      const res = await p.request('/api/restore', { method: 'POST', body: { id: 'codex', mode: 'before' } });
      assert.equal(res.status, 500, res.text);
      assert.match(res.text, /备份标识无效/);
      assert.equal(readText(config), written);
      assert.equal((await p.request('/api/ping')).status, 204);
    });

    test('a second Host, Origin or Sec-Fetch-Site is refused with 400', async (t) => {
      const p = await startProgram(t, target);
      const port = portOf(p);
      const own = `127.0.0.1:${port}`;
      const cases = [
        [`Host: ${own}`, `Host: ${own}`],
        [`Host: ${own}`, 'Host: evil.example'],
        [`Host: ${own}`, `Origin: http://${own}`, 'Origin: http://evil.example'],
        [`Host: ${own}`, 'Sec-Fetch-Site: same-origin', 'sec-fetch-site: cross-site'],
        // A second copy that is empty is a second copy all the same.
        [`Host: ${own}`, 'Host:'],
        ['Host: ', `Host: ${own}`],
        [`Host: ${own}`, `Origin: http://${own}`, 'Origin:  '],
        [`Host: ${own}`, 'Sec-Fetch-Site: same-origin', 'Sec-Fetch-Site:'],
      ];
      for (const headers of cases) {
        const got = await raw(port, `GET /api/scan HTTP/1.1\r\n${headers.join('\r\n')}\r\nCookie: ${p.cookie}\r\nConnection: close\r\n\r\n`);
        assert.match(got, /^HTTP\/1\.1 400 /, headers.join(' | '));
        assert.match(got, /拒绝访问：请求头 \S+ 重复/);
        assert.equal(got.includes('"id"'), false, 'no scan was answered');
      }
      const single = await raw(port, `GET /api/ping HTTP/1.1\r\nHost: ${own}\r\nCookie: ${p.cookie}\r\nConnection: close\r\n\r\n`);
      assert.match(single, /^HTTP\/1\.1 204 /);
    });
  });
}
