// The program's start, its switches and the router, against the real builds.
import assert from 'node:assert/strict';
import net from 'node:net';
import { describe, test } from 'node:test';

import { readFileSync } from 'node:fs';
import path from 'node:path';

import { root, runToEnd, startProgram, targets } from './harness.mjs';

test('the Windows executable carries its manifest and version record', () => {
  const exe = readFileSync(path.join(root, 'build', 'win', 'orvel-onboard.exe'));
  const utf16 = (s) => Buffer.from(s, 'utf16le');
  // GUI subsystem (2) in the optional header, so no console window of its own.
  const pe = exe.readUInt32LE(0x3c);
  assert.equal(exe.readUInt16LE(pe + 24 + 68), 2);
  for (const text of [
    'Orvel 接入助手',
    'Orvel 接入助手 - 中转站客户端配置工具',
    'OrvelOnboard',
    'orvel-onboard.exe',
    '本机离线运行，不联网、不上传任何数据。',
    '1.0.5.0',
    '080404B0',
  ])
    assert.ok(exe.includes(utf16(text)), text);
  for (const text of ['name="orvel-onboard" version="1.0.0.0" processorArchitecture="amd64"', 'true/pm', 'asInvoker', 'Microsoft.Windows.Common-Controls'])
    assert.ok(exe.includes(Buffer.from(text)), text);
});

for (const target of targets()) {
  describe(`spine (${target.name})`, () => {
    test('web mode prints its three lines and answers on the printed address', async (t) => {
      const p = await startProgram(t, target);
      const lines = p.output().stdout.split('\n');
      assert.equal(lines[0], 'orvel-onboard // 中转站接入导入器（网页模式）');
      // The address carries this start's secret, which the page turns into its cookie.
      assert.match(lines[1], /^界面地址： http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
      assert.equal(lines[1], `界面地址： ${p.address}`);
      assert.equal(lines[2], '保持本窗口开启；用完直接关窗口或 Ctrl+C 退出。');
      const page = await p.request('/');
      assert.equal(page.status, 200);
      assert.equal(page.headers.get('content-type'), 'text/html; charset=utf-8');
      assert.match(page.text, /<title>Orvel 接入导入器<\/title>/);
    });

    test('unknown paths are 404, heartbeats are 204 for any method', async (t) => {
      const p = await startProgram(t, target);
      for (const path of ['/nothing', '/api/scan/']) {
        const r = await p.request(path);
        assert.equal(r.status, 404, path);
        assert.equal(r.text, '404 page not found\n');
        assert.equal(r.headers.get('x-content-type-options'), 'nosniff');
      }
      for (const path of ['/api/ping', '/api/bye'])
        for (const method of ['GET', 'POST']) {
          const r = await p.request(path, { method, body: method === 'POST' ? 'anything' : undefined });
          assert.equal(r.status, 204, `${method} ${path}`);
          assert.equal(r.text, '');
        }
    });

    test('requests from other sites or host names are refused', async (t) => {
      const p = await startProgram(t, target);
      const port = new URL(p.url).port;
      const foreignOrigin = await p.request('/api/ping', { headers: { Origin: 'http://evil.example' } });
      assert.equal(foreignOrigin.status, 403);
      const ownOrigin = await p.request('/api/ping', { headers: { Origin: `http://127.0.0.1:${port}` } });
      assert.equal(ownOrigin.status, 204);
      // fetch() will not forge Host, so speak HTTP by hand.
      const raw = await new Promise((resolve, reject) => {
        const s = net.connect(Number(port), '127.0.0.1', () =>
          s.write(`GET /api/ping HTTP/1.1\r\nHost: rebound.example:${port}\r\nConnection: close\r\n\r\n`),
        );
        let got = '';
        s.on('data', (d) => (got += d));
        s.on('end', () => resolve(got));
        s.on('error', reject);
      });
      assert.match(raw, /^HTTP\/1\.1 403/);
    });

    test('a busy port gives only the failure line and status 1', async (t) => {
      const p = await startProgram(t, target);
      const port = new URL(p.url).port;
      const r = await runToEnd(target, ['-serve', '-no-browser', '-port', port]);
      assert.equal(r.code, 1);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /^起服务失败： .+\n$/);
    });

    test('a client that takes over 10 s to send its request headers is cut off', async (t) => {
      const p = await startProgram(t, target);
      const port = Number(new URL(p.url).port);
      const started = Date.now();
      const closed = await new Promise((resolve, reject) => {
        const s = net.connect(port, '127.0.0.1', () => s.write('GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n'));
        const limit = setTimeout(() => {
          s.destroy();
          resolve(false);
        }, 25000);
        s.on('close', () => {
          clearTimeout(limit);
          resolve(true);
        });
        s.on('error', () => {});
        s.resume();
      });
      assert.ok(closed, 'the server kept the half-sent request open');
      assert.ok(Date.now() - started >= 9000, 'closed before the 10 s allowance');
    });

    test('a malformed command line ends with status 2 and the switch list', async () => {
      const r = await runToEnd(target, ['-bogus']);
      assert.equal(r.code, 2);
      assert.match(r.stderr, /-bogus/);
      assert.match(r.stderr, /网页模式下不自动打开浏览器/);
      const help = await runToEnd(target, ['-h']);
      assert.equal(help.code, 0);
      assert.match(help.stderr, /-port int/);
    });
  });
}
