// The local server as an attacker meets it: a foreign web page, a hostile station, a
// slow or oversized client. Each case is tried against the real builds.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, residentKiB, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const KEY = 'sk-e2e-attack-7c1d';
const FOREIGN = '拒绝访问：不接受来自其他网页的请求\n';
const CONTROL = '地址或密钥含有控制字符（如换行），请检查后重新粘贴\n';
const TOO_LARGE = '请求体过大：超过 16 MiB 上限\n';

const models = (base, key) => `/api/models?${new URLSearchParams({ base, key })}`;
const portOf = (p) => Number(new URL(p.url).port);

// `depth` arrays inside each other.
const deep = (depth) => '['.repeat(depth) + ']'.repeat(depth);

// One request spoken by hand; resolves with everything the server sent until it closed.
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    let got = '';
    const limit = setTimeout(() => {
      s.destroy();
      reject(new Error(`no end of reply to ${JSON.stringify(text.slice(0, 40))}: ${got}`));
    }, 30000);
    s.on('data', (d) => (got += d));
    s.on('close', () => {
      clearTimeout(limit);
      resolve(got);
    });
    s.on('error', () => {});
  });
}

// A POST whose body is `total` bytes sent in 1 MiB pieces for as long as the server
// reads them; resolves with the reply (the rest of the body is dropped once it came).
function bigPost(port, urlPath, headers, total) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method: 'POST', headers, agent: false });
    const piece = Buffer.alloc(1 << 20, 'a');
    let sent = 0;
    let answered = false;
    const limit = setTimeout(() => {
      req.destroy();
      reject(new Error('no reply to the large body'));
    }, 60000);
    const pump = () => {
      while (!answered && sent < total) {
        sent += piece.length;
        if (!req.write(piece)) return req.once('drain', pump);
      }
      if (!answered) req.end();
    };
    req.on('continue', pump);
    req.on('response', (res) => {
      answered = true;
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => {
        clearTimeout(limit);
        req.destroy();
        resolve({ status: res.statusCode, text, sent });
      });
    });
    req.on('error', (e) => {
      if (!answered) {
        clearTimeout(limit);
        reject(e);
      }
    });
    if (!/100-continue/i.test(headers.Expect ?? '')) pump();
  });
}

for (const target of targets()) {
  describe(`attacks (${target.name})`, () => {
    test('a cross-site request is refused before anything is fetched', async (t) => {
      const station = await fakeStation(t, { key: KEY });
      const p = await startProgram(t, target);
      // What an <img> or a no-cors fetch of a foreign page sends: no Origin at all.
      const r = await p.request(models(station.base, KEY), { headers: { 'Sec-Fetch-Site': 'cross-site' } });
      assert.equal(r.status, 403);
      assert.equal(r.text, FOREIGN);
      const sameSite = await p.request('/api/scan', { headers: { 'Sec-Fetch-Site': 'same-site' } });
      assert.equal(sameSite.status, 403);
      assert.equal(station.requests.length, 0);
      // The page's own requests and tools that send no such header still pass.
      for (const site of ['same-origin', 'none', undefined]) {
        const own = await p.request(models(station.base, KEY), { headers: site ? { 'Sec-Fetch-Site': site } : {} });
        assert.equal(own.status, 200, `${site}: ${own.text}`);
      }
    });

    test('a key or address with a line break is refused and nothing reaches the station', async (t) => {
      const station = await fakeStation(t, { key: KEY });
      const p = await startProgram(t, target);
      const injected = `${KEY}\r\nX-Injected: yes`;
      const cases = [
        () => p.request(models(station.base, injected)),
        () => p.request(models(`${station.base}/\r\nX-Injected: yes`, KEY)),
        () => p.request(models(station.base, `${KEY}\0`)),
        () =>
          p.request('/api/apply', {
            method: 'POST',
            body: { base: station.base, key: injected, models: ['gpt-4o'], items: [{ id: 'codex', model: 'gpt-4o' }] },
          }),
      ];
      for (const [i, send] of cases.entries()) {
        const r = await send();
        assert.equal(r.status, 400, `case ${i}: ${r.text}`);
        assert.equal(r.text, CONTROL);
      }
      assert.equal(station.requests.length, 0);
      assert.ok(!station.requests.some((q) => 'x-injected' in q.headers));
    });

    test('20,000 levels of JSON from the station or in a body: an error, and the server keeps answering', async (t) => {
      const station = await fakeStation(t, { key: KEY });
      const p = await startProgram(t, target);
      station.reply = (req, res) => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(`{"data":[{"id":"v","type":"video","video_specs":${deep(20000)}}]}`);
      };
      // More than the eight workers the server used to have.
      for (let i = 0; i < 10; i++) {
        const r = await p.request(models(station.base, KEY));
        assert.equal(r.status, 502);
        assert.equal(r.text, '模型清单解析失败：嵌套超过 256 层\n');
        assert.equal((await p.request('/api/ping')).status, 204);
      }
      station.reply = null;
      const body = `{"base":"${station.base}","key":"${KEY}","models":["gpt-4o"],"items":[{"id":"codex","model":"gpt-4o"}],` +
        `"catalog":[{"id":"gpt-4o","video_specs":${deep(20000)}}]}`;
      for (let i = 0; i < 10; i++) {
        const r = await p.request('/api/apply', { method: 'POST', body });
        assert.equal(r.status, 400);
        assert.equal(r.text, '请求体不是合法 JSON\n');
      }
      assert.equal((await p.request('/api/ping')).status, 204);
    });

    test('a 100 MB foreign POST is refused without being read', async (t) => {
      const p = await startProgram(t, target);
      const port = portOf(p);
      assert.equal((await p.request('/api/ping')).status, 204);
      const before = residentKiB(p, target);
      const r = await bigPost(
        port,
        '/api/apply',
        { Origin: 'http://evil.example', 'Content-Type': 'text/plain', 'Content-Length': String(100 << 20) },
        100 << 20,
      );
      assert.equal(r.status, 403);
      assert.equal(r.text, FOREIGN);
      assert.ok(r.sent < 100 << 20, 'the server answered before the body was sent');
      const grown = residentKiB(p, target) - before;
      assert.ok(grown < 64 * 1024, `resident size grew by ${grown} KiB`);
      assert.equal((await p.request('/api/ping')).status, 204);
    });

    test('bodies over 16 MiB get 413; the page is still answered', async (t) => {
      const p = await startProgram(t, target);
      const port = portOf(p);
      const huge = String(100 << 20);
      const cases = [
        { headers: { 'Content-Type': 'application/json', 'Content-Length': huge } },
        { headers: { 'Content-Type': 'application/json', 'Transfer-Encoding': 'chunked' } },
        // A client that asks first is answered before it sends anything.
        { headers: { 'Content-Type': 'application/json', 'Content-Length': huge, Expect: '100-continue' } },
        // Refused as foreign before the size is even looked at.
        { headers: { Origin: 'http://evil.example', 'Content-Length': huge, Expect: '100-continue' }, status: 403 },
      ];
      for (const c of cases) {
        const r = await bigPost(port, '/api/settings', { Cookie: p.cookie, ...c.headers }, 100 << 20);
        assert.equal(r.status, c.status ?? 413, JSON.stringify(c.headers));
        assert.equal(r.text, c.status ? FOREIGN : TOO_LARGE);
        assert.equal((await p.request('/api/ping')).status, 204);
      }
    });

    test('eight trickling connections are closed after 10 s while the page stays answered', async (t) => {
      const p = await startProgram(t, target);
      const port = portOf(p);
      const header = `GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nCookie: ${p.cookie}\r\nX-Slow: ${'x'.repeat(40)}\r\n\r\n`;
      const started = Date.now();
      const closings = [];
      const sockets = [];
      for (let i = 0; i < 8; i++) {
        closings.push(
          new Promise((resolve) => {
            const s = net.connect(port, '127.0.0.1');
            sockets.push(s);
            let at = 0;
            // One byte every 2 s: each read is quick, the header never ends in time.
            const drip = setInterval(() => at < header.length && s.write(header[at++]), 2000);
            s.on('connect', () => s.write(header[at++]));
            s.on('error', () => {});
            s.on('close', () => {
              clearInterval(drip);
              resolve(Date.now() - started);
            });
            s.resume();
            setTimeout(() => s.destroy(), 40000).unref();
          }),
        );
      }
      let closedEarly = false;
      Promise.race(closings).then(() => (closedEarly = true));
      await new Promise((r) => setTimeout(r, 1500));
      const page = await p.request('/');
      const ping = await p.request('/api/ping');
      assert.equal(page.status, 200);
      assert.equal(ping.status, 204);
      assert.equal(closedEarly, false, 'the page was answered while the slow connections were still open');
      const ends = await Promise.all(closings);
      for (const ms of ends) {
        assert.ok(ms >= 9000, `closed after ${ms} ms, before the 10 s allowance`);
        assert.ok(ms < 35000, `closed only after ${ms} ms`);
      }
    });

    test('eight requests held by a station that never answers do not hold up the page', async (t) => {
      const station = await fakeStation(t, { key: KEY });
      const p = await startProgram(t, target);
      station.reply = () => {};
      let settled = 0;
      const slow = [];
      for (let i = 0; i < 8; i++) slow.push(p.request(models(station.base, KEY)).finally(() => settled++));
      while (station.requests.length < 8) await new Promise((r) => setTimeout(r, 100));
      for (const path of ['/api/ping', '/', '/api/scan']) {
        const r = await p.request(path);
        assert.ok(r.status === 200 || r.status === 204, `${path}: ${r.status}`);
      }
      assert.equal(settled, 0, 'the page was answered while every slow fetch was still waiting');
      await station.close();
      for (const r of await Promise.all(slow)) assert.equal(r.status, 502);
    });

    test('smaller holes', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5')] });
      const home = tempDir(t, 'attack-home');
      writeTree(home, {
        '.codex/config.toml': 'model = "o3"\n',
        // The line break inside the string is the fault; the parser would quote the string.
        '.codex/auth.json': '{\n  "OPENAI_API_KEY": "sk-old-5e6f7a8b\n"\n}\n',
        '.claude/settings.json': `{"env": ${deep(8000)}}`,
      });
      const p = await startProgram(t, target, { home });
      const port = portOf(p);
      const rows = [
        {
          name: 'unusual methods on the heartbeats get 204',
          run: async () => {
            for (const path of ['/api/ping', '/api/bye'])
              for (const method of ['PROPFIND', 'MKCOL', 'PUT', 'DELETE', 'OPTIONS', 'HEAD']) {
                const r = await p.request(path, { method });
                assert.equal(r.status, 204, `${method} ${path}`);
              }
          },
        },
        {
          name: 'a method the server has never heard of reaches its handler',
          run: async () => {
            const reply = await raw(port, `BREW /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nCookie: ${p.cookie}\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc`);
            assert.match(reply, /^HTTP\/1\.1 204/);
          },
        },
        {
          name: 'form fields of a POST body are not query parameters',
          run: async () => {
            const r = await p.request('/api/models', {
              method: 'POST',
              body: new URLSearchParams({ base: station.base, key: KEY }).toString(),
              headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            });
            assert.equal(r.status, 400);
            assert.equal(r.text, '缺 base 或 key\n');
            assert.equal(station.requests.length, 0);
          },
        },
        {
          name: 'a refused request body cannot smuggle a second request',
          run: async () => {
            const inner = `GET /api/models?base=${encodeURIComponent(station.base)}&key=${KEY} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nCookie: ${p.cookie}\r\n\r\n`;
            const reply = await raw(
              port,
              `POST /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nCookie: ${p.cookie}\r\nOrigin: http://evil.example\r\nContent-Type: text/plain\r\n` +
                `Content-Length: ${inner.length}\r\n\r\n${inner}`,
            );
            assert.match(reply, /^HTTP\/1\.1 403/);
            assert.equal(reply.match(/HTTP\/1\.1 /g).length, 1, reply);
            assert.equal(station.requests.length, 0);
          },
        },
        {
          name: 'a damaged auth.json is reported by line and column, never by its text',
          run: async () => {
            const r = await p.request('/api/apply', {
              method: 'POST',
              body: { base: station.base, key: KEY, models: ['gpt-5'], items: [{ id: 'codex', model: 'gpt-5' }] },
            });
            assert.equal(r.status, 200, r.text);
            // In Chinese throughout: the place, no English of the parser's.
            assert.match(r.json.codex.error, /^Codex auth\.json 不是合法 JSON：第 \d+ 行(第 \d+ 列)?：/);
            assert.doesNotMatch(r.json.codex.error.replace(/^Codex auth\.json 不是合法 JSON：/, ''), /[A-Za-z]{3,}/);
            assert.ok(!r.json.codex.error.includes('sk-old'), r.json.codex.error);
          },
        },
        {
          name: 'a settings.json nested 8,000 levels deep gives a clear error',
          run: async () => {
            const r = await p.request('/api/apply', {
              method: 'POST',
              body: { base: station.base, key: KEY, models: ['gpt-5'], items: [{ id: 'claude-code', model: 'gpt-5' }] },
            });
            assert.equal(r.status, 200, r.text);
            assert.equal(r.json['claude-code'].error, 'Claude Code settings.json 不是合法 JSON：嵌套超过 256 层');
            assert.equal(readText(path.join(home, '.claude/settings.json')), `{"env": ${deep(8000)}}`);
          },
        },
      ];
      for (const row of rows) {
        station.requests.length = 0;
        await t.test(row.name, row.run);
      }
      assert.equal((await p.request('/api/ping')).status, 204);
    });
  });
}
