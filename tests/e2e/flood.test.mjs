// The page loads while 1,000 local connections are held open against the program: half
// of them send nothing, half send a request header a byte at a time, and each one that
// the program closes is opened again at once. Every page load (the page itself and the
// API calls it makes when it opens) must be answered; the figures are printed.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import net from 'node:net';
import { describe, test } from 'node:test';

import { startProgram, targets } from './harness.mjs';

const FLOOD = 1000;
const LOADS = 20;
// Under Wine every socket call goes through the Wine server, which accepts the flood's
// connections slowly enough that one load takes most of a minute: the Windows build is
// flooded only when ORVEL_E2E_FLOOD_WINE is set, with fewer loads.
const WINE_LOADS = 4;

// The page loads, asked from a process of their own (this test's event loop is busy
// with the flood and would send them late). One load: GET / and then, together, the
// calls the page makes when it opens; each request on a new connection, never asked
// twice. A request counts as answered when its full reply arrives within 180 seconds.
const loader = `
const http = require('node:http');
const [url, cookie, count] = [process.argv[1], process.argv[2], Number(process.argv[3])];
const get = (path, isPage) => new Promise((resolve) => {
  const req = http.get(new URL(path, url), { agent: false, timeout: 180000, headers: { Cookie: cookie } }, (res) => {
    let text = '';
    res.setEncoding('utf8');
    res.on('data', (d) => (text += d));
    res.on('end', () => resolve(res.statusCode === 200 && (!isPage || text.includes('<html')) ? '' :
      path + ': ' + res.statusCode + ' ' + text.slice(0, 80)));
    res.on('error', (e) => resolve(path + ': ' + e.message));
  });
  req.on('timeout', () => req.destroy(new Error('no answer within 180 s')));
  req.on('error', (e) => resolve(path + ': ' + e.message));
});
(async () => {
  const loads = [];
  for (let i = 0; i < count; i++) {
    const start = process.hrtime.bigint();
    const errors = [await get('/', true)];
    errors.push(...(await Promise.all(['/api/win/mode', '/api/settings', '/api/scan'].map((p) => get(p)))));
    loads.push({ errors: errors.filter(Boolean), ms: Number(process.hrtime.bigint() - start) / 1e6 });
  }
  process.stdout.write(JSON.stringify(loads));
})();
`;
function pageLoads(p, count) {
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', loader, p.url, p.cookie, String(count)], { timeout: 30 * 60000 }, (err, stdout) => {
      try {
        resolve(JSON.parse(stdout));
      } catch {
        reject(err ?? new Error(`no figures from the loads: ${stdout}`));
      }
    });
  });
}

// Keeps `count` connections open, each opened again when the program closes it: a
// silent one sends nothing; a slow one sends the start of a request header and then a
// byte a second. Returns how many were opened and a stop function.
function flood(port, count) {
  let stopped = false;
  const open = new Set();
  const stats = { opened: 0 };
  const partial = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUser-Agent: slow`;
  const drip = setInterval(() => {
    for (const s of open) if (s.slow && !s.destroyed) s.write('x');
  }, 1000);
  const keep = async (slow) => {
    while (!stopped) {
      await new Promise((resolve) => {
        const s = net.connect(port, '127.0.0.1', () => {
          stats.opened++;
          if (slow) s.write(partial);
        });
        s.slow = slow;
        open.add(s);
        s.on('error', () => {});
        s.on('close', () => {
          open.delete(s);
          resolve();
        });
      });
      // A program that refuses at once is not hammered in a tight loop.
      if (!stopped) await new Promise((resolve) => setTimeout(resolve, 10));
    }
  };
  const workers = Array.from({ length: count }, (_, i) => keep(i % 2 === 1));
  return {
    stats,
    held: () => open.size,
    stop: async () => {
      stopped = true;
      clearInterval(drip);
      open.forEach((s) => s.destroy());
      await Promise.all(workers);
    },
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (const target of targets().filter((t) => !t.windows || process.env.ORVEL_E2E_FLOOD_WINE)) {
  const count = target.windows ? WINE_LOADS : LOADS;
  describe(`page loads during a flood of local connections (${target.name})`, () => {
    test(`every page load is answered beside ${FLOOD} held connections, silent and slow`, async (t) => {
      const p = await startProgram(t, target);
      const port = Number(new URL(p.url).port);
      const quiet = await pageLoads(p, 3);
      assert.deepEqual(quiet.flatMap((l) => l.errors), []);

      const f = flood(port, FLOOD);
      t.after(() => f.stop());
      // The flood in place first: every connection opened once, as many as it can held.
      for (let i = 0; i < 600 && f.stats.opened < FLOOD; i++) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.ok(f.stats.opened >= FLOOD, `only ${f.stats.opened} connections opened`);
      const loads = await pageLoads(p, count);
      const opened = f.stats.opened;
      await f.stop();

      const answered = loads.filter((l) => l.errors.length === 0);
      console.log(
        `[figure ${target.name}] page loads answered during a ${FLOOD}-connection flood: ${answered.length} of ` +
          `${loads.length}; a load (GET / and 3 API calls) took median ${median(loads.map((l) => l.ms)).toFixed(0)} ms, ` +
          `max ${Math.max(...loads.map((l) => l.ms)).toFixed(0)} ms (quiet: median ${median(quiet.map((l) => l.ms)).toFixed(0)} ms); ` +
          `${opened} flood connections opened in all`,
      );
      if (process.env.DBGF) console.log(p.output().stderr.slice(-3000));
      assert.deepEqual(loads.flatMap((l) => l.errors), [], 'every request of every page load is answered');
      assert.equal((await p.request('/api/ping')).status, 204);
    });
  });
}
