// The page on the second day: after a write, with the files edited meanwhile, the
// station's list changed, untrusted model ids, a badly pasted key, the program gone,
// and a screen reader. Headless Chromium against the real program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { asNativeWindow, launchBrowser, logLine, logLines, until } from './browser.mjs';
import { fakeStation, model, readText, root, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const outDir = path.join(root, 'test-output');
const KEY = 'sk-day-two-0123456789';
const HOME_FILES = {
  '.claude/settings.json': '{\n  "theme": "dark"\n}\n',
  '.codex/config.toml': 'model = "o3"\n',
  '.workbuddy/models.json': '{}\n',
};

let browser;
before(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); });

async function startApp(t, target, { models = [model('gpt-5-codex'), model('claude-sonnet-4-5')], files = HOME_FILES } = {}) {
  const home = tempDir(t, 'day2-home');
  writeTree(home, files);
  const station = await fakeStation(t, { models, key: KEY });
  const program = await startProgram(t, target, { home, env: target.windows ? {} : { PATH: tempDir(t, 'day2-path') } });
  // A write through the program's own API, as an earlier session of the page made it.
  const write = async (id, chosen, list = station.models.map((m) => m.id)) => {
    const r = await program.request('/api/apply', {
      method: 'POST',
      body: { base: station.base, key: KEY, models: list, catalog: [], rates: {}, items: [{ id, model: chosen }] },
    });
    assert.equal(r.json?.[id]?.ok, true, r.text);
    return r.json[id];
  };
  return { program, station, home, write, file: (rel) => readText(path.join(home, rel)) };
}

async function openPage(t, app, { native = false, viewport = { width: 1080, height: 720 }, theme = 'light', setup } = {}) {
  const page = await browser.context.newPage();
  t.after(() => page.close());
  await page.setViewportSize(viewport);
  if (native) await asNativeWindow(page, { dark: theme === 'dark' });
  if (setup) await setup(page);
  const calls = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) calls.push({ method: r.method(), path: u.pathname, query: u.searchParams, body: r.postData() });
  });
  // The page's own requests that the program has answered, as "GET /api/settings": on a
  // slow build the page is still asking after it says 就绪。 or 已连接.
  const answered = [];
  page.on('requestfinished', (r) => answered.push(r.method() + ' ' + new URL(r.url()).pathname));
  const answer = (...asks) => until(() => asks.every((a) => answered.includes(a)), { tries: 500 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(app.program.url + '?theme=' + theme);
  await logLine(page, '就绪。');
  return { page, calls, errors, answer };
}

async function verify(page, app, key = KEY) {
  await page.fill('#base', app.station.base);
  await page.fill('#key', key);
  await page.click('#verify');
  await page.waitForSelector('#status.ok, #status.err');
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const target = targets()[0];

describe(`the page after a write (${target.name})`, () => {
  test('an edit made while the page was in the background shows when it comes back, without a storm of scans; 重新扫描 in a browser', async (t) => {
    const app = await startApp(t, target);
    await app.write('codex', 'gpt-5-codex');
    const { page, calls } = await openPage(t, app);
    await page.waitForSelector('.row[data-id=codex] [data-act=history]');
    assert.equal(await page.$('.row[data-id=codex] .mark.edited'), null);

    fs.appendFileSync(path.join(app.home, '.codex/config.toml'), '\n# 我加的一行\n');
    const scans = () => calls.filter((c) => c.path === '/api/scan').length;
    await new Promise((r) => setTimeout(r, 2100));
    const before = scans();
    // The page comes back to the front: many events at once, one quiet rescan.
    await page.evaluate(() => {
      for (let i = 0; i < 20; i++) {
        dispatchEvent(new Event('focus'));
        document.dispatchEvent(new Event('visibilitychange'));
      }
    });
    await page.waitForSelector('.row[data-id=codex] .mark.edited');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(scans() - before, 1, 'one rescan for a burst of focus and visibility events');
    assert.equal((await logLines(page)).filter((l) => l[0].startsWith('扫描完成')).length, 1, 'the rescan is quiet');

    // The browser has its own 重新扫描, which logs as the window's does.
    assert.equal(await page.isVisible('#rescanHere'), true);
    assert.equal(await text(page, '#rescanHere'), '重新扫描');
    await page.click('#rescanHere');
    await until(async () => (await logLines(page)).filter((l) => l[0].startsWith('扫描完成')).length === 2);
    assert.equal((await logLines(page)).filter((l) => l[0].startsWith('扫描完成')).length, 2);
  });

  test('written rows are unticked; a retired model is named on its row', async (t) => {
    const app = await startApp(t, target, {
      models: [model('gpt-5-codex'), model('o3'), model('claude-sonnet-4-5')],
      files: { '.claude/settings.json': HOME_FILES['.claude/settings.json'], '.codex/config.toml': HOME_FILES['.codex/config.toml'] },
    });
    await app.write('codex', 'o3');
    app.station.models = [model('gpt-5-codex'), model('claude-sonnet-4-5')];
    const { page, calls, errors } = await openPage(t, app);
    await verify(page, app);
    await page.waitForSelector('.row[data-id=codex] .mark.retired');
    assert.equal(await text(page, '.row[data-id=codex] .mark.retired'), '上次写入的 o3 已下架');
    assert.equal(await page.$eval('.row[data-id=codex] select', (s) => s.value), 'gpt-5-codex');

    // The user ticks the managed row by hand and writes it with Claude Code.
    await page.click('.row[data-id=codex] input');
    assert.equal(await text(page, '#apply'), '写入所选配置（2）');
    await page.click('#apply');
    await page.waitForSelector('#toast.show');
    await page.waitForFunction(() => document.querySelector('.row[data-id=claude-code] .state').textContent === '已托管');
    assert.deepEqual(JSON.parse(calls.find((c) => c.path === '/api/apply').body).items.map((i) => i.id), ['claude-code', 'codex']);
    const ticks = await page.$$eval('#rows .row', (rs) => Object.fromEntries(rs.slice(0, 2).map((r) => [r.dataset.id, r.querySelector('input').checked])));
    assert.deepEqual(ticks, { 'claude-code': false, codex: false });
    assert.equal(await page.$eval('#apply', (b) => b.disabled), true);
    assert.equal(await page.$('.row[data-id=codex] .mark.retired'), null, 'written again with a model the station offers');
    assert.deepEqual(errors, []);
  });

  test('a pasted key: invisible characters go, a space or line break inside is said before anything is sent', async (t) => {
    const app = await startApp(t, target);
    const { page, calls } = await openPage(t, app);
    await page.fill('#base', app.station.base);
    for (const bad of ['sk-day-two\n0123456789', 'sk-day-two 0123456789', 'sk-day-two\r\n0123456789']) {
      await page.fill('#key', bad);
      await page.click('#verify');
      assert.equal(await text(page, '#statusText'), '密钥中间有空格或换行，可能多粘贴了别的内容：请只粘贴密钥本身。', JSON.stringify(bad));
    }
    assert.equal(calls.filter((c) => c.path === '/api/models').length, 0);
    assert.equal(app.station.requests.length, 0);

    await page.fill('#key', '\uFEFF' + KEY.slice(0, 6) + '\u200B' + KEY.slice(6) + '\u2060\n');
    await page.click('#verify');
    await page.waitForSelector('#status.ok');
    assert.equal(calls.find((c) => c.path === '/api/models').query.get('key'), KEY);

    // Changed after the verification: the write is not sent either.
    await page.fill('#key', KEY + ' ' + KEY);
    await page.click('#apply');
    assert.equal(await text(page, '#statusText'), '密钥中间有空格或换行，可能多粘贴了别的内容：请只粘贴密钥本身。');
    assert.equal(calls.filter((c) => c.path === '/api/apply').length, 0);
  });

  test('the program gone during a write: said in Chinese, what cannot work is off, a rescan once it answers again', async (t) => {
    const app = await startApp(t, target);
    const { page, errors, answer } = await openPage(t, app);
    await verify(page, app);
    // What the page asks after a verification (the key kept, the station's changes) is
    // answered before the program goes: it is the write that finds it gone.
    assert.equal(await answer('POST /api/settings', 'POST /api/drift'), true);
    await app.program.stop();
    await page.click('#apply');
    await page.waitForSelector('#status.err');
    assert.equal(await text(page, '#statusText'), '本工具已停止运行。重新运行后页面会重新扫描本机客户端。');
    const lines = (await logLines(page)).map((l) => l[0]);
    assert.ok(lines.includes('写入时本工具已停止运行：这次写入可能已经完成，也可能没有；本工具重新运行后页面会重新扫描，以扫描结果为准'), lines.join('\n'));
    assert.ok(!lines.some((l) => /Failed to fetch/i.test(l)), 'no browser English');
    assert.deepEqual(await page.$$eval('#verify, #apply, #preview, #update, #rescanHere', (bs) => bs.map((b) => b.disabled)), [true, true, true, true, true]);
    assert.deepEqual(errors, []);
  });

  test('a verification cut off by the program gone, then the program back: the page rescans and works again', async (t) => {
    const app = await startApp(t, target);
    let down = false;
    const { page, calls, answer } = await openPage(t, app, {
      setup: (p) => p.route('**/api/**', (r) => (down ? r.abort('connectionrefused') : r.continue())),
    });
    // The page asks for the remembered key after it says 就绪。: the program goes only
    // once that has been answered, so that it is the verification that finds it gone.
    assert.equal(await answer('GET /api/settings'), true);
    down = true;
    await page.fill('#base', app.station.base);
    await page.fill('#key', KEY);
    await page.click('#verify');
    await page.waitForFunction(() => document.querySelector('#statusText').textContent.startsWith('本工具已停止运行'));
    assert.equal(await page.$eval('#verify', (b) => b.disabled), true);
    assert.ok((await logLines(page)).some((l) => l[0] === '验证时本工具已停止运行'));
    const scans = calls.filter((c) => c.path === '/api/scan').length;
    down = false;
    await page.waitForFunction(() => document.querySelector('#statusText').textContent.startsWith('本工具已重新运行'), null, { timeout: 10000 });
    await until(() => calls.filter((c) => c.path === '/api/scan').length > scans, { tries: 100, every: 50 });
    assert.equal(await text(page, '#statusText'), '本工具已重新运行，已重新扫描；写入前请再验证一次密钥。');
    await page.waitForFunction(() => !document.querySelector('#verify').disabled, null, { timeout: 10000 });
    await page.click('#verify');
    await page.waitForSelector('#status.ok');
  });

  test('station ids are untrusted text: direction controls stay in their run, a 2,000-character id wraps, a repeated id shows once', async (t) => {
    const rlo = 'evil\u202Egnp.exe';
    const long = 'm'.repeat(2000);
    const app = await startApp(t, target, {
      models: [model(rlo, { credits: 'x1.00' }), model('gpt-5-codex'), model(long), model('gpt-5-codex'), model('claude-sonnet-4-5')],
    });
    await app.write('codex', rlo, [rlo, 'gpt-5-codex', long, 'claude-sonnet-4-5']);
    const { page, errors } = await openPage(t, app);
    await verify(page, app);
    // Each id once; the repeated one says the station listed it twice.
    assert.equal(await text(page, '#modelCount'), '4 个 · 全部写入');
    assert.deepEqual(await page.$$eval('.chip-id', (c) => c.map((e) => e.textContent.length)), [rlo.length, 11, 2000, 17]);
    assert.match(await page.$eval('.chip:nth-child(2)', (c) => c.dataset.tip), /中转站列了两次/);
    await logLine(page, '中转站把 1 个模型列了不止一次，每个只显示、只写入一次');

    // Text after a right-to-left override still reads left to right.
    const leftToRight = (sel) => page.$eval(sel, (e) => {
      const node = [...e.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim().length > 1);
      const r = document.createRange();
      const at = (i) => { r.setStart(node, i); r.setEnd(node, i + 1); return r.getBoundingClientRect().left; };
      const s = node.textContent, first = s.search(/\S/), last = s.length - 1 - [...s].reverse().join('').search(/\S/);
      return at(first) < at(last);
    });
    assert.equal(await leftToRight('.chip:first-child .chip-rate'), true, 'the rate after the id');
    await page.click('.row[data-id=codex] [data-act=history]');
    await page.waitForSelector('#hs:not([hidden])');
    assert.match(await page.$eval('.hs-what', (w) => w.lastElementChild.textContent), /config\.toml/);
    assert.equal(await page.evaluate(() => {
      const files = document.querySelector('.hs-what').lastElementChild, r = document.createRange();
      const at = (i) => { r.setStart(files.firstChild, i); r.setEnd(files.firstChild, i + 1); return r.getBoundingClientRect().left; };
      return at(0) < at(5);
    }), true, 'the file names after the model');
    await page.keyboard.press('Escape');

    // The preview of a write with the long id: it wraps inside the panel, whole.
    await page.focus('.row[data-id=claude-code] select');
    await page.selectOption('.row[data-id=claude-code] select', long);
    await page.click('#preview');
    await page.waitForSelector('#pv:not([hidden])');
    const pv = await page.evaluate(() => {
      const body = document.querySelector('#pvBody');
      return { sideways: body.scrollWidth > body.clientWidth + 1, panel: document.querySelector('#pv').getBoundingClientRect().width, head: document.querySelector('.pv-client h4').textContent.length };
    });
    assert.equal(pv.sideways, false);
    assert.ok(pv.panel <= 1080, `panel ${pv.panel} px wide`);
    assert.ok(pv.head > 2000, 'the whole id is in the heading');
    assert.equal(await page.$eval('.pv-client h4 bdi', (b) => b.dataset.tip), long, 'and in its tip');
    await page.screenshot({ path: path.join(outDir, 'day2-untrusted-ids.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#pv', { state: 'hidden' });

    // Inside a diff line too the override stays in the id: the closing quote and the
    // comma after it read left to right.
    await page.selectOption('.row[data-id=claude-code] select', rlo);
    await page.click('#preview');
    await page.waitForSelector('#pv:not([hidden])');
    const order = await page.evaluate((line) => {
      const pre = document.querySelector('.pv-client pre.diff');
      const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT), nodes = [];
      let all = '';
      for (let n; (n = walk.nextNode());) { nodes.push([n, all.length]); all += n.textContent; }
      const left = (i) => {
        const [n, from] = nodes.findLast(([, f]) => f <= i), r = document.createRange();
        r.setStart(n, i - from);
        r.setEnd(n, i - from + 1);
        return r.getBoundingClientRect().left;
      };
      const at = all.indexOf(line), end = at + line.length;
      return at < 0 ? 'no line ' + line : [at, at + line.indexOf('evil'), end - 2, end - 1].map(left).every((x, i, xs) => i === 0 || xs[i - 1] < x);
    }, '"ANTHROPIC_MODEL": "' + rlo + '",');
    assert.equal(order, true, 'the line reads: key, id, closing quote, comma');
    assert.deepEqual(errors, []);
  });

  test('screen readers hear the client and the time on history, 恢复/撤销 and the edited mark; the mark is focusable with its files', async (t) => {
    const app = await startApp(t, target);
    await app.write('codex', 'gpt-5-codex');
    fs.appendFileSync(path.join(app.home, '.codex/config.toml'), '\n# 我加的一行\n');
    const { page } = await openPage(t, app);
    await page.waitForSelector('.row[data-id=codex] .mark.edited');
    const time = /\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/;
    const name = (sel) => page.$eval(sel, (e) => e.getAttribute('aria-label') || '');
    assert.match(await name('.row[data-id=codex] [data-act=history]'), new RegExp('^「Codex」的写入历史，上次写入 ' + time.source + '$'));
    const mark = '.row[data-id=codex] .mark.edited';
    assert.match(await name(mark), new RegExp('^「Codex」写入后被修改过，上次写入 ' + time.source + '$'));
    assert.equal(await page.$eval(mark, (m) => m.tabIndex), 0);
    const described = await page.$eval(mark, (m) => document.getElementById(m.getAttribute('aria-describedby'))?.textContent);
    assert.ok(described.includes(target.path(path.join(app.home, '.codex', 'config.toml'))), described);
    // Focused from the keyboard, the mark shows its files in the tip.
    await page.focus('.row[data-id=codex] [data-act=history]');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('edited')), true);
    assert.equal(await page.isVisible('#tip'), true);
    assert.ok((await text(page, '#tip')).startsWith('写入后被修改过：'));

    await page.click('.row[data-id=codex] [data-act=history]');
    await page.waitForSelector('#hs:not([hidden])');
    const names = await page.$$eval('#hsBody button:not(.gone)', (bs) => bs.map((b) => b.getAttribute('aria-label')));
    assert.equal(names.length, 2);
    assert.match(names[0], new RegExp('^恢复「Codex」' + time.source + ' 的写入$'));
    assert.match(names[1], new RegExp('^撤销「Codex」' + time.source + ' 的写入$'));
    await page.keyboard.press('Escape');

    // The station's-change mark in the dark theme: 4.5:1 at the least.
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await page.fill('#base', app.station.base);
    app.station.models = [model('gpt-5-codex'), model('kimi-k2')];
    await page.fill('#key', KEY);
    await page.click('#verify');
    await page.waitForSelector('.row[data-id=codex] .mark.drift');
    for (const sel of ['.mark.drift', '.mark.edited']) {
      const ratio = await page.$eval('.row[data-id=codex] ' + sel, (m) => {
        const rgba = (s) => {
          const c = document.createElement('canvas').getContext('2d');
          c.fillStyle = '#000'; c.fillRect(0, 0, 1, 1);
          c.fillStyle = s; c.fillRect(0, 0, 1, 1);
          return [...c.getImageData(0, 0, 1, 1).data];
        };
        // What is behind the mark: its background drawn over the panel.
        const c = document.createElement('canvas').getContext('2d');
        c.fillStyle = getComputedStyle(document.querySelector('.clients')).backgroundColor; c.fillRect(0, 0, 1, 1);
        c.fillStyle = getComputedStyle(m).backgroundColor; c.fillRect(0, 0, 1, 1);
        const bg = [...c.getImageData(0, 0, 1, 1).data];
        const fg = rgba(getComputedStyle(m).color);
        const lum = (p) => p.slice(0, 3).map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
          .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
        const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
        return (a + 0.05) / (b + 0.05);
      });
      assert.ok(ratio >= 4.5, `${sel}: contrast ${ratio.toFixed(2)}:1 in the dark theme`);
    }
  });

  test('history marks the write in effect; a same-second second write keeps its "#2" in the restore dialog', async (t) => {
    const app = await startApp(t, target);
    const older = await app.write('codex', 'gpt-5-codex');
    const newer = await app.write('codex', 'claude-sonnet-4-5');
    // A second write within the second of the older one (named "…-2") cannot be made
    // on demand: the program's own list gets such a copy of the older write (numbered
    // past the newer one when the two real writes shared their second).
    const n = newer.backup === older.backup + '-2' ? 3 : 2;
    const twin = older.backup + '-' + n;
    const { page } = await openPage(t, app, {
      setup: (p) => p.route('**/api/backups?*', async (r) => {
        const list = await (await r.fetch()).json();
        const at = list.findIndex((b) => b.id === older.backup);
        list.splice(at, 0, { ...list[at], id: twin });
        await r.fulfill({ contentType: 'application/json', body: JSON.stringify(list) });
      }),
    });
    await page.click('.row[data-id=codex] [data-act=history]');
    await page.waitForSelector('#hs:not([hidden])');
    const items = await page.$$eval('.hs-item', (is) => is.map((i) => [i.dataset.backup, i.classList.contains('current'), i.querySelector('.hs-time').textContent]));
    assert.deepEqual(items.map((i) => [i[0], i[1]]), [[newer.backup, true], [twin, false], [older.backup, false]]);
    assert.match(items[0][2], /当前生效$/);
    assert.match(items[1][2], new RegExp(` #${n}$`));
    await page.click(`.hs-item[data-backup="${twin}"] [data-act=before]`);
    await page.waitForSelector('#dialog:not([hidden])');
    assert.match(await text(page, '#askText'), new RegExp(`（备份 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d #${n}）？`));
    await page.click('#askNo');
  });

  test('a write refused after the key field changed carries the station\'s reason', async (t) => {
    const app = await startApp(t, target);
    const { page } = await openPage(t, app);
    await verify(page, app);
    await page.fill('#key', 'sk-changed-after-verify');
    await page.click('#apply');
    await until(async () => (await logLines(page)).some((l) => l[0].startsWith('写入失败：')), { tries: 300, every: 50 });
    const line = (await logLines(page)).find((l) => l[0].startsWith('写入失败：'));
    assert.match(line[0], /无效的令牌/);
    assert.equal(line[1], 'error');
    assert.equal(await text(page, '#statusText'), '写入失败：中转站返回 401：无效的令牌');
    assert.equal(app.file('.codex/config.toml'), HOME_FILES['.codex/config.toml']);
  });

  test('a client whose preview writes no file says so', async (t) => {
    const app = await startApp(t, target);
    const { page } = await openPage(t, app, {
      setup: (p) => p.route('**/api/preview', (r) => r.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ 'claude-code': { ok: true, files: [] }, codex: { ok: true, files: [] }, workbuddy: { ok: true, files: [] } }),
      })),
    });
    await verify(page, app);
    await page.click('#preview');
    await page.waitForSelector('#pv:not([hidden])');
    assert.deepEqual(await page.$$eval('.pv-client', (cs) => cs.map((c) => c.querySelector('.pv-none')?.textContent)),
      ['没有写入任何文件', '没有写入任何文件', '没有写入任何文件']);
  });
});

// The layout of rows with a second line and of the model selects, in the window and in
// a browser, against every build.
for (const target of targets()) {
  describe(`rows after a write, laid out (${target.name})`, () => {
    test('rows with a second line grow to it, in the window at 1280×800 and 880×540 in both themes; selects keep their arrow at 880×540 in a browser', async (t) => {
      const app = await startApp(t, target, {
        models: [model('qwen3-coder-plus-2025-09-23'), model('claude-sonnet-4-5-20250929'), model('gpt-5-codex-high'), model('o3')],
      });
      await app.write('codex', 'o3');
      await app.write('claude-code', 'claude-sonnet-4-5-20250929');
      fs.appendFileSync(path.join(app.home, '.codex/config.toml'), '\n# 我加的一行\n');
      app.station.models = app.station.models.filter((m) => m.id !== 'o3').concat([model('kimi-k2-0905-preview')]);
      for (const [w, h, native] of [[1280, 800, true], [880, 540, true], [880, 540, false]]) {
        for (const theme of ['light', 'dark']) {
          const { page } = await openPage(t, app, { native, viewport: { width: w, height: h }, theme });
          await verify(page, app);
          await page.waitForSelector('.row[data-id=codex] .mark.drift');
          const rows = await page.$$eval('#rows .row', (rs) => rs.filter((r) => r.querySelector('select')).map((r) => {
            const box = (e) => e.getBoundingClientRect();
            const row = box(r), who = box(r.querySelector('.who')), sel = box(r.querySelector('select'));
            const marks = r.querySelector('.marks') ? box(r.querySelector('.marks')) : null;
            const next = r.nextElementSibling ? box(r.nextElementSibling) : null;
            return {
              id: r.dataset.id,
              marksBelow: !marks || marks.top >= Math.max(who.bottom, sel.bottom) - 2.5,
              marksInside: !marks || marks.bottom <= row.bottom + 0.5,
              nextBelow: !next || next.top >= row.bottom - 0.5,
              selectWhole: sel.right <= who.right + 0.5 && sel.left >= who.left - 0.5,
              selectWidth: Math.min(sel.right, who.right) - sel.left,
            };
          }));
          await page.screenshot({ path: path.join(outDir, `day2-rows-${native ? 'window' : 'browser'}-${w}x${h}-${theme}-${target.name}.png`) });
          assert.ok(rows.length >= 3);
          for (const r of rows) {
            const where = `${r.id} at ${w}×${h} ${native ? 'window' : 'browser'} ${theme}`;
            assert.equal(r.marksBelow, true, `${where}: the second line runs into the first`);
            assert.equal(r.marksInside, true, `${where}: the second line runs out of the row`);
            assert.equal(r.nextBelow, true, `${where}: the next row overlaps`);
            assert.equal(r.selectWhole, true, `${where}: the select is cut (its arrow hidden)`);
            assert.ok(r.selectWidth >= 120, `${where}: the select is ${r.selectWidth} px wide`);
          }
          await page.close();
        }
      }
    });
  });
}
