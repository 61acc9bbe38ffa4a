// The importer page in a real browser (headless Chromium): verification, writing,
// restore and undo, the remembered key, themes, and text from outside shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const outDir = path.join(root, 'test-output');

// ---- backend: the local API and a relay station ---------------------------

const GOOD_KEY = 'sk-good-0123456789';
const CATALOG = [
  { id: 'gpt-5-codex', credits: 'x1.00' },
  { id: 'claude-sonnet-4-5', credits: 'x1.50' },
  { id: 'qwen3-coder-plus-with-an-unusually-long-identifier-for-one-chip', credits: 'x0.25' },
  { id: 'kimi-k2' },
];

// Interim stand-in for the program's API until it serves every route.
async function startApp({ remembered = null, failIds = [], catalog = CATALOG, badKeyBody = 'invalid api key' } = {}) {
  const state = {
    settings: remembered ? { ...remembered } : { base: '', key: '' },
    n: 0,
    rows: [
      { id: 'claude-code', name: 'Claude Code', kind: 'CLI', installed: true, evidence: ['/h/.claude'], managed: false, paths: ['/h/.claude/settings.json'], backupAt: '', writtenAt: '' },
      { id: 'claude-desktop', name: 'Claude Desktop', kind: '桌面应用', installed: false, evidence: null, managed: false, paths: ['/h/.config/Claude/claude_desktop_config.json'], backupAt: '', writtenAt: '' },
      { id: 'codex', name: 'Codex', kind: 'CLI', installed: true, evidence: ['/h/.codex'], managed: false, paths: ['/h/.codex/config.toml', '/h/.codex/auth.json'], backupAt: '', writtenAt: '' },
    ],
  };
  const station = await listen(async (req, res, body, u) => {
    if (u.pathname !== '/v1/models') return reply(res, 404, 'text/plain', 'no');
    if (req.headers.authorization !== 'Bearer ' + GOOD_KEY) return reply(res, 401, 'text/plain', badKeyBody + '\nsecond line');
    reply(res, 200, 'application/json', JSON.stringify({ data: catalog }));
  });
  const app = await listen(async (req, res, body, u) => {
    const json = (v) => reply(res, 200, 'application/json; charset=utf-8', JSON.stringify(v) + '\n');
    const fail = (s, m) => reply(res, s, 'text/plain; charset=utf-8', m + '\n');
    switch (u.pathname) {
      case '/': return reply(res, 200, 'text/html; charset=utf-8', fs.readFileSync(path.join(root, 'src/ui/index.html')));
      case '/api/win/mode': return json({ active: true, dark: false, window: false });
      case '/api/scan': return json(state.rows);
      case '/api/settings':
        if (req.method === 'GET') return json(state.settings);
        state.settings = JSON.parse(body);
        return json({ ok: true, saved: true });
      case '/api/models': {
        const base = (u.searchParams.get('base') || '').replace(/\/+$/, '');
        const r = await fetch(base + '/v1/models', { headers: { authorization: 'Bearer ' + u.searchParams.get('key') } });
        const text = await r.text();
        if (r.status !== 200) return fail(502, `中转站返回 ${r.status}：${text.split('\n')[0]}`);
        const data = JSON.parse(text).data;
        return json({ catalog: data, models: data.map((m) => m.id) });
      }
      case '/api/apply': {
        const out = {};
        for (const it of JSON.parse(body).items) {
          if (failIds.includes(it.id)) { out[it.id] = { ok: false, error: '写入 settings.json 失败：拒绝访问' }; continue; }
          const row = state.rows.find((x) => x.id === it.id);
          state.n++;
          row.managed = true;
          row.backupAt = row.writtenAt = `2025-01-01T10:00:0${state.n}+08:00`;
          out[it.id] = { ok: true, backup: `20250101-10000${state.n}-${it.id}` };
        }
        return json(out);
      }
      case '/api/restore': {
        const r = JSON.parse(body);
        const row = state.rows.find((x) => x.id === r.id);
        row.managed = r.mode !== 'before';
        return json({ mode: r.mode === 'before' ? 'before' : 'after', ok: true, restored: `20250101-10000${state.n}-${r.id}` });
      }
      case '/api/ping': case '/api/bye': return reply(res, 204, 'text/plain', '');
    }
    fail(404, '404 page not found');
  });
  return {
    url: app.url,
    stationUrl: station.url,
    canRemember: true,
    managed: (id) => state.rows.find((x) => x.id === id).managed,
    async stop() { await app.close(); await station.close(); },
  };
}

function reply(res, status, type, body) {
  res.writeHead(status, { 'content-type': type });
  res.end(body);
}

function listen(handler) {
  const srv = http.createServer(async (req, res) => {
    let body = '';
    for await (const c of req) body += c;
    handler(req, res, body, new URL(req.url, 'http://127.0.0.1'));
  });
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${srv.address().port}`,
    close: () => new Promise((r) => { srv.closeAllConnections(); srv.close(r); }),
  })));
}

// ---- browser ----------------------------------------------------------------

let context;
before(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-page-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1080, height: 720 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});
after(async () => { await context?.close(); });

// A fresh page that records the API calls it makes.
async function openPage(app, query = '') {
  const page = await context.newPage();
  const calls = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) calls.push({ method: r.method(), path: u.pathname, query: u.searchParams, body: r.postData() });
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(app.url + '/' + query);
  await logLine(page, '就绪。');
  return { page, calls, errors };
}

// Log lines as [text without the time stamp, kind].
async function logLines(page) {
  return page.$$eval('#log > div', (ls) => ls.map((l) => [l.textContent.replace(/^\d\d:\d\d:\d\d {2}/, ''), l.className]));
}

async function logLine(page, text) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('#log > div')].some((l) => l.textContent.endsWith('  ' + t)), text);
}

async function rowState(page) {
  return page.$$eval('#rows .row', (rs) => rs.map((r) => ({
    id: r.dataset.id,
    name: r.querySelector('.name').textContent,
    state: r.querySelector('.state').textContent,
    ticked: r.querySelector('input').checked,
    disabled: r.querySelector('input').disabled,
    restore: getComputedStyle(r.querySelector('[data-act=after]')).visibility,
    undo: getComputedStyle(r.querySelector('[data-act=before]')).visibility,
  })));
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);

async function verifyWith(page, base, key) {
  await page.fill('#base', base);
  await page.fill('#key', key);
  await page.click('#verify');
  await page.waitForSelector('#status.ok, #status.err');
}

async function shoot(page, name) {
  await page.screenshot({ path: path.join(outDir, name), fullPage: true });
}

// Nothing spills sideways, and long texts are cut inside their boxes.
async function assertNoOverflow(page) {
  const bad = await page.evaluate(() => {
    const out = [];
    if (document.documentElement.scrollWidth > innerWidth) out.push('page is wider than the window');
    for (const e of document.querySelectorAll('.panel, .row, .chip, .applybar')) {
      const p = e.parentElement.getBoundingClientRect(), r = e.getBoundingClientRect();
      if (r.right > p.right + 0.5 && !e.classList.contains('row')) out.push(e.className + ' sticks out: ' + e.textContent);
      if (e.scrollWidth > e.clientWidth + 1) out.push(e.className + ' overflows: ' + e.textContent);
    }
    return out;
  });
  assert.deepEqual(bad, []);
}

// ---- tests ----------------------------------------------------------------

test('first start: a wrong key is refused, the right one verifies, is remembered and picks models', async () => {
  const app = await startApp();
  try {
    const { page, calls, errors } = await openPage(app);
    const lines = await logLines(page);
    assert.deepEqual(lines.map((l) => l[0]), ['扫描完成：本机 2 个客户端在册', '就绪。']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'key');
    assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
    assert.equal(await text(page, '#note'), '先验证密钥，再勾选要写入的客户端。');
    assert.equal(await text(page, '#clientCount'), '本机 2 个');
    assert.deepEqual((await rowState(page)).map((r) => [r.id, r.state, r.ticked, r.disabled]), [
      ['claude-code', '未托管', true, false],
      ['codex', '未托管', true, false],
      ['claude-desktop', '未安装', false, true],
    ]);

    // Empty key: nothing is asked of the station.
    await page.fill('#key', '   ');
    await page.click('#verify');
    assert.equal(await text(page, '#statusText'), '先填密钥和接口地址。');
    assert.equal(calls.filter((c) => c.path === '/api/models').length, 0);

    await verifyWith(page, '  ' + app.stationUrl + '///  ', 'sk-wrong');
    const refusal = '中转站返回 401：invalid api key';
    assert.equal(await text(page, '#statusText'), '验证失败：' + refusal);
    assert.deepEqual((await logLines(page)).at(-1), ['密钥验证失败：' + refusal, 'error']);
    assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
    assert.equal(await text(page, '#note'), '先验证密钥，再勾选要写入的客户端。');
    assert.equal(await text(page, '#chips'), '验证后显示中转站开放的全部模型。');
    const asked = calls.filter((c) => c.path === '/api/models');
    assert.equal(asked.length, 1);
    assert.equal(asked[0].query.get('base'), app.stationUrl);
    assert.equal(calls.filter((c) => c.path === '/api/settings' && c.method === 'POST').length, 0);

    await page.fill('#key', ' ' + GOOD_KEY + ' ');
    await page.press('#key', 'Enter');
    await page.waitForSelector('#status.ok');
    assert.equal(await text(page, '#statusText'), '已连接 · 4 个模型将全部写入');
    assert.equal(await text(page, '#modelCount'), '4 个 · 全部写入');
    const chips = await page.$$eval('.chip', (cs) => cs.map((c) => [c.querySelector('.chip-id').textContent, c.querySelector('.chip-rate')?.textContent ?? null, c.title]));
    assert.deepEqual(chips, [
      ['gpt-5-codex', 'x1.00', 'gpt-5-codex · 倍率 x1.00'],
      ['claude-sonnet-4-5', 'x1.50', 'claude-sonnet-4-5 · 倍率 x1.50'],
      [CATALOG[2].id, 'x0.25', CATALOG[2].id + ' · 倍率 x0.25'],
      ['kimi-k2', null, 'kimi-k2（中转站没给倍率）'],
    ]);
    await logLine(page, '密钥验证通过，模型 4 个（写入时全量导入）');
    const saved = calls.filter((c) => c.path === '/api/settings' && c.method === 'POST');
    assert.equal(saved.length, 1);
    assert.deepEqual(JSON.parse(saved[0].body), { base: app.stationUrl, key: GOOD_KEY });
    if (app.canRemember) await logLine(page, '密钥已记住，下次打开自动填好');

    // The apply button and its note follow the ticks.
    assert.equal(await text(page, '#apply'), '写入所选配置（2）');
    assert.equal(await text(page, '#note'), '已选 2 个客户端；清单里 4 个模型会全部写入。');
    await page.click('.row[data-id=codex] input');
    assert.equal(await text(page, '#apply'), '写入所选配置（1）');
    await page.click('.row[data-id=claude-code] .name');
    assert.equal(await text(page, '#apply'), '写入所选配置');
    assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
    assert.equal(await text(page, '#note'), '勾选要写入的客户端。');
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
  }
});

test('writing the ticked clients, then restore and undo through the dialog', async () => {
  const app = await startApp();
  try {
    const { page, calls, errors } = await openPage(app);
    await verifyWith(page, app.stationUrl + '/', GOOD_KEY);

    await page.click('#apply');
    await page.waitForSelector('#toast.show');
    assert.equal(await text(page, '#toast'), '已写入 2 个客户端');
    const sent = JSON.parse(calls.find((c) => c.path === '/api/apply').body);
    assert.equal(sent.base, app.stationUrl);
    assert.equal(sent.key, GOOD_KEY);
    assert.deepEqual(sent.models, CATALOG.map((m) => m.id));
    assert.deepEqual(sent.catalog.map((m) => m.id), CATALOG.map((m) => m.id));
    assert.deepEqual(sent.rates, { 'gpt-5-codex': 'x1.00', 'claude-sonnet-4-5': 'x1.50', [CATALOG[2].id]: 'x0.25' });
    assert.deepEqual(sent.items, [{ id: 'claude-code', model: 'claude-sonnet-4-5' }, { id: 'codex', model: 'gpt-5-codex' }]);

    await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '已托管');
    const lines = await logLines(page);
    const from = lines.findIndex((l) => l[0] === '开始写入 2 个客户端…');
    assert.ok(from > 0, 'write start is logged');
    const written = lines.slice(from + 1);
    assert.equal(written.length, 2);
    assert.match(written[0][0], /^claude-code：已写入（备份 (\S+)）$/);
    assert.match(written[1][0], /^codex：已写入（备份 (\S+)）$/);
    assert.deepEqual(written.map((l) => l[1]), ['ok', 'ok']);
    const codexBackup = written[1][0].match(/备份 (\S+)）/)[1];
    // The rescan is quiet, and every managed row comes back unticked with both buttons.
    assert.equal(lines.filter((l) => l[0].startsWith('扫描完成')).length, 1);
    const rows = await rowState(page);
    assert.deepEqual(rows.slice(0, 2).map((r) => [r.id, r.state, r.ticked, r.restore, r.undo]), [
      ['claude-code', '已托管', false, 'visible', 'visible'],
      ['codex', '已托管', false, 'visible', 'visible'],
    ]);
    assert.deepEqual([rows[2].restore, rows[2].undo], ['hidden', 'hidden']);
    assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
    assert.equal(await text(page, '#note'), '勾选要写入的客户端。');
    const tips = await page.$eval('.row[data-id=codex]', (r) => [r.dataset.tip, r.querySelector('[data-act=after]').dataset.tip]);
    assert.match(tips[0], /^检测到：\n.+\n\n写入的配置文件：\n.+config\.toml/s);
    assert.match(tips[1], /^把配置还原成本工具写入的样子（.+）$/);

    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await assertNoOverflow(page);
      await shoot(page, `page-after-write-${theme}.png`);
    }

    // Restore: cancel first, then confirm.
    const restoreCalls = () => calls.filter((c) => c.path === '/api/restore').length;
    await page.click('.row[data-id=claude-code] [data-act=after]');
    assert.equal(await text(page, '#askTitle'), '恢复配置');
    assert.match(await text(page, '#askText'), /^把「Claude Code」的配置还原成本工具写入的样子（.+）？$/);
    assert.equal(await text(page, '#askYes'), '恢复');
    await page.click('#askNo');
    assert.equal(await page.isVisible('#dialog'), false);
    await page.click('.row[data-id=claude-code] [data-act=after]');
    await page.click('#askYes');
    await page.waitForFunction(() => /：已恢复成本工具写入的配置（/.test(document.querySelector('#log').textContent));
    assert.match((await logLines(page)).at(-1)[0], /^claude-code：已恢复成本工具写入的配置（\S+）$/);
    assert.equal(restoreCalls(), 1);
    assert.deepEqual(JSON.parse(calls.filter((c) => c.path === '/api/restore')[0].body), { id: 'claude-code', mode: 'after' });

    // Undo: a click on the veil answers no, the confirm button yes.
    await page.click('.row[data-id=codex] [data-act=before]');
    assert.equal(await text(page, '#askTitle'), '撤销写入');
    assert.match(await text(page, '#askText'), /^把「Codex」的配置回到本工具写入之前的状态（备份 .+）？$/);
    assert.equal(await text(page, '#askYes'), '撤销');
    await page.mouse.click(10, 10);
    assert.equal(await page.isVisible('#veil'), false);
    assert.equal(restoreCalls(), 1);
    await page.click('.row[data-id=codex] [data-act=before]');
    await page.click('#askYes');
    await logLine(page, `codex：已撤销写入，回到备份 ${codexBackup} 之前的状态`);
    assert.equal(restoreCalls(), 2);
    await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '未托管');
    const codex = (await rowState(page)).find((r) => r.id === 'codex');
    assert.equal(codex.ticked, true);
    assert.equal(app.managed('codex'), false);
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
  }
});

test('a write where one client fails logs both results and the mixed toast', async () => {
  const app = await startApp({ failIds: ['claude-code'] });
  try {
    const { page } = await openPage(app);
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    await page.click('#apply');
    await page.waitForSelector('#toast.show');
    assert.equal(await text(page, '#toast'), '完成：1 成功，1 失败');
    const lines = await logLines(page);
    const from = lines.findIndex((l) => l[0] === '开始写入 2 个客户端…');
    const [bad, good] = lines.slice(from + 1, from + 3);
    assert.match(bad[0], /^claude-code：写入失败 .+/);
    assert.equal(bad[1], 'error');
    assert.match(good[0], /^codex：已写入（备份 \S+）$/);
    await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '已托管');
    assert.equal((await rowState(page)).find((r) => r.id === 'claude-code').ticked, true);
  } finally {
    await app.stop();
  }
});

test('a remembered key fills in and verifies by itself, again after a reload', async () => {
  const app = await startApp({ remembered: { base: '', key: '' } });
  try {
    // Remember through the page itself, then start over.
    const first = await openPage(app);
    await verifyWith(first.page, app.stationUrl, GOOD_KEY);
    if (app.canRemember) await logLine(first.page, '密钥已记住，下次打开自动填好');
    await first.page.close();

    const { page, calls } = await openPage(app);
    await page.waitForSelector('#status.ok');
    assert.equal(await page.inputValue('#key'), GOOD_KEY);
    assert.equal(await page.inputValue('#base'), app.stationUrl);
    const lines = (await logLines(page)).map((l) => l[0]);
    assert.deepEqual(lines.slice(0, 4), ['扫描完成：本机 2 个客户端在册', '就绪。', '已载入上次的密钥，自动验证中…', '密钥验证通过，模型 4 个（写入时全量导入）']);
    assert.equal(calls.filter((c) => c.path === '/api/models').length, 1);

    await page.reload();
    await logLine(page, '已载入上次的密钥，自动验证中…');
    await page.waitForSelector('#status.ok');
    assert.equal(await page.inputValue('#key'), GOOD_KEY);
  } finally {
    await app.stop();
  }
});

test('the theme follows the query, then the native window, then the system', async () => {
  const app = await startApp();
  try {
    const cases = [
      { query: '?theme=dark', injected: 'light', scheme: 'light', want: 'dark' },
      { query: '?theme=light', injected: 'dark', scheme: 'dark', want: 'light' },
      { query: '', injected: 'dark', scheme: 'light', want: 'dark' },
      { query: '', injected: 'light', scheme: 'dark', want: 'light' },
      { query: '?theme=blue', injected: 'purple', scheme: 'dark', want: 'dark' },
      { query: '', injected: null, scheme: 'light', want: 'light' },
    ];
    const background = { light: 'rgb(236, 236, 236)', dark: 'rgb(30, 30, 30)' };
    for (const c of cases) {
      const page = await context.newPage();
      await page.emulateMedia({ colorScheme: c.scheme });
      if (c.injected) await page.addInitScript((t) => { window.__orvelTheme = t; }, c.injected);
      await page.goto(app.url + '/' + c.query);
      const got = await page.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor]);
      assert.deepEqual(got, [c.want, background[c.want]], JSON.stringify(c));
      await page.close();
    }
  } finally {
    await app.stop();
  }
});

test('model identifiers and error texts with markup show as text', async () => {
  const evil = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script>';
  const app = await startApp({ catalog: [{ id: evil, credits: '<b>x2</b>' }, { id: 'claude-opus' }], badKeyBody: evil });
  try {
    const { page } = await openPage(app);
    await verifyWith(page, app.stationUrl, 'sk-wrong');
    assert.equal(await text(page, '#statusText'), '验证失败：中转站返回 401：' + evil);
    assert.equal((await logLines(page)).at(-1)[0], '密钥验证失败：中转站返回 401：' + evil);

    await verifyWith(page, app.stationUrl, GOOD_KEY);
    assert.equal(await text(page, '.chip-id'), evil);
    assert.equal(await text(page, '.chip-rate'), '<b>x2</b>');
    assert.equal(await page.$$eval('#chips img, #chips script, #chips b, #log img, #status img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  } finally {
    await app.stop();
  }
});

test('default models follow the rule table', async () => {
  const app = await startApp();
  try {
    const { page } = await openPage(app);
    const cases = [
      // [client name, id, station models, expected pick]
      ['Claude Code', 'claude-code', ['gpt-5', 'claude-opus-4', 'claude-sonnet-4'], 'claude-opus-4'],
      ['Claude Code', 'claude-code', ['gpt-5', 'opus-x', 'Sonnet-Big'], 'Sonnet-Big'],
      ['Claude Code', 'claude-code', ['gpt-5', 'opus-x'], 'opus-x'],
      ['Claude Code', 'claude-code', ['gpt-5', 'qwen3'], 'gpt-5'],
      ['ZCode', 'zcode', ['glm-4', 'claude-haiku'], 'claude-haiku'],
      ['Antigravity CLI', 'antigravity', ['glm-4', 'opus'], 'opus'],
      ['Codex', 'codex', ['claude', 'gpt-5', 'gpt-5-codex'], 'gpt-5-codex'],
      ['OpenCode', 'opencode', ['claude', 'GPT-4.1'], 'GPT-4.1'],
      ['Kimi Code', 'kimi', ['gpt-5', 'kimi-k2'], 'kimi-k2'],
      ['Grok Build', 'grok', ['gpt-5', 'grok-4'], 'grok-4'],
      ['Hermes Agent', 'hermes', ['qwen3', 'gemini-2.5-pro'], 'gemini-2.5-pro'],
      ['Hermes Agent', 'hermes', ['gpt-5', 'qwen3'], 'qwen3'],
      ['WorkBuddy', 'workbuddy', ['glm-4.6', 'qwen3'], 'qwen3'],
      ['OpenClaw', 'openclaw', ['gpt-5', 'glm-4.6'], 'glm-4.6'],
      ['Qwen Code', 'qwen-code', ['gpt-5', 'qwen3'], 'gpt-5'],
      ['Pi', 'pi', [], ''],
    ];
    for (const [name, id, models, want] of cases) {
      const got = await page.evaluate(([name, id, models]) => { S.models = models; return defaultPick({ name, id }); }, [name, id, models]);
      assert.equal(got, want, `${name} with ${models.join(', ')}`);
    }
  } finally {
    await app.stop();
  }
});

test('a second verification while one is in flight is ignored', async () => {
  const app = await startApp();
  try {
    const { page, calls } = await openPage(app);
    let release;
    const gate = new Promise((r) => { release = r; });
    await page.route('**/api/models?*', async (route) => { await gate; await route.continue(); });
    await page.fill('#base', app.stationUrl);
    await page.fill('#key', GOOD_KEY);
    await page.click('#verify');
    assert.equal(await page.$eval('#status', (s) => s.className), 'status busy');
    assert.equal(await text(page, '#statusText'), '正在验证并拉取模型清单…');
    assert.equal(await page.$eval('#verify', (b) => b.disabled), true);
    await page.press('#key', 'Enter');
    release();
    await page.waitForSelector('#status.ok');
    assert.equal(calls.filter((c) => c.path === '/api/models').length, 1);
    assert.equal(await page.$eval('#verify', (b) => b.disabled), false);
  } finally {
    await app.stop();
  }
});

test('inside the native window the page itself never scrolls', async () => {
  const app = await startApp();
  try {
    const page = await context.newPage();
    await page.route('**/api/win/mode', (r) => r.fulfill({ contentType: 'application/json', body: '{"active":true,"dark":false,"window":true}' }));
    await page.setViewportSize({ width: 900, height: 560 });
    await page.goto(app.url + '/');
    await logLine(page, '就绪。');
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    for (let i = 0; i < 30; i++) await page.evaluate((n) => log('行 ' + n), i);
    const m = await page.evaluate(() => ({
      native: document.documentElement.classList.contains('native'),
      pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
      logScrolls: document.querySelector('#log').scrollHeight > document.querySelector('#log').clientHeight,
      top: document.querySelector('.grid').getBoundingClientRect().top + parseFloat(getComputedStyle(document.querySelector('.grid')).paddingTop),
    }));
    assert.deepEqual(m, { native: true, pageScrolls: false, logScrolls: true, top: 58 });
    await assertNoOverflow(page);
    await page.screenshot({ path: path.join(outDir, 'page-native-light.png') });
    await page.close();
  } finally {
    await app.stop();
  }
});

test('the log follows new lines only while it is scrolled to its end', async () => {
  const app = await startApp();
  try {
    const { page } = await openPage(app);
    for (let i = 0; i < 40; i++) await page.evaluate((n) => log('行 ' + n), i);
    const atEnd = () => page.$eval('#log', (b) => b.scrollHeight - b.scrollTop - b.clientHeight < 1);
    assert.equal(await atEnd(), true);
    await page.$eval('#log', (b) => { b.scrollTop = 0; });
    await page.evaluate(() => log('不跟随', 'error'));
    assert.equal(await page.$eval('#log', (b) => b.scrollTop), 0);
    await page.$eval('#log', (b) => { b.scrollTop = b.scrollHeight - b.clientHeight - 20; });
    await page.evaluate(() => log('跟随', 'ok'));
    assert.equal(await atEnd(), true);
    assert.deepEqual((await logLines(page)).slice(-2), [['不跟随', 'error'], ['跟随', 'ok']]);
  } finally {
    await app.stop();
  }
});
