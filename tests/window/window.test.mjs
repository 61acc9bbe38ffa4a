// The Windows program in window mode under Wine on a virtual display: the missing-
// runtime box and the browser fallback, the window with a fake WebView2 runtime that
// records every call the host makes (start-up order, theme, settings, bounds,
// navigation, the failure endings), the window routes against the real window, and
// the clipboard route. Needs DISPLAY and a Wine prefix started on that display
// (scripts/test.sh sets both up).
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, copyFileSync, readFileSync, writeFileSync, existsSync, chmodSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { describe, test, before, after } from 'node:test';

import { cookieFrom, root, tempDir, startProgram, targets } from '../e2e/harness.mjs';

const win = path.join(root, 'build', 'win');
const exe = path.join(win, 'orvel-onboard.exe');
const helperExe = path.join(win, 'win_helper.exe');
const fakeDll = path.join(win, 'EmbeddedBrowserWebView.dll');
const shots = path.join(root, 'test-output');
const ready = Boolean(process.env.DISPLAY && process.env.WINEPREFIX && existsSync(exe) && existsSync(fakeDll));
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const wineEnv = (extra = {}) => ({ ...process.env, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=', ...extra });

// One run of the helper; its last line of output is JSON (or nothing).
function helper(...args) {
  const out = execFileSync('wine', [helperExe, ...args], { env: wineEnv(), timeout: 120000, stdio: ['ignore', 'pipe', 'ignore'] });
  const line = out.toString().trim().split('\n').pop();
  return line ? JSON.parse(line) : null;
}

function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(shots, `window-${name}.png`)], { timeout: 30000 });
}

// Starts the program without switches; `exited` resolves with its status.
function startGUI(t, env = {}) {
  const dir = tempDir(t, 'gui');
  const data = path.join(dir, 'data');
  const log = path.join(dir, 'webview2.log');
  const child = spawn('wine', [exe], {
    env: wineEnv({
      ORVEL_ONBOARD_HOME: winPath(path.join(dir, 'home')),
      ORVEL_ONBOARD_DATA: winPath(data),
      ORVEL_FAKE_WEBVIEW2_LOG: winPath(log),
      ...env,
    }),
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  t.after(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await exited;
    }
  });
  return { child, exited, dir, data, log, calls: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []) };
}

async function within(ms, what, fn) {
  const until = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}

async function statusWithin(p, ms) {
  return Promise.race([p.exited, sleep(ms).then(() => 'still running')]);
}

const STABLE = '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const BETA = '{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}';
const clientState = (channel) => `SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\${channel}`;
const clientsKey = (channel) => `SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\${channel}`;

// The fake runtime in an installed runtime's layout, LOCATION\VERSION\EBWebView\x64\the
// DLL; returns the version folder.
function runtimeFolder(t, version) {
  const folder = path.join(tempDir(t, 'runtime'), 'Application', version);
  mkdirSync(path.join(folder, 'EBWebView', 'x64'), { recursive: true });
  copyFileSync(fakeDll, path.join(folder, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'));
  return folder;
}

// Registry values [root, view, key, name, value]; every registration of the runtime
// and its policies are removed when the test ends.
function register(t, values) {
  t.after(() => helper('unregister-runtime'));
  for (const v of values) helper('reg-set', ...v);
}

// The fake runtime installed for the machine, as the runtime's installer registers it:
// the version folder under ClientState, in the 32-bit view, and no location.
function installRuntime(t) {
  register(t, [['HKLM', '32', clientState(STABLE), 'EBWebView', winPath(runtimeFolder(t, '120.0.2210.91'))]]);
}

// One exchange on a connection of its own (a kept-alive one may be closed by the
// server while a test waits). `at` is a program: its plain address and the cookie its
// page holds.
function request(at, p, { method = 'GET', body } = {}) {
  const data = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const headers = at.cookie === undefined ? {} : { Cookie: at.cookie };
    const req = http.request(new URL(p, at.url), { method, agent: false, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => {
        let json;
        try {
          json = JSON.parse(text);
        } catch {}
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    req.setTimeout(30000, () => req.destroy(new Error(`no answer to ${method} ${p}`)));
    if (data !== undefined) req.write(data);
    req.end();
  });
}

// Runs the program with the fake runtime until its start-up steps are done; returns the page address.
async function openWindow(t, env = {}) {
  const p = startGUI(t, env);
  const nav = await within(90000, 'the navigation', () => p.calls().find((l) => l.startsWith('navigate ')));
  // The focus move just after it is the last start-up step.
  await within(30000, 'the focus', () => p.calls().some((l) => l.startsWith('focus ')));
  // The first navigation carries the secret; the web view keeps the cookie it gets.
  p.address = nav.slice('navigate '.length);
  p.url = new URL('/', p.address).href;
  p.cookie = await cookieFrom(p.address);
  return p;
}

const lastBounds = (p) => p.calls().filter((l) => l.startsWith('bounds ')).pop();

describe('native window under Wine', { skip: ready ? false : 'needs DISPLAY, WINEPREFIX and the Windows build' }, () => {
  before(() => helper('unregister-runtime'));

  test('without a runtime: the OK/Cancel box; Cancel ends with status 0', async (t) => {
    const p = startGUI(t);
    const box = helper('box');
    assert.equal(box.title, '缺少 WebView2 运行时');
    assert.equal(box.text, '本机没有找到 WebView2 运行时（Windows 11 或装过新版 Edge 的机器一般自带）。\n\n点「确定」用默认浏览器打开配置页面；点「取消」退出。');
    assert.ok(box.ok && box.cancel);
    screenshot('no-runtime-box');
    helper('press', 'cancel');
    assert.equal(await statusWithin(p, 90000), 0);
  });

  test('without a runtime: OK opens the page in the default browser and keeps serving', async (t) => {
    const dir = tempDir(t, 'browser');
    const opened = path.join(dir, 'opened.txt');
    const script = path.join(dir, 'browser.sh');
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(script, 0o755);
    helper('set-browser', script);
    const p = startGUI(t);
    helper('press', 'ok');
    const address = await within(60000, 'the browser', () => existsSync(opened) && readFileSync(opened, 'utf8').trim());
    assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
    const at = { url: new URL('/', address).href, cookie: await cookieFrom(address) };
    const page = await request(at, '/');
    assert.equal(page.status, 200);
    assert.match(page.text, /<title>Orvel 接入导入器<\/title>/);
    assert.equal((await request({ url: at.url }, '/')).status, 403, 'the page without the secret');
    assert.deepEqual((await request(at, '/api/win/mode')).json, { active: false, dark: false, window: false });
    assert.equal((await request(at, '/api/win/action', { method: 'POST', body: { action: 'close' } })).status, 403);
    assert.equal(await statusWithin(p, 1000), 'still running');
  });

  for (const theme of ['light', 'dark']) {
    test(`start-up steps against the fake runtime, ${theme} theme`, async (t) => {
      helper('theme', theme);
      t.after(() => helper('theme', 'light'));
      installRuntime(t);
      const p = await openWindow(t);
      const dark = theme === 'dark';
      const calls = p.calls();
      assert.deepEqual(calls.slice(0, 11).map((l) => l.replace(/:\d+\/\?token=[0-9a-f]{64}$/, ':PORT/?token=SECRET').replace(/bounds .*/, 'bounds')), [
        `create kind=0 userdata=${winPath(path.join(p.data, 'webview2'))} target=120.0.2210.91 args=(null)`,
        'environment-completed ok',
        'controller parent-class=OrvelOnboardWnd',
        'controller-completed ok',
        dark ? 'background 255,30,30,32' : 'background 255,242,242,245',
        `script window.__orvelTheme='${theme}';`,
        'contextmenus 0',
        'zoomcontrol 0',
        'bounds',
        'navigate http://127.0.0.1:PORT/?token=SECRET',
        'focus 0',
      ]);
      assert.ok(existsSync(path.join(p.data, 'webview2')));
      const w = helper('probe');
      assert.equal(w.title, 'Orvel 接入导入器');
      assert.equal(lastBounds(p), `bounds ${w.client.join(',')}`);
      const mode = await request(p, '/api/win/mode');
      // Requests that do not carry the page's cookie get nothing, in the window too.
      const without = await request({ url: p.url }, '/api/win/mode');
      assert.equal(without.status, 403);
      assert.equal(without.text, '拒绝访问：请用 orvel-onboard 给出的地址打开本页\n');
      assert.equal(mode.json.window, true);
      assert.equal(mode.json.dark, dark);
      assert.equal(typeof mode.json.active, 'boolean');
      // The system setting is read anew on every request.
      helper('theme', dark ? 'light' : 'dark');
      assert.equal((await request(p, '/api/win/mode')).json.dark, !dark);
      helper('theme', theme);
      await sleep(500);
      screenshot(`empty-${theme}`);
      assert.deepEqual((await request(p, '/api/win/action', { method: 'POST', body: { action: 'close' } })).json, { ok: true });
      assert.equal(await statusWithin(p, 90000), 0);
      assert.equal(p.calls().pop(), 'close');
    });
  }

  test('/api/win/action moves the real window; bad actions and edges are refused', async (t) => {
    installRuntime(t);
    const p = await openWindow(t);
    const act = (body) => request(p, '/api/win/action', { method: 'POST', body });
    const probeUntil = (what, ok) => within(20000, what, () => {
      const w = helper('probe');
      return ok(w) && w;
    });

    assert.deepEqual((await act({ action: 'maximize' })).json, { ok: true });
    const max = await probeUntil('maximized', (w) => w.zoomed);
    assert.deepEqual(max.client, [0, 0, max.work[2] - max.work[0], max.work[3] - max.work[1]]);
    await within(10000, 'the web view bounds', () => lastBounds(p) === `bounds ${max.client.join(',')}`);
    await act({ action: 'maximize' });
    const restored = await probeUntil('restored', (w) => !w.zoomed && !w.iconic);
    await within(10000, 'the web view bounds', () => lastBounds(p) === `bounds ${restored.client.join(',')}`);
    assert.deepEqual(restored.client, [0, 0, 1080, 720]);

    await act({ action: 'minimize' });
    await probeUntil('minimized', (w) => w.iconic);
    await act({ action: 'maximize' });
    await probeUntil('shown again', (w) => !w.iconic);

    for (const body of [{ action: 'drag' }, ...['top', 'bottom', 'left', 'right', 'topleft', 'topright', 'bottomleft', 'bottomright'].map((edge) => ({ action: 'resize', edge }))]) {
      const r = await act(body);
      assert.equal(r.status, 200, JSON.stringify(body));
      assert.deepEqual(r.json, { ok: true });
    }
    assert.equal(helper('probe').found, true);

    const refused = [
      [{ action: 'resize', edge: 'middle' }, '未知缩放边'],
      [{ action: 'resize' }, '未知缩放边'],
      [{ action: 'Drag' }, '未知窗口动作'],
      [{ action: '' }, '未知窗口动作'],
      [{ action: 5 }, '请求体不是合法 JSON'],
      ['not json', '请求体不是合法 JSON'],
    ];
    for (const [body, text] of refused) {
      const r = await act(body);
      assert.equal(r.status, 400, JSON.stringify(body));
      assert.equal(r.text, text + '\n');
    }

    // The clipboard in window mode.
    const text = '中转站 😀 𠀀';
    assert.deepEqual((await request(p, '/api/clipboard', { method: 'POST', body: { text } })).json, { ok: true });
    assert.deepEqual((await request(p, '/api/clipboard')).json, { text });
    const put = await request(p, '/api/clipboard', { method: 'PUT', body: { text } });
    assert.equal(put.status, 405);
    assert.equal(put.text, '只支持 GET/POST\n');

    // Key names match without regard to case.
    assert.deepEqual((await act({ Action: 'close' })).json, { ok: true });
    assert.equal(await statusWithin(p, 90000), 0);
  });

  test('a fixed-version runtime folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER', async (t) => {
    const dir = tempDir(t, 'fixed');
    mkdirSync(path.join(dir, 'EBWebView', 'x64'), { recursive: true });
    copyFileSync(fakeDll, path.join(dir, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'));
    const p = await openWindow(t, { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: winPath(dir) });
    assert.match(p.calls()[0], /^create kind=1 .* target=120\.0\.2210\.91 /);
    await request(p, '/api/win/action', { method: 'POST', body: { action: 'close' } });
    assert.equal(await statusWithin(p, 90000), 0);
  });

  // Each way a real machine may register the runtime leads to the runtime's creation
  // call with the version the registration gives, and on to the page.
  const registrations = [
    ['per machine: ClientState folder in the 32-bit view, no location', (t) => {
      const folder = runtimeFolder(t, '120.0.2210.91');
      register(t, [['HKLM', '32', clientState(STABLE), 'EBWebView', winPath(folder)]]);
      return { kind: 0, version: '120.0.2210.91' };
    }],
    ['per user: ClientState folder beside the Clients version and location', (t) => {
      const folder = runtimeFolder(t, '121.0.2277.83');
      register(t, [
        ['HKCU', '64', clientState(STABLE), 'EBWebView', winPath(folder)],
        ['HKCU', '64', clientsKey(STABLE), 'pv', '121.0.2277.83'],
        ['HKCU', '64', clientsKey(STABLE), 'location', winPath(path.dirname(folder))],
      ]);
      return { kind: 0, version: '121.0.2277.83' };
    }],
    ['per user: only the Clients version and location', (t) => {
      const folder = runtimeFolder(t, '119.0.2151.97');
      register(t, [
        ['HKCU', '64', clientsKey(STABLE), 'pv', '119.0.2151.97'],
        ['HKCU', '64', clientsKey(STABLE), 'location', winPath(path.dirname(folder))],
      ]);
      return { kind: 0, version: '119.0.2151.97' };
    }],
    ['only a Beta channel', (t) => {
      const folder = runtimeFolder(t, '122.0.2365.16');
      register(t, [['HKLM', '32', clientState(BETA), 'EBWebView', winPath(folder)]]);
      return { kind: 0, version: '122.0.2365.16' };
    }],
    ['a fixed-version folder named by the machine policy for this program', (t) => {
      const folder = runtimeFolder(t, 'fixed');
      register(t, [['HKLM', '64', 'SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder', 'orvel-onboard.exe', winPath(folder)]]);
      return { kind: 1, version: '120.0.2210.91' };  // the DLL's own version record
    }],
    ['a fixed-version folder named relatively by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER', (t) => {
      const folder = runtimeFolder(t, 'fixed');
      return { kind: 1, version: '120.0.2210.91', env: { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: path.relative(win, folder).replace(/\//g, '\\') } };
    }],
  ];
  for (const [name, setUp] of registrations) {
    test(`the window opens with the runtime registered ${name}`, async (t) => {
      const { kind, version, env } = setUp(t);
      const p = await openWindow(t, env);
      const calls = p.calls();
      assert.equal(calls[0], `create kind=${kind} userdata=${winPath(path.join(p.data, 'webview2'))} target=${version} args=(null)`);
      assert.ok(calls.includes('controller-completed ok'));
      await request(p, '/api/win/action', { method: 'POST', body: { action: 'close' } });
      assert.equal(await statusWithin(p, 90000), 0);
    });
  }

  test('failure endings', async (t) => {
    installRuntime(t);
    // The runtime reports a failed creation, or a call fails later: status 1, no box.
    for (const mode of ['fail-environment', 'fail-controller', 'fail-navigate']) {
      const p = startGUI(t, { ORVEL_FAKE_WEBVIEW2: mode });
      assert.equal(await statusWithin(p, 60000), 1, mode);
    }
    // The creating call itself fails: a box, then status 0.
    {
      const p = startGUI(t, { ORVEL_FAKE_WEBVIEW2: 'refuse' });
      const box = helper('box');
      assert.deepEqual([box.title, box.text], ['Orvel 接入导入器', 'WebView2 初始化失败。']);
      helper('press', 'ok');
      assert.equal(await statusWithin(p, 90000), 0);
    }
    // Creation never completes: the watchdog's box, then status 1.
    {
      const p = startGUI(t, { ORVEL_FAKE_WEBVIEW2: 'never', ORVEL_ONBOARD_TEST_WATCHDOG_MS: '3000' });
      const box = helper('box');
      assert.deepEqual([box.title, box.text], ['Orvel 接入导入器', 'WebView2 初始化超时；请重装 WebView2 运行时后重试。']);
      screenshot('watchdog-box');
      helper('press', 'ok');
      assert.equal(await statusWithin(p, 90000), 1);
    }
  });

  test('web mode: no window to act on; the clipboard works', async (t) => {
    const [wine] = targets().filter((x) => x.windows);
    const p = await startProgram(t, wine);
    const get = await p.request('/api/win/action');
    assert.equal(get.status, 403);
    assert.equal(get.text, '网页模式没有窗口可操作\n');
    assert.equal((await p.request('/api/win/action', { method: 'POST', body: { action: 'close' } })).status, 403);
    for (const text of ['', '剪贴板 😀']) {
      assert.deepEqual((await p.request('/api/clipboard', { method: 'POST', body: { text } })).json, { ok: true });
      assert.deepEqual((await p.request('/api/clipboard')).json, { text });
    }
    assert.equal((await p.request('/api/clipboard', { method: 'PUT' })).status, 405);
    await p.stop();
  });
});
