// End-to-end harness: starts the real program in web mode (the native build, and the
// Windows executable under Wine) with a temporary home and data folder, serves a fake
// relay station on 127.0.0.1, and talks to both over HTTP.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, lstatSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

const nativeBinary = process.env.ORVEL_NATIVE_BIN || path.join(root, 'build', 'asan', 'orvel-onboard');
const windowsBinary = process.env.ORVEL_WINDOWS_BIN || path.join(root, 'build', 'win', 'orvel-onboard.exe');

// Which builds to drive: ORVEL_E2E_TARGETS="native,wine" (the default: both that exist).
export function targets() {
  const wanted = (process.env.ORVEL_E2E_TARGETS || 'native,wine').split(',').map((s) => s.trim());
  const out = [];
  if (wanted.includes('native') && existsSync(nativeBinary)) out.push(nativeTarget);
  if (wanted.includes('wine') && existsSync(windowsBinary)) out.push(wineTarget);
  if (out.length === 0) throw new Error('no program to test: build it first (scripts/test.sh)');
  return out;
}

const nativeTarget = {
  name: 'native',
  windows: false,
  // A path of this machine as the program sees it.
  path: (p) => p,
  command: (args) => [nativeBinary, args],
};

const wineTarget = {
  name: 'wine',
  windows: true,
  path: (p) => 'Z:' + p.replace(/\//g, '\\'),
  command: (args) => ['wine', [windowsBinary, ...args]],
};

export function wineEnv() {
  return {
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    WINEPREFIX: process.env.WINEPREFIX || path.join(process.env.HOME || tmpdir(), '.wine-orvel'),
  };
}

// Where the per-user application folders sit below a home folder for a target, as the
// program looks for them: the two AppData folders on Windows, the XDG folders elsewhere
// (Hermes Agent keeps its own folder there).
export function appFolders(target) {
  return target.windows
    ? { local: 'AppData/Local', roaming: 'AppData/Roaming', hermes: 'AppData/Local/hermes' }
    : { local: '.local/share', roaming: '.config', hermes: '.hermes' };
}

// A fresh folder that is removed when the test ends.
export function tempDir(t, tag = 'e2e') {
  const dir = mkdtempSync(path.join(tmpdir(), `orvel-${tag}-`));
  t?.after?.(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Writes files under a folder: { 'a/b.json': 'text' }.
export function writeTree(dir, files) {
  for (const [rel, text] of Object.entries(files)) {
    const p = path.join(dir, rel);
    mkdirSync(path.dirname(p), { recursive: true });
    writeFileSync(p, text);
  }
}

export function readText(p) {
  return existsSync(p) ? readFileSync(p, 'utf8') : null;
}

// Runs the program to its end (for switches that end it), with a time limit.
export function runToEnd(target, args, { env = {}, timeoutMs = 60000 } = {}) {
  const [cmd, argv] = target.command(args);
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, argv, { env: { ...process.env, ...wineEnv(), ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${target.name} ${args.join(' ')} did not end within ${timeoutMs} ms`));
    }, timeoutMs);
    afterOutput(child, (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

// Calls `done` with the exit status once the child's output has been read to its end:
// the exit can be seen before the last bytes in the pipes are, and under load they were
// lost. A process left behind holding the pipes (Wine's server) is waited for 2 s at most.
export function afterOutput(child, done) {
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    done(child.exitCode);
  };
  child.on('close', end);
  child.on('exit', () => setTimeout(end, 2000));
}

// The address a start prints, "http://127.0.0.1:PORT/?token=SECRET": the page's own
// address, and the secret of that start.
export const addressPattern = /界面地址： (http:\/\/127\.0\.0\.1:\d+\/)\?token=([0-9a-f]{64})\n/;

// The cookie a browser gets from the printed address: the program answers it with the
// cookie and a redirect to its plain address, as it does for the user's browser.
export async function cookieFrom(address) {
  const res = await fetch(address, { redirect: 'manual' });
  await res.text();
  const set = res.headers.get('set-cookie') ?? '';
  if (res.status !== 303 || !set) throw new Error(`no cookie from the printed address: ${res.status}`);
  return set.split(';')[0];
}

// Programs started here, by origin, so that a browser can first take the printed
// address of the one it is sent to (see tests/e2e/browser.mjs).
const running = new Map();
export function programAt(url) {
  try {
    return running.get(new URL(url).origin);
  } catch {
    return undefined;
  }
}

// Starts the program in web mode on a free port. home and data are this machine's
// paths; they are handed over in the target's own form. `url` is the page's plain
// address, `address` the printed one with the secret, `cookie` what the page sends.
export async function startProgram(t, target, { home, data, env = {}, args = [] } = {}) {
  home ??= tempDir(t, 'home');
  data ??= path.join(home, '.orvel-data');
  const fullEnv = {
    ...process.env,
    ...wineEnv(),
    ORVEL_ONBOARD_HOME: target.path(home),
    ORVEL_ONBOARD_DATA: target.path(data),
    ...env,
  };
  const [cmd, argv] = target.command(['-serve', '-no-browser', ...args]);
  const child = spawn(cmd, argv, { env: fullEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const [url, secret] = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`program did not start: ${stdout} ${stderr}`)), 90000);
    child.stdout.on('data', (d) => {
      stdout += d;
      // Wait for all three lines, so tests can read them whole.
      const m = stdout.match(new RegExp(addressPattern.source + '.*\n'));
      if (m) {
        clearTimeout(timer);
        resolve([m[1], m[2]]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`program ended with ${code}: ${stdout} ${stderr}`));
    });
  });
  const address = `${url}?token=${secret}`;
  const program = {
    url,
    address,
    secret,
    cookie: await cookieFrom(address),
    home,
    data,
    child,
    output: () => ({ stdout, stderr }),
    stop: () =>
      new Promise((resolve) => {
        running.delete(new URL(url).origin);
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
    // One request to the program's API, with the page's cookie unless `cookie` says
    // otherwise (false: none; a text: that one); the body object is sent as JSON.
    request: async (p, { method = 'GET', body, headers = {}, cookie = true } = {}) => {
      const init = { method, headers: { ...headers } };
      if (cookie) init.headers.Cookie = cookie === true ? program.cookie : cookie;
      if (body !== undefined) {
        init.body = typeof body === 'string' ? body : JSON.stringify(body);
        init.headers['Content-Type'] ??= 'application/json';
      }
      const res = await fetch(new URL(p, url), init);
      const text = await res.text();
      let json;
      try {
        json = JSON.parse(text);
      } catch {
        json = undefined;
      }
      return { status: res.status, headers: res.headers, text, json };
    },
  };
  running.set(new URL(url).origin, program);
  t?.after?.(() => program.stop());
  return program;
}

// A catalogue entry of a realistic station.
export function model(id, extra = {}) {
  return { id, object: 'model', owned_by: 'orvel', ...extra };
}

// A fake relay station on 127.0.0.1. `reply` decides each answer and may be changed
// between requests; every request is recorded.
export async function fakeStation(t, { models = [model('gpt-4o')], key = 'sk-test' } = {}) {
  const station = {
    requests: [],
    models,
    key,
    // Default behaviour: the model list for the right key, 401 otherwise.
    reply: null,
  };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', async () => {
      station.requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (station.reply) return station.reply(req, res);
      if (req.url !== '/v1/models') {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        return res.end('not found\n');
      }
      if (req.headers.authorization !== `Bearer ${station.key}`) {
        res.writeHead(401, { 'Content-Type': 'application/json' });
        return res.end('{"error":{"message":"无效的令牌"}}\nsecond line\n');
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ object: 'list', data: station.models }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  station.base = `http://127.0.0.1:${server.address().port}`;
  station.close = () =>
    new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    });
  t?.after?.(() => station.close());
  return station;
}

// Resident memory (KiB) of the process that runs the program: natively the child
// itself; under Wine the Wine process of the executable among the child's descendants
// (or the child, which Wine's launcher may have become).
export function residentKiB(p, target) {
  const status = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      return '';
    }
  };
  const field = (text, name) => text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1];
  let pid = p.child.pid;
  if (target.windows) {
    const parents = new Map();
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      const ppid = field(status(entry), 'PPid');
      if (ppid) parents.set(Number(entry), Number(ppid));
    }
    const descends = (q) => {
      for (let i = 0; i < 16 && q; i++, q = parents.get(q)) if (q === p.child.pid) return true;
      return false;
    };
    const exe = [...parents.keys()].filter((q) => {
      let cmd = '';
      try {
        cmd = readFileSync(`/proc/${q}/cmdline`, 'utf8');
      } catch {}
      return descends(q) && cmd.includes('orvel-onboard.exe');
    });
    // A launcher script may still wait on it: the program is the biggest of them.
    const rss = (q) => Number(field(status(q), 'VmRSS') ?? 0);
    if (exe.length === 0) throw new Error('no Wine process of the program');
    pid = exe.reduce((a, b) => (rss(b) > rss(a) ? b : a));
  }
  const kib = Number(field(status(pid), 'VmRSS'));
  if (!(kib > 0)) throw new Error(`no resident size of ${pid}`);
  return kib;
}

// Every file under a folder with its bytes (as latin1 text, so any bytes compare), the
// names `skip` answers yes for left out.
export function snapshot(dir, skip = () => false) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = path.join(d, name);
      if (skip(name)) continue;
      if (lstatSync(p).isDirectory()) walk(p);
      else out[path.relative(dir, p)] = readFileSync(p, 'latin1');
    }
  };
  walk(dir);
  return out;
}
