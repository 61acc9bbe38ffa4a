// The importer page in a real browser (headless Chromium): verification, writing,
// restore and undo, the remembered key, themes, and text from outside shown as text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { asNativeWindow, assertNoOverflow, launchBrowser, logLine, logLines, until, watchPaints } from './browser.mjs';
import { fakeStation, model, readText, root, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const outDir = path.join(root, 'test-output');

// ---- the program, a relay station and a home with Claude Code and Codex -------

const GOOD_KEY = 'sk-good-0123456789';
const LONG_ID = 'qwen3-coder-plus-with-an-unusually-long-identifier-for-one-chip';
const CATALOG = [
  model('gpt-5-codex', { credits: 'x1.00' }),
  model('claude-sonnet-4-5', { credits: 'x1.50' }),
  model(LONG_ID, { credits: 'x0.25' }),
  model('kimi-k2'),
];
const IDS = CATALOG.map((m) => m.id);
const HOME_FILES = {
  '.claude/settings.json': '{\n  "theme": "dark"\n}\n',
  '.codex/config.toml': 'model = "o3"\n',
};

async function startApp(t, target, { models = CATALOG, files = HOME_FILES } = {}) {
  const home = tempDir(t, 'page-home');
  writeTree(home, files);
  const station = await fakeStation(t, { models, key: GOOD_KEY });
  // A bare search path, so that no client installed on this machine shows up.
  const env = target.windows ? {} : { PATH: tempDir(t, 'page-path') };
  const program = await startProgram(t, target, { home, env });
  return {
    url: program.url.replace(/\/$/, ''),
    stationUrl: station.base,
    station,
    program,
    home,
    file: (rel) => readText(path.join(home, rel)),
    shown: (rel) => target.path(path.join(home, rel)),
  };
}

// ---- browser ----------------------------------------------------------------

let context;
let browser;
before(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  browser = await launchBrowser();
  context = browser.context;
});
after(async () => {
  await browser?.close();
});

// A fresh page that records the API calls it makes; `native` makes it believe it runs
// in the native window, `setup` may route requests before it loads.
async function openPage(t, app, query = '', { native = false, setup, viewport } = {}) {
  const page = await context.newPage();
  t.after(() => page.close());
  if (viewport) await page.setViewportSize(viewport);
  if (native) await asNativeWindow(page);
  if (setup) await setup(page);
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

async function rowState(page) {
  return page.$$eval('#rows .row', (rs) => rs.map((r) => ({
    id: r.dataset.id,
    state: r.querySelector('.state').textContent,
    ticked: r.querySelector('input').checked,
    disabled: r.querySelector('input').disabled,
    // A hidden button leaves the layout.
    restore: getComputedStyle(r.querySelector('[data-act=after]')).display === 'none' ? 'hidden' : 'visible',
    undo: getComputedStyle(r.querySelector('[data-act=before]')).display === 'none' ? 'hidden' : 'visible',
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

// ---- tests ----------------------------------------------------------------

// Flows that go through the program's API run against every build; the page's own
// behaviour (themes, picks, layout) once, against the native build.
const all = targets();

for (const target of all) {
  describe(`importer page flows (${target.name})`, () => {
    test('first start: a wrong key is refused, the right one verifies and is remembered', async (t) => {
      const app = await startApp(t, target);
      const { page, calls, errors } = await openPage(t, app);
      assert.deepEqual((await logLines(page)).map((l) => l[0]), ['扫描完成：本机 2 个客户端在册', '就绪。']);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'key');
      assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
      assert.equal(await text(page, '#note'), '先验证密钥，再勾选要写入的客户端。');
      assert.equal(await text(page, '#clientCount'), '本机 2 个');
      const rows = await rowState(page);
      assert.equal(rows.length, 18);
      assert.deepEqual(rows.slice(0, 3).map((r) => [r.id, r.state, r.ticked, r.disabled, r.restore, r.undo]), [
        ['claude-code', '未托管', true, false, 'hidden', 'hidden'],
        ['codex', '未托管', true, false, 'hidden', 'hidden'],
        ['claude-desktop', target.windows ? '未安装' : '不适用', false, true, 'hidden', 'hidden'],
      ]);
      const tips = await page.$$eval('#rows .row', (rs) => Object.fromEntries(rs.map((r) => [r.dataset.id, r.dataset.tip])));
      assert.equal(tips.codex, `检测到：\n${app.shown('.codex')}\n\n写入的配置文件：\n` +
        ['config.toml', 'auth.json', 'orvel-model-catalog.json'].map((f) => app.shown('.codex/' + f)).join('\n'));
      assert.equal(tips.openclaw, `没找到，按这些位置判断（装了但不在这些位置的认不到）：\n${app.shown('.openclaw/openclaw.json')}`);
      // A client no write can point at a station is not applicable on every system: no tick.
      const agy = rows.find((r) => r.id === 'antigravity');
      assert.deepEqual([agy.state, agy.ticked, agy.disabled], ['不适用', false, true]);
      assert.equal(tips.antigravity, 'Antigravity CLI 不能指向中转站（它没有改用其他服务地址的设置）');

      // Without a key nothing is asked of the station.
      await page.fill('#key', '   ');
      await page.click('#verify');
      assert.equal(await text(page, '#statusText'), '先填密钥和接口地址。');
      assert.equal(await page.$eval('#status', (s) => s.className), 'status err');

      await verifyWith(page, '  ' + app.stationUrl + '///  ', 'sk-wrong');
      // The status says what the station said; the log keeps its whole reply.
      const refusal = '中转站返回 401：{"error":{"message":"无效的令牌"}}';
      assert.equal(await text(page, '#statusText'), '验证失败：中转站返回 401：无效的令牌');
      assert.deepEqual((await logLines(page)).at(-1), ['密钥验证失败：' + refusal, 'error']);
      assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
      assert.equal(await text(page, '#note'), '先验证密钥，再勾选要写入的客户端。');
      assert.equal(await text(page, '#chips'), '验证后显示中转站开放的全部模型。');
      assert.equal(await text(page, '#modelCount'), '');
      const asked = calls.filter((c) => c.path === '/api/models');
      assert.equal(asked.length, 1);
      assert.equal(asked[0].query.get('base'), app.stationUrl);
      assert.deepEqual(app.station.requests.map((r) => r.url), ['/v1/models']);
      assert.equal(calls.filter((c) => c.path === '/api/settings' && c.method === 'POST').length, 0);

      await page.fill('#key', ' ' + GOOD_KEY + ' ');
      await page.press('#key', 'Enter');
      await page.waitForSelector('#status.ok');
      assert.equal(await text(page, '#statusText'), '已连接 · 4 个模型将全部写入');
      assert.equal(await text(page, '#modelCount'), '4 个 · 全部写入');
      const chips = await page.$$eval('.chip', (cs) => cs.map((c) =>
        [c.querySelector('.chip-id').textContent, c.querySelector('.chip-rate')?.textContent ?? null, c.dataset.tip]));
      assert.deepEqual(chips, [
        ['gpt-5-codex', 'x1.00', 'gpt-5-codex · 倍率 x1.00'],
        ['claude-sonnet-4-5', 'x1.50', 'claude-sonnet-4-5 · 倍率 x1.50'],
        [LONG_ID, 'x0.25', LONG_ID + ' · 倍率 x0.25'],
        ['kimi-k2', null, 'kimi-k2（中转站没给倍率）'],
      ]);
      await logLine(page, '密钥验证通过，模型 4 个（写入时全量导入）');
      const posted = calls.filter((c) => c.path === '/api/settings' && c.method === 'POST');
      assert.equal(posted.length, 1);
      assert.deepEqual(JSON.parse(posted[0].body), { base: app.stationUrl, key: GOOD_KEY });
      // "Remembered" is logged exactly when the program really stored the key.
      await page.waitForFunction(() => document.querySelector('#verify').disabled === false);
      const stored = (await app.program.request('/api/settings')).json;
      const remembered = stored?.key === GOOD_KEY;
      assert.equal((await logLines(page)).some((l) => l[0] === '密钥已记住，下次打开自动填好'), remembered);
      if (target.windows) assert.ok(remembered, 'the Windows build keeps the key');

      // The apply button and its note follow the ticks.
      assert.equal(await text(page, '#apply'), '写入所选配置（2）');
      assert.equal(await text(page, '#note'), '已选 2 个客户端；清单里 4 个模型会全部写入。');
      await page.click('.row[data-id=codex] input');
      assert.equal(await text(page, '#apply'), '写入所选配置（1）');
      assert.equal(await text(page, '#note'), '已选 1 个客户端；清单里 4 个模型会全部写入。');
      await page.click('.row[data-id=claude-code] .name');
      assert.equal(await text(page, '#apply'), '写入所选配置');
      assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
      assert.equal(await text(page, '#note'), '勾选要写入的客户端。');
      assert.deepEqual(errors, []);
    });

    test('writing the ticked clients, then restore and undo through the dialog', async (t) => {
      const app = await startApp(t, target);
      const { page, calls, errors } = await openPage(t, app);
      await verifyWith(page, app.stationUrl + '/', GOOD_KEY);

      await page.click('#apply');
      await page.waitForSelector('#toast.show');
      assert.equal(await text(page, '#toast'), '已写入 2 个客户端');
      const sent = JSON.parse(calls.find((c) => c.path === '/api/apply').body);
      assert.equal(sent.base, app.stationUrl);
      assert.equal(sent.key, GOOD_KEY);
      assert.deepEqual(sent.models, IDS);
      assert.deepEqual(sent.catalog.map((m) => m.id), IDS);
      assert.deepEqual(sent.rates, { 'gpt-5-codex': 'x1.00', 'claude-sonnet-4-5': 'x1.50', [LONG_ID]: 'x0.25' });
      assert.deepEqual(sent.items, [{ id: 'claude-code', model: 'claude-sonnet-4-5' }, { id: 'codex', model: 'gpt-5-codex' }]);

      await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '已托管');
      const lines = await logLines(page);
      const from = lines.findIndex((l) => l[0] === '开始写入 2 个客户端…');
      assert.ok(from > 0, 'the write is logged');
      // Storing the key may finish after the write began (the page does not wait for it).
      const written = lines.slice(from + 1).filter((l) => !l[0].startsWith('密钥已记住'));
      assert.equal(written.length, 2, 'one line per client and a quiet rescan');
      // Backups are named by their local time, the same form everywhere on the page.
      assert.match(written[0][0], /^claude-code：已写入（备份 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?: #\d+)?）$/);
      assert.match(written[1][0], /^codex：已写入（备份 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?: #\d+)?）$/);
      assert.deepEqual(written.map((l) => l[1]), ['ok', 'ok']);
      const backupOf = (line) => line.match(/备份 (.+)）$/)[1];
      const rows = await rowState(page);
      assert.deepEqual(rows.slice(0, 3).map((r) => [r.id, r.state, r.ticked, r.restore, r.undo]), [
        ['claude-code', '已托管', false, 'visible', 'visible'],
        ['codex', '已托管', false, 'visible', 'visible'],
        ['claude-desktop', target.windows ? '未安装' : '不适用', false, 'hidden', 'hidden'],
      ]);
      assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
      assert.equal(await text(page, '#note'), '勾选要写入的客户端。');
      assert.match(await page.$eval('.row[data-id=codex] [data-act=after]', (b) => b.dataset.tip), /^把配置还原成本工具写入的样子（.+）$/);
      const claudeWritten = app.file('.claude/settings.json');
      assert.ok(claudeWritten.includes(app.stationUrl), 'Claude Code now points at the station');
      assert.notEqual(app.file('.codex/config.toml'), HOME_FILES['.codex/config.toml']);

      for (const theme of ['light', 'dark']) {
        await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
        await assertNoOverflow(page);
        assert.ok(await page.$eval(`.chip[data-tip^="${LONG_ID}"]`,
          (e) => e.scrollWidth > e.clientWidth && getComputedStyle(e).textOverflow === 'ellipsis'), 'the long identifier is cut');
        await shoot(page, `page-after-write-${theme}-${target.name}.png`);
      }
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));

      // Restore: cancel first, then confirm; the file comes back to what was written.
      fs.writeFileSync(path.join(app.home, '.claude/settings.json'), '{}\n');
      const restores = () => calls.filter((c) => c.path === '/api/restore');
      await page.click('.row[data-id=claude-code] [data-act=after]');
      assert.equal(await text(page, '#askTitle'), '恢复配置');
      assert.match(await text(page, '#askText'), /^把「Claude Code」的配置还原成本工具写入的样子（.+）？(你在本工具写入后对这些文件的改动会被替换。)?替换前会先另存一份现在的文件，可在「写入历史」里撤销这次操作。$/);
      assert.equal(await text(page, '#askYes'), '恢复');
      await page.click('#askNo');
      assert.equal(await page.isVisible('#dialog'), false);
      assert.equal(app.file('.claude/settings.json'), '{}\n');
      await page.click('.row[data-id=claude-code] [data-act=after]');
      await page.click('#askYes');
      await logLine(page, `claude-code：已恢复成本工具写入的配置（${backupOf(written[0][0])}）`);
      assert.deepEqual(restores().map((c) => JSON.parse(c.body)), [{ id: 'claude-code', mode: 'after' }]);
      assert.equal(app.file('.claude/settings.json'), claudeWritten);

      // Undo: a click on the veil answers no, the confirm button yes.
      await page.click('.row[data-id=codex] [data-act=before]');
      assert.equal(await text(page, '#askTitle'), '撤销写入');
      assert.ok((await text(page, '#askText')).startsWith(`把「Codex」的配置回到本工具写入之前的状态（备份 ${backupOf(written[1][0])}）？`));
      assert.match(await text(page, '#askText'), /替换前会先另存一份现在的文件，可在「写入历史」里撤销这次操作。$/);
      assert.equal(await text(page, '#askYes'), '撤销');
      await page.mouse.click(8, 8);
      assert.equal(await page.isVisible('#veil'), false);
      assert.equal(restores().length, 1);
      await page.click('.row[data-id=codex] [data-act=before]');
      // A rescan that redraws the rows while the dialog is open (an earlier one may still
      // be under way) must not cost the focus its place.
      await page.evaluate(() => scan(true));
      await page.click('#askYes');
      await logLine(page, `codex：已撤销写入，回到备份 ${backupOf(written[1][0])} 之前的状态`);
      // The rescan redraws the rows; the focus stays on the row's undo button.
      await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '未托管');
      assert.equal(await page.evaluate(() => document.activeElement.closest('.row')?.dataset.id + ' ' + document.activeElement.dataset.act), 'codex before');
      assert.deepEqual(JSON.parse(restores()[1].body), { id: 'codex', mode: 'before' });
      assert.equal(app.file('.codex/config.toml'), HOME_FILES['.codex/config.toml']);
      assert.equal(app.file('.codex/orvel-model-catalog.json'), null);
      await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '未托管');
      const codex = (await rowState(page)).find((r) => r.id === 'codex');
      assert.deepEqual([codex.ticked, codex.restore, codex.undo], [true, 'visible', 'visible']);
      assert.equal((await logLines(page)).filter((l) => l[0].startsWith('扫描完成')).length, 1, 'rescans are quiet');
      assert.deepEqual(errors, []);
    });

    test('a remembered key fills in and verifies by itself, again after a reload', async (t) => {
      const app = await startApp(t, target);
      const first = await openPage(t, app);
      // The page stores the key after it says 已连接; on a slow build that request is
      // still under way then, and closing the page would cut it off.
      const kept = first.page.waitForResponse((r) => new URL(r.url()).pathname === '/api/settings' && r.request().method() === 'POST');
      await verifyWith(first.page, app.stationUrl, GOOD_KEY);
      await kept;
      await first.page.waitForFunction(() => document.querySelector('#verify').disabled === false);
      await first.page.close();
      if ((await app.program.request('/api/settings')).json?.key !== GOOD_KEY) {
        // This build cannot protect a secret; start from a key stored in the clear instead.
        assert.ok(!target.windows);
        fs.mkdirSync(app.program.data, { recursive: true });
        fs.writeFileSync(path.join(app.program.data, 'settings.json'), JSON.stringify({ base: app.stationUrl, key: GOOD_KEY }));
      }

      const { page, calls } = await openPage(t, app);
      await page.waitForSelector('#status.ok');
      assert.equal(await page.inputValue('#key'), GOOD_KEY);
      assert.equal(await page.inputValue('#base'), app.stationUrl);
      assert.deepEqual((await logLines(page)).map((l) => l[0]).slice(0, 4),
        ['扫描完成：本机 2 个客户端在册', '就绪。', '已载入上次的密钥，自动验证中…', '密钥验证通过，模型 4 个（写入时全量导入）']);
      assert.equal(calls.filter((c) => c.path === '/api/models').length, 1);

      await page.reload();
      await logLine(page, '已载入上次的密钥，自动验证中…');
      await page.waitForSelector('#status.ok');
      assert.equal(await page.inputValue('#key'), GOOD_KEY);
    });
  });
}

describe(`importer page behaviour (${all[0].name})`, () => {
  const target = all[0];

  // The saved settings come after the first scan; what the user typed by then is theirs,
  // and a saved key never goes to an address the user typed instead.
  for (const typed of ['key', 'base']) {
    test(`saved settings arriving late leave the ${typed} the user typed`, async (t) => {
      const app = await startApp(t, target);
      fs.mkdirSync(app.program.data, { recursive: true });
      fs.writeFileSync(path.join(app.program.data, 'settings.json'), JSON.stringify({ base: app.stationUrl, key: GOOD_KEY }));
      let release;
      const held = new Promise((r) => { release = r; });
      const { page, calls } = await openPage(t, app, '', {
        setup: (p) => p.route('**/api/settings', async (route) => {
          if (route.request().method() === 'GET') await held;
          await route.continue();
        }),
      });
      const mine = typed === 'key' ? 'sk-typed-by-hand-42' : 'http://127.0.0.1:9/v1';
      await page.fill('#' + typed, mine);
      const loaded = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/settings');
      release();
      await loaded;
      await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
      assert.equal(await page.inputValue('#' + typed), mine);
      if (typed === 'base') assert.equal(await page.inputValue('#key'), '', 'the saved key is not filled in for another address');
      assert.ok(!(await logLines(page)).some((l) => l[0] === '已载入上次的密钥，自动验证中…'));
      assert.equal(calls.filter((c) => c.path === '/api/models').length, 0);
    });
  }

  test('a write where one client fails logs both results and the mixed toast', async (t) => {
    const app = await startApp(t, target, { files: { ...HOME_FILES, '.claude/settings.json': '{ "env": ' } });
    const { page } = await openPage(t, app);
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    await page.click('#apply');
    await page.waitForSelector('#toast.show');
    assert.equal(await text(page, '#toast'), '完成：1 成功，1 失败');
    const lines = await logLines(page);
    const from = lines.findIndex((l) => l[0] === '开始写入 2 个客户端…');
    const [bad, good] = lines.slice(from + 1, from + 3);
    assert.match(bad[0], /^claude-code：写入失败 \S/);
    assert.equal(bad[1], 'error');
    assert.match(good[0], /^codex：已写入（备份 .+）$/);
    await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '已托管');
    const claude = (await rowState(page)).find((r) => r.id === 'claude-code');
    assert.deepEqual([claude.state, claude.ticked], ['未托管', true]);
    assert.equal(app.file('.claude/settings.json'), '{ "env": ');
  });

  test('the user\'s ticks survive the rescan after a write, the written rows are unticked; the focus stays in the rows', async (t) => {
    const app = await startApp(t, target);
    const { page, calls } = await openPage(t, app);
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    // Codex left alone; Claude Code ticked by the user's own hand (off, then on).
    await page.click('.row[data-id=codex] input');
    await page.click('.row[data-id=claude-code] input');
    await page.click('.row[data-id=claude-code] input');
    await page.focus('#apply');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#toast.show');
    await page.waitForFunction(() => document.querySelector('.row[data-id=claude-code] .state').textContent === '已托管');
    await page.waitForFunction(() => !document.documentElement.classList.contains('working'));
    assert.deepEqual(JSON.parse(calls.find((c) => c.path === '/api/apply').body).items.map((i) => i.id), ['claude-code']);
    const rows = (await rowState(page)).slice(0, 2).map((r) => [r.id, r.state, r.ticked]);
    assert.deepEqual(rows, [['claude-code', '已托管', false], ['codex', '未托管', false]]);
    assert.equal(await text(page, '#apply'), '写入所选配置');
    // Nothing left to write: the focus goes to the first row's box, not to the top of the page.
    assert.equal(await page.evaluate(() => document.activeElement.closest('.row')?.dataset.id + ' ' + document.activeElement.className), 'claude-code check');
  });

  test('a cut model id can be read in the page\'s own tip, on its chip and on the row\'s select', async (t) => {
    const app = await startApp(t, target);
    const { page } = await openPage(t, app, '', { native: true });
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    await page.hover(`.chip[data-tip^="${LONG_ID}"]`);
    assert.equal(await page.isVisible('#tip'), true);
    assert.equal(await text(page, '#tip'), LONG_ID + ' · 倍率 x0.25');
    assert.equal(await page.$$eval('.chip[title], select.pick[title]', (e) => e.length), 0, 'no tip the web view would not show');
    await page.focus('.row[data-id=codex] select');
    await page.selectOption('.row[data-id=codex] select', LONG_ID);
    await page.mouse.move(0, 0);
    await page.hover('.row[data-id=codex] select');
    assert.equal(await text(page, '#tip'), LONG_ID);
    await page.screenshot({ path: path.join(outDir, 'page-model-tip-light.png') });
  });

  test('the row\'s model (16 characters at least) and the client\'s name stay readable at 880×540 in the window and 660 px in a browser', async (t) => {
    const ids = ['claude-sonnet-4-5-20250929', 'gpt-5-codex-high', 'kimi-k2-0905-preview'];
    const app = await startApp(t, target, { models: ids.map((id) => model(id, { credits: 'x1.00' })) });
    // Written once first, so that rows show 恢复 and 撤销.
    const first = await openPage(t, app);
    await verifyWith(first.page, app.stationUrl, GOOD_KEY);
    await first.page.click('.row[data-id=codex] input');
    await first.page.click('#apply');
    await first.page.waitForSelector('#toast.show');
    await first.page.close();
    for (const [w, h, native] of [[880, 540, true], [660, 800, false], [1440, 900, false]]) {
      const { page } = await openPage(t, app, '', { native, viewport: { width: w, height: h } });
      await verifyWith(page, app.stationUrl, GOOD_KEY);
      const m = await page.evaluate(() => {
        const ctx = document.createElement('canvas').getContext('2d');
        return [...document.querySelectorAll('#rows .row')].filter((r) => r.querySelector('select')).map((r) => {
          const sel = r.querySelector('select'), name = r.querySelector('.name');
          ctx.font = getComputedStyle(sel).font;
          // The select's box minus its padding, border and arrow holds the model id.
          return {
            id: r.dataset.id,
            buttons: [...r.querySelectorAll('.mini')].filter((b) => getComputedStyle(b).display !== 'none').length,
            nameCut: name.scrollWidth > name.clientWidth + 0.5,
            room: sel.clientWidth - 24,
            // The whole id, or at least 16 characters of it (the page's tip gives the rest).
            need: Math.ceil(Math.min(ctx.measureText(sel.value).width, ctx.measureText('m'.repeat(16)).width)),
            value: sel.value,
          };
        });
      });
      await assertNoOverflow(page);
      for (const theme of ['light', 'dark']) {
        await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
        await page.screenshot({ path: path.join(outDir, `page-rows-${w}x${h}-${theme}.png`) });
      }
      assert.ok(m.some((r) => r.buttons === 2), 'a row with both buttons is among them');
      for (const r of m) {
        assert.equal(r.nameCut, false, `${r.id}: name cut at ${w}×${h}`);
        assert.ok(r.room >= r.need, `${r.id}: ${r.value} needs ${r.need} px, has ${r.room} at ${w}×${h}`);
      }
    }
  });

  test('the theme follows the query, then the native window, then the system', async (t) => {
    const app = await startApp(t, target);
    const cases = [
      { query: '?theme=dark', injected: 'light', scheme: 'light', want: 'dark' },
      { query: '?theme=light', injected: 'dark', scheme: 'dark', want: 'light' },
      { query: '', injected: 'dark', scheme: 'light', want: 'dark' },
      { query: '', injected: 'light', scheme: 'dark', want: 'light' },
      { query: '?theme=blue', injected: 'purple', scheme: 'dark', want: 'dark' },
      { query: '', injected: null, scheme: 'light', want: 'light' },
    ];
    const looks = {
      light: ['rgb(236, 236, 236)', 'rgb(255, 255, 255)', 'rgb(29, 29, 31)'],
      dark: ['rgb(30, 30, 30)', 'rgb(42, 42, 44)', 'rgb(242, 242, 244)'],
    };
    for (const c of cases) {
      const page = await context.newPage();
      t.after(() => page.close());
      await page.emulateMedia({ colorScheme: c.scheme });
      if (c.injected) await page.addInitScript((th) => { window.__orvelTheme = th; }, c.injected);
      await page.goto(app.url + '/' + c.query);
      const got = await page.evaluate(() => [document.documentElement.dataset.theme,
        getComputedStyle(document.body).backgroundColor,
        getComputedStyle(document.querySelector('.panel')).backgroundColor,
        getComputedStyle(document.body).color]);
      assert.deepEqual(got, [c.want, ...looks[c.want]], JSON.stringify(c));
    }
  });

  test('model identifiers and error texts with markup show as text', async (t) => {
    const evil = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script>';
    const app = await startApp(t, target, { models: [model(evil, { credits: '<b>x2</b>' }), model('claude-opus')] });
    const { page } = await openPage(t, app);
    app.station.reply = (req, res) => { res.writeHead(401, { 'Content-Type': 'text/plain' }); res.end(evil + '\n'); };
    await verifyWith(page, app.stationUrl, 'sk-wrong');
    assert.equal(await text(page, '#statusText'), '验证失败：中转站返回 401：' + evil);
    assert.equal((await logLines(page)).at(-1)[0], '密钥验证失败：中转站返回 401：' + evil);

    app.station.reply = null;
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    assert.equal(await text(page, '.chip-id'), evil);
    assert.equal(await text(page, '.chip-rate'), '<b>x2</b>');
    assert.equal(await page.$$eval('#chips img, #chips script, #chips b, #log img, #status img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  test('default models follow the rule table', async (t) => {
    const app = await startApp(t, target);
    const { page } = await openPage(t, app);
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
      ['WorkBuddy / WorkBuddy AI', 'workbuddy', ['glm-4.6', 'qwen3'], 'qwen3'],
      ['OpenClaw', 'openclaw', ['gpt-5', 'glm-4.6'], 'glm-4.6'],
      ['Qwen Code', 'qwen', ['gpt-5', 'qwen3'], 'gpt-5'],
      ['Pi', 'pi', [], ''],
    ];
    for (const [name, id, models, want] of cases) {
      const got = await page.evaluate(([n, i, m]) => { S.models = m; return defaultPick({ name: n, id: i }); }, [name, id, models]);
      assert.equal(got, want, `${name} with ${models.join(', ')}`);
    }
  });

  test('a second verification while one is in flight is ignored', async (t) => {
    const app = await startApp(t, target);
    const { page, calls } = await openPage(t, app);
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
    // The button comes back once the settings are stored too.
    await page.waitForFunction(() => document.querySelector('#verify').disabled === false);
    assert.equal(calls.filter((c) => c.path === '/api/models').length, 1);
  });

  test('inside the native window the page itself never scrolls', async (t) => {
    const app = await startApp(t, target);
    const page = await context.newPage();
    t.after(() => page.close());
    await page.route('**/api/win/mode', (r) => r.fulfill({ contentType: 'application/json', body: '{"active":true,"dark":false,"window":true}\n' }));
    await page.setViewportSize({ width: 1080, height: 720 }); // the native window's first size
    await page.goto(app.url + '/');
    await logLine(page, '就绪。');
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    for (let i = 0; i < 30; i++) await page.evaluate((n) => log('行 ' + n), i);
    const m = await page.evaluate(() => {
      const grid = document.querySelector('.grid');
      const box = (sel) => document.querySelector(sel);
      return {
        native: document.documentElement.classList.contains('native'),
        pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
        rowsScroll: box('#rows').scrollHeight > box('#rows').clientHeight,
        logScrolls: box('#log').scrollHeight > box('#log').clientHeight,
        top: grid.getBoundingClientRect().top + parseFloat(getComputedStyle(grid).paddingTop),
      };
    });
    assert.deepEqual(m, { native: true, pageScrolls: false, rowsScroll: true, logScrolls: true, top: 58 });
    await assertNoOverflow(page);
    await page.screenshot({ path: path.join(outDir, 'page-native-window-light.png') });
  });

  test('the log follows new lines only while it is scrolled to its end', async (t) => {
    const app = await startApp(t, target);
    const { page } = await openPage(t, app);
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
    assert.match(await page.$eval('#log > div:last-child .t', (e) => e.textContent), /^\d\d:\d\d:\d\d$/);
  });
  test('at the smallest native window the log gives way and two rows of chips stay in sight', async (t) => {
    const many = Array.from({ length: 300 }, (_, i) => model(`station-model-${i}`, { credits: 'x1.00' }));
    const app = await startApp(t, target, { models: many });
    const sizes = [];
    for (const [w, h] of [[880, 540], [1080, 720]]) {
      const { page } = await openPage(t, app, '', { native: true, viewport: { width: w, height: h } });
      await verifyWith(page, app.stationUrl, GOOD_KEY);
      const m = await page.evaluate(() => {
        const box = document.querySelector('#chips').getBoundingClientRect();
        // Chips wholly inside the chip box's visible part, by row.
        const tops = new Set();
        for (const c of document.querySelectorAll('.chip')) {
          const r = c.getBoundingClientRect();
          if (r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5) tops.add(Math.round(r.top));
        }
        return {
          log: document.querySelector('.logrow').getBoundingClientRect().height,
          chipRows: tops.size,
          pageScrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
          bottom: document.querySelector('.logrow').getBoundingClientRect().bottom,
        };
      });
      sizes.push([w, h, m]);
      assert.ok(m.log >= 112 && m.log <= 152, `log row ${m.log} px at ${w}×${h}`);
      assert.ok(m.chipRows >= 2, `${m.chipRows} rows of chips in sight at ${w}×${h}`);
      assert.equal(m.pageScrolls, false);
      assert.ok(m.bottom <= h - 16 + 0.5, 'the log ends above the bottom margin');
      await assertNoOverflow(page);
      if (w === 880) await page.screenshot({ path: path.join(outDir, 'page-native-880x540-light.png') });
    }
    assert.ok(sizes[0][2].log < 152, 'the log gave way at the smallest size');
    assert.equal(sizes[1][2].log, 152, 'the log keeps 152 px when there is room');
  });

  test('texts are drawn at the sizes the page sets', async (t) => {
    const app = await startApp(t, target);
    const { page } = await openPage(t, app, '', { native: true });
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    // The menu's items exist only while it is open.
    await page.click('#base', { button: 'right' });
    const cases = [
      // [selector, px]
      ['.field > label', 13], ['#statusText', 13], ['#note', 13], ['.foot', 13],
      ['#modelCount', 13], ['#clientCount', 13], ['.row .state', 13], ['[data-act=after]', 13],
      ['[data-act=before]', 13], ['#toast', 13], ['.ph h2', 13], ['#apply', 13], ['#verify', 13],
      ['#askTitle', 13], ['.wtitle', 13],
      ['#key', 12], ['#askText', 12], ['.chip', 11], ['.kind', 11], ['#log', 11],
      ['#rescan', 11.5], ['#tip', 11.5], ['.mi', 12.5], ['.mi .hint', 11],
    ];
    const got = await page.evaluate((sels) => sels.map(([sel]) =>
      parseFloat(getComputedStyle(document.querySelector(sel)).fontSize)), cases);
    assert.deepEqual(cases.map(([sel], i) => [sel, got[i]]), cases);
  });

  test('with the dialog open the page behind it takes no focus and no keys', async (t) => {
    const app = await startApp(t, target);
    const row = { id: 'codex', name: 'Codex', kind: 'CLI', installed: true, managed: true,
      paths: [], evidence: [], writtenAt: '2026-12-16T10:00:00+08:00', backupAt: '2026-12-16T10:00:00+08:00' };
    const { page, calls } = await openPage(t, app, '', {
      setup: (p) => p.route('**/api/scan', (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify([row]) })),
    });
    await page.fill('#base', app.stationUrl);
    await page.fill('#key', GOOD_KEY);
    await page.focus('.row [data-act=after]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#dialog:not([hidden])');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'askYes');
    const seen = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
      seen.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(seen, ['askNo', 'askYes', 'askNo', 'askYes', 'askNo', 'askYes']);
    // The fields behind cannot take focus, so Enter cannot reach them.
    assert.equal(await page.evaluate(() => { document.querySelector('#key').focus(); return document.activeElement.id; }), 'askYes');
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#dialog'), false);
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), false);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'after', 'focus goes back to the button');
    await page.focus('#key');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#status.err, #status.ok');
    assert.equal(calls.filter((c) => c.path === '/api/models').length, 1, 'Enter verifies once the dialog is gone');
    assert.equal(calls.filter((c) => c.path === '/api/restore').length, 0);
  });

  test('a narrow browser stacks the columns and keeps every client name', async (t) => {
    const app = await startApp(t, target);
    for (const [w, stacked] of [[1080, false], [700, false], [640, true], [540, true], [380, true]]) {
      const { page } = await openPage(t, app, '', { viewport: { width: w, height: 800 } });
      await verifyWith(page, app.stationUrl, GOOD_KEY);
      const m = await page.evaluate(() => {
        const [left, right] = [...document.querySelectorAll('.col')].map((c) => c.getBoundingClientRect());
        return {
          stacked: right.top >= left.bottom,
          sideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
          // Each name shows whole, or at least 40 px of it.
          cutNames: [...document.querySelectorAll('.row .name')]
            .filter((n) => n.getBoundingClientRect().width < Math.min(n.scrollWidth, 40) - 0.5).map((n) => n.textContent),
        };
      });
      assert.equal(m.stacked, stacked, `stacked at ${w} px`);
      assert.equal(m.sideways, false, `no sideways scroll at ${w} px`);
      assert.deepEqual(m.cutNames, [], `names cut to almost nothing at ${w} px`);
      await assertNoOverflow(page);
      if (w === 540) await shoot(page, 'page-browser-540-light.png');
    }
  });

  test('in a browser a long model list scrolls in its own box and moves nothing else', async (t) => {
    const app = await startApp(t, target);
    const { page } = await openPage(t, app);
    const layout = () => page.evaluate(() => {
      const r = (sel) => document.querySelector(sel).getBoundingClientRect();
      const rows = document.querySelector('#rows'), chips = document.querySelector('#chips');
      return {
        apply: Math.round(r('#apply').top),
        clients: Math.round(r('.clients').height),
        logTop: Math.round(r('.logrow').top),
        rowsFit: rows.scrollHeight <= rows.clientHeight,
        chipsScroll: chips.scrollHeight > chips.clientHeight,
        chipsBottom: Math.round(r('.models').bottom),
        clientsBottom: Math.round(r('.applybar').bottom),
      };
    });
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    const few = await layout();
    app.station.models = Array.from({ length: 300 }, (_, i) => model(`station-model-${i}`, { credits: 'x1.00' }));
    await verifyWith(page, app.stationUrl, 'sk-wrong');
    await verifyWith(page, app.stationUrl, GOOD_KEY);
    assert.equal(await text(page, '#modelCount'), '300 个 · 全部写入');
    const many = await layout();
    assert.deepEqual([few.chipsScroll, many.chipsScroll], [false, true]);
    assert.equal(many.rowsFit, true, 'the client rows do not scroll in a browser');
    assert.deepEqual([many.apply, many.clients, many.logTop], [few.apply, few.clients, few.logTop]);
    assert.equal(many.chipsBottom, many.clientsBottom, 'the model panel ends with the client column');
  });

  test('"remembered" is logged only when the program says it stored the key', async (t) => {
    const app = await startApp(t, target);
    const cases = [
      // [reply status, reply body, logged]
      [200, '{"ok":true,"saved":true}\n', true],
      [200, '{"ok":true,"saved":false}\n', false],
      [200, '{"ok":true}\n', false],
      [200, '', false],
      [500, '写入 settings.json 失败\n', false],
    ];
    for (const [status, body, logged] of cases) {
      const { page, calls } = await openPage(t, app, '', {
        setup: (p) => p.route('**/api/settings', (r) => (r.request().method() === 'POST'
          ? r.fulfill({ status, contentType: status === 200 ? 'application/json' : 'text/plain', body })
          : r.continue())),
      });
      await verifyWith(page, app.stationUrl, GOOD_KEY);
      await page.waitForFunction(() => document.querySelector('#verify').disabled === false);
      assert.equal(calls.filter((c) => c.path === '/api/settings' && c.method === 'POST').length, 1);
      assert.equal((await logLines(page)).some((l) => l[0] === '密钥已记住，下次打开自动填好'), logged, body);
      await page.close();
    }
  });

  // Not a pass-or-fail check: prints how long the page takes to show a station of
  // 1,000 models, from the reply to the drawn chips, as the median of several runs.
  test('figure: redraw after verifying against 1,000 models', async (t) => {
    const thousand = Array.from({ length: 1000 }, (_, i) =>
      model(`vendor-model-${i}-${i % 7 ? 'chat' : 'coder-preview'}`, i % 3 ? { credits: 'x' + (i % 9) + '.25' } : {}));
    const app = await startApp(t, target, { models: thousand });
    const runs = { exchange: [], script: [], frame: [], painted: [] };
    for (const native of [false, true]) {
      const { page } = await openPage(t, app, '', { native, setup: (p) => p.addInitScript(watchPaints) });
      await page.fill('#base', app.stationUrl);
      for (let i = 0; i < 7; i++) {
        await page.evaluate(() => { window.__paints.length = 0; });
        // A failed verification first, so that every run draws the chips from none.
        await page.fill('#key', 'sk-wrong');
        await page.click('#verify');
        await page.waitForSelector('#status.err');
        await page.fill('#key', GOOD_KEY);
        const frame = await page.evaluate(() => new Promise((resolve) => {
          performance.clearMarks();
          const seen = new MutationObserver(() => {
            if (!document.querySelector('#status').classList.contains('ok')) return;
            seen.disconnect();
            // The first frame after the redraw has been styled, laid out and painted
            // once a task queued from its animation callback runs.
            // The chips built for it fill the box to its bottom edge.
            requestAnimationFrame(() => {
              const box = document.querySelector('#chips'), chips = box.querySelectorAll('.chip');
              const filled = chips.length > 0 && chips[chips.length - 1].getBoundingClientRect().bottom >= box.getBoundingClientRect().bottom;
              setTimeout(() => resolve({ at: performance.now(), filled }));
            });
          });
          seen.observe(document.querySelector('#status'), { attributes: true });
          document.querySelector('#verify').click();
        }));
        const at = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])));
        runs.exchange.push(at['verify:reply'] - at['verify:ask']);
        runs.script.push(at['verify:drawn'] - at['verify:reply']);
        runs.frame.push(frame.at - at['verify:reply']);
        assert.equal(frame.filled, true, 'the first frame shows a full box of chips');
        const painted = await until(() => page.evaluate(() => window.__paints.filter((e) => e.identifier === 'chips').at(-1)?.renderTime));
        runs.painted.push(painted - at['verify:reply']);
        await page.waitForFunction(() => document.querySelector('#verify').disabled === false);
      }
      // The chips out of sight are built as the box scrolls to them: every one, in order.
      const all = await until(() => page.$eval('#chips', (b) => {
        b.scrollTop = b.scrollHeight;
        return b.querySelectorAll('.chip').length === 1000 && !b.querySelector('.chip-mark');
      }), { tries: 200 });
      assert.equal(all, true);
      assert.deepEqual(await page.$$eval('.chip-id', (c) => c.map((e) => e.textContent)), thousand.map((m) => m.id));
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)].toFixed(1);
    const spread = (v) => Math.min(...v).toFixed(2) + '–' + Math.max(...v).toFixed(2);
    const figure = `1,000 models, ${runs.frame.length} runs (browser and native layout), medians: ` +
      `/api/models exchange ${median(runs.exchange)} ms; page work after the reply ${median(runs.script)} ms of script, ` +
      `${median(runs.frame)} ms until the chips are on screen (first chip painted, Element Timing: ${median(runs.painted)} ms; ` +
      `per run ${spread(runs.painted.map((p, i) => p / runs.exchange[i]))}× of that run's exchange)`;
    t.diagnostic(figure);
    console.log('# page speed: ' + figure);
  });
});
