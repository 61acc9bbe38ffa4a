// Who may talk to the program: only this account's page, which got the secret of this
// start from the printed address. Another account of the machine, with the right Host,
// gets 403 and nothing else on every route; the hand-over of a second start goes only
// to the program that can show its nonce; a lock that cannot be taken stops the start.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, logLine } from './browser.mjs';
import { fakeStation, model, readText, root, runToEnd, startProgram, targets, tempDir, writeTree, snapshot } from './harness.mjs';

const KEY = 'sk-e2e-access-41d7';
const NO_ACCESS = '拒绝访问：请用 orvel-onboard 给出的地址打开本页\n';

// Every path the router serves, read from its sources, so that a new route is tried too.
function routes() {
  const found = new Set(['/']);
  for (const dir of ['src/api', 'src/app']) {
    for (const name of readdirSync(path.join(root, dir))) {
      if (!name.endsWith('.cpp')) continue;
      const text = readFileSync(path.join(root, dir, name), 'utf8');
      for (const m of text.matchAll(/\.handle\("(\/[^"]*)"/g)) found.add(m[1]);
    }
  }
  return [...found];
}

// Run as `nobody`: every request of `cases` with the program's own Host, and a read of
// the instance record; prints what came back as JSON.
const otherAccount = `
const http = require('node:http');
const fs = require('node:fs');
const [port, record, casesText] = process.argv.slice(1);
const one = (c) => new Promise((resolve) => {
  const body = c.method === 'GET' ? undefined : '{"base":"http://127.0.0.1:1","key":"sk-x","items":[{"id":"codex"}],"text":"x","action":"close","id":"codex","mode":"before"}';
  const headers = { Host: '127.0.0.1:' + port, ...(c.cookie ? { Cookie: c.cookie } : {}), ...(body ? { 'Content-Type': 'application/json' } : {}) };
  const req = http.request({ host: '127.0.0.1', port, path: c.path, method: c.method, headers, agent: false, timeout: 30000 }, (res) => {
    let text = '';
    res.setEncoding('utf8');
    res.on('data', (d) => (text += d));
    res.on('end', () => resolve({ ...c, status: res.statusCode, text, setCookie: res.headers['set-cookie'] ?? null }));
  });
  req.on('timeout', () => req.destroy(new Error('timeout')));
  req.on('error', (e) => resolve({ ...c, status: 0, text: e.message }));
  req.end(body);
});
(async () => {
  const out = { uid: process.getuid(), replies: [] };
  try { fs.readFileSync(record); out.record = 'read'; } catch (e) { out.record = e.code; }
  for (const c of JSON.parse(casesText)) out.replies.push(await one(c));
  process.stdout.write(JSON.stringify(out));
})();
`;

function asNobody(args) {
  return new Promise((resolve, reject) => {
    execFile(
      'setpriv',
      ['--reuid=nobody', '--regid=nogroup', '--clear-groups', process.execPath, '-e', otherAccount, ...args],
      { timeout: 300000, maxBuffer: 64 << 20 },
      (err, stdout, stderr) => (err ? reject(new Error(`${err.message} ${stderr}`)) : resolve(JSON.parse(stdout))),
    );
  });
}

const canSwitchUser = process.getuid?.() === 0 && existsSync('/usr/bin/setpriv');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

for (const target of targets()) {
  describe(`access (${target.name})`, () => {
    test('another account, with the right Host, gets 403 on every route and "/", and nothing is written', {
      skip: canSwitchUser ? false : 'needs root and setpriv to run a request as another account',
    }, async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5')] });
      const home = tempDir(t, 'access-home');
      const data = path.join(home, 'data');
      writeTree(home, { '.codex/config.toml': 'model = "o3"\n', '.claude/settings.json': '{"theme": "dark"}\n' });
      // A secret of an earlier start on this data folder.
      const earlier = await startProgram(t, target, { home, data });
      await earlier.stop();
      const p = await startProgram(t, target, { home, data });
      const port = new URL(p.url).port;
      assert.notEqual(p.secret, earlier.secret);
      // Something of the user's to take: a write with its backup and record.
      const write = await p.request('/api/apply', {
        method: 'POST',
        body: { base: station.base, key: KEY, models: ['gpt-5'], items: [{ id: 'codex', model: 'gpt-5' }] },
      });
      assert.equal(write.json.codex.ok, true, write.text);
      assert.equal((await p.request('/api/scan')).status, 200, 'the page itself is served');
      // Only the files' own permissions keep the other account out, not the folders'.
      for (const d of [home, data]) chmodSync(d, 0o755);
      const before = snapshot(home);
      station.requests.length = 0;

      const name = `orvel-onboard-${port}`;
      const cookies = [
        ['no secret', ''],
        ['a wrong secret', `${name}=${'0'.repeat(64)}`],
        ['the secret of an earlier start', `${name}=${earlier.secret}`],
        ['an earlier start\'s cookie', earlier.cookie],
      ];
      const cases = [];
      for (const route of [...routes(), '/nothing', '/index.html'])
        for (const method of ['GET', 'POST'])
          for (const [why, cookie] of cookies) cases.push({ why, path: route, method, cookie });
      // The printed address's form with a secret that is not this start's.
      for (const secret of ['', '0'.repeat(64), earlier.secret])
        cases.push({ why: 'an address with another secret', path: `/?token=${secret}`, method: 'GET', cookie: '' });
      const got = await asNobody([port, path.join(data, 'instance.json'), JSON.stringify(cases)]);
      assert.equal(got.uid, 65534);
      assert.equal(got.record, 'EACCES', 'the record with the secret is readable by this account alone');
      assert.equal(got.replies.length, cases.length);
      for (const r of got.replies) {
        const label = `${r.method} ${r.path} with ${r.why}`;
        assert.equal(r.status, 403, `${label}: ${r.text}`);
        assert.equal(r.text, NO_ACCESS, label);
        assert.equal(r.setCookie, null, label);
      }
      assert.ok(got.replies.some((r) => r.path === '/api/apply'), 'the routes were read from the sources');
      assert.deepEqual(snapshot(home), before, 'nothing of the user was written');
      assert.equal(station.requests.length, 0, 'nothing was fetched for the other account');
      assert.equal((await p.request('/api/scan')).status, 200, 'the page still works');
    });

    test('the printed address gives the page its cookie and leaves the address bar; reload and API work', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5')] });
      const p = await startProgram(t, target);
      const { stdout, stderr } = p.output();
      assert.equal(stdout.split(p.secret).length - 1, 1, 'the secret is printed once, in the address');
      assert.equal(stderr.includes(p.secret), false);

      const page = await browser.context.newPage();
      t.after(() => page.close());
      const api = [];
      page.on('response', (r) => {
        const u = new URL(r.url());
        if (u.pathname.startsWith('/api/')) api.push([u.pathname, r.status()]);
      });
      await page.goto(p.address);
      assert.equal(page.url(), p.url, 'the address bar no longer shows the secret');
      await logLine(page, '就绪。');
      const [cookie] = (await browser.context.cookies(p.url)).filter((c) => c.name === `orvel-onboard-${new URL(p.url).port}`);
      assert.ok(cookie, 'the page keeps the secret as its cookie');
      assert.equal(cookie.value, p.secret);
      assert.equal(cookie.httpOnly, true);
      assert.equal(cookie.sameSite, 'Strict');
      assert.equal(await page.evaluate(() => document.cookie), '', 'the page script cannot read it');
      await page.reload();
      assert.equal(page.url(), p.url);
      await logLine(page, '就绪。');
      // The page's own requests, a verification among them, all pass.
      await page.fill('#base', station.base);
      await page.fill('#key', KEY);
      await page.click('#verify');
      await logLine(page, '密钥验证通过，模型 1 个（写入时全量导入）');
      assert.ok(api.length >= 4, JSON.stringify(api));
      assert.deepEqual(api.filter(([, status]) => status === 403), []);
      // No reply carries the secret.
      for (const route of routes().filter((r) => r !== '/api/win/action')) {
        const r = await p.request(route);
        assert.equal(r.text.includes(p.secret), false, route);
      }
    });

    test('a second start hands over only to a program that shows the recorded nonce', async (t) => {
      const home = tempDir(t, 'access-home');
      const data = path.join(home, 'data');
      const first = await startProgram(t, target, { home, data });
      const record = JSON.parse(readText(path.join(data, 'instance.json')));
      assert.equal(record.url, first.url);
      assert.equal(record.secret, first.secret);
      // Another server now answers at the recorded address as the recorded process would,
      // but it cannot know the nonce.
      const seen = [];
      const impostor = http.createServer((req, res) => {
        seen.push(req.url);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ pid: record.pid, nonce: 'f'.repeat(64) }));
      });
      await new Promise((resolve) => impostor.listen(0, '127.0.0.1', resolve));
      t.after(() => impostor.close());
      const impostorUrl = `http://127.0.0.1:${impostor.address().port}/`;
      writeFileSync(path.join(data, 'instance.json'), JSON.stringify({ ...record, url: impostorUrl }));
      const env = { ORVEL_ONBOARD_HOME: target.path(home), ORVEL_ONBOARD_DATA: target.path(data) };
      const second = await runToEnd(target, ['-serve', '-no-browser'], { env, timeoutMs: 90000 });
      assert.ok(seen.length > 0, 'the impostor was asked');
      assert.equal(second.code, 1, second.stdout + second.stderr);
      assert.equal(second.stdout.includes(impostorUrl), false, second.stdout);
      assert.match(second.stderr, /没有应答/);
      // With the true record back, the hand-over goes to the first program.
      writeFileSync(path.join(data, 'instance.json'), JSON.stringify(record));
      const third = await runToEnd(target, ['-serve', '-no-browser'], { env, timeoutMs: 90000 });
      assert.equal(third.code, 0, third.stderr);
      assert.ok(third.stdout.includes(`界面地址： ${first.address}\n`), third.stdout);
    });

    test('an instance.lock that is a folder stops the start with a message', async (t) => {
      const home = tempDir(t, 'access-home');
      const data = path.join(home, 'data');
      mkdirSync(path.join(data, 'instance.lock'), { recursive: true });
      const env = { ORVEL_ONBOARD_HOME: target.path(home), ORVEL_ONBOARD_DATA: target.path(data) };
      const r = await runToEnd(target, ['-serve', '-no-browser'], { env, timeoutMs: 60000 });
      assert.equal(r.code, 1);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /^起服务失败： 无法锁定数据目录 .*本次不启动\n$/);
    });
  });
}
