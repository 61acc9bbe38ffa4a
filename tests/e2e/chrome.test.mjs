// The page's stand-ins for a window frame and a browser: the title bar and resize
// zones of the native window and the actions they ask for, the context menu of the
// fields and the log with its clipboard calls, and the hover tips. The window and
// clipboard routes are answered by the test, so this runs against any build.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { asNativeWindow, launchBrowser, logLine, logLines, until } from './browser.mjs';
import { fakeStation, model, root, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const outDir = path.join(root, 'test-output');
const KEY = 'sk-chrome-test';
const all = targets();
const target = all[0];

let browser;
const apps = new Map();  // target name -> its program, the station and the home
before(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  browser = await launchBrowser();
  for (const tg of all) {
    const home = tempDir(null, 'chrome-home');
    writeTree(home, { '.claude/settings.json': '{}\n', '.codex/config.toml': 'model = "o3"\n' });
    const station = await fakeStation(null, {
      key: KEY,
      models: Array.from({ length: 60 }, (_, i) => model(`station-model-${i}`, i % 2 ? { credits: 'x1.00' } : {})),
    });
    const env = tg.windows ? {} : { PATH: tempDir(null, 'chrome-path') };
    const program = await startProgram(null, tg, { home, env });
    apps.set(tg.name, { url: program.url, station, program, home });
  }
});
after(async () => {
  await browser?.close();
  for (const app of apps.values()) {
    await app.program.stop();
    await app.station.close();
    fs.rmSync(app.home, { recursive: true, force: true });
  }
});

// Opens the page, native or not, with the window actions and the clipboard answered
// here and recorded.
async function open(t, { native = true, theme = 'light', viewport = { width: 1080, height: 720 }, on = target } = {}) {
  const app = apps.get(on.name);
  const page = await browser.context.newPage();
  t.after(() => page.close());
  await page.setViewportSize(viewport);
  if (native) await asNativeWindow(page, { dark: theme === 'dark' });
  const actions = [];
  const requests = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) requests.push(r.method() + ' ' + u.pathname + u.search);
    if (u.pathname === '/api/win/action') actions.push(JSON.parse(r.postData()));
  });
  if (native) await page.route('**/api/win/action', (r) => r.fulfill({ contentType: 'application/json', body: '{"ok":true}\n' }));
  const clip = { text: '', fail: false, calls: [] };
  await page.route('**/api/clipboard', (r) => {
    const req = r.request();
    clip.calls.push(req.method() === 'POST' ? ['POST', JSON.parse(req.postData()).text] : ['GET']);
    if (clip.fail) return r.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: '剪贴板被别的程序占用\n' });
    if (req.method() === 'POST') {
      clip.text = JSON.parse(req.postData()).text;
      return r.fulfill({ contentType: 'application/json', body: '{"ok":true}\n' });
    }
    return r.fulfill({ contentType: 'application/json', body: JSON.stringify({ text: clip.text }) + '\n' });
  });
  await page.goto(app.url + '?theme=' + theme);
  await logLine(page, '就绪。');
  await page.fill('#base', app.station.base);
  return { page, actions, requests, clip };
}

async function verified(page) {
  await page.fill('#key', KEY);
  await page.click('#verify');
  await page.waitForSelector('#status.ok');
}

// Lets every request that the last gesture started show up: a marker request sent
// after them is seen last.
async function settle(page, requests) {
  const marker = '/api/ping?settle=' + Math.random();
  await page.evaluate((m) => fetch(m), marker);
  await until(() => requests.includes('GET ' + marker));
}

const box = (page, sel) => page.$eval(sel, (e) => {
  const r = e.getBoundingClientRect();
  return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 2) / 2);
});

async function pressAt(page, x, y, button = 'left') {
  await page.mouse.move(x, y);
  await page.mouse.down({ button });
  await page.mouse.up({ button });
}

describe(`page chrome (${target.name})`, () => {
  test('with the preview panel or a dialog open, the title bar still moves, sizes, minimizes and closes the window', async (t) => {
    const { page, actions, requests } = await open(t);
    await verified(page);
    const boxes = [
      ['#pv', 'pvYes', async () => page.click('#preview')],
      ['#dialog', 'askYes', async () => page.evaluate(() => { window.asked = ask('撤销写入', '回到写入之前？', '撤销'); })],
    ];
    const centre = async (sel) => {
      const [x, y, w, h] = await box(page, sel);
      return [x + w / 2, y + h / 2];
    };
    for (const [sel, focused, show] of boxes) {
      await show();
      await page.waitForSelector(sel + ':not([hidden])');
      // Only the page below the bar is inert (and the bar's rescan button, which is the page's).
      assert.deepEqual(await page.evaluate(() => ['main', '#titlebar', '#rescan'].map((q) => document.querySelector(q).inert)),
        [true, false, true], sel);
      assert.equal((await box(page, '#veil'))[1], 52, 'the veil starts below the bar');
      assert.ok((await box(page, sel))[1] >= 52, 'the box stays below the bar');
      // A press on the bar drags, a double click maximizes, the three buttons act.
      await pressAt(page, 300, 26);
      await page.mouse.dblclick(700, 30);
      for (const light of ['.light.close', '.light.minimize', '.light.zoom']) await pressAt(page, ...(await centre(light)));
      await settle(page, requests);
      assert.deepEqual(actions.splice(0), [
        { action: 'drag', edge: '' }, { action: 'drag', edge: '' }, { action: 'drag', edge: '' }, { action: 'maximize', edge: '' },
        { action: 'close', edge: '' }, { action: 'minimize', edge: '' }, { action: 'maximize', edge: '' },
      ], sel);
      // The box is still open and keeps the focus.
      assert.equal(await page.isVisible(sel), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), focused);
      // Below the bar a press still lands on the veil, which answers no.
      await pressAt(page, 60, 700);
      assert.equal(await page.isVisible(sel), false);
      await settle(page, requests);
      assert.deepEqual(actions, []);
      assert.deepEqual(await page.evaluate(() => ['main', '#rescan'].map((q) => document.querySelector(q).inert)), [false, false]);
    }
    assert.equal(await page.evaluate(() => window.asked), false);
  });

  test('in a browser there is no title bar, no resize zone, and no window action is sent; 重新扫描 is in the clients panel', async (t) => {
    const { page, requests } = await open(t, { native: false });
    const found = await page.evaluate(() => ({
      native: document.documentElement.classList.contains('native'),
      chrome: document.querySelectorAll('#titlebar, .rz, .light, #rescan').length,
      rescanText: document.body.innerText.includes('重新扫描'),
      top: getComputedStyle(document.querySelector('.grid')).paddingTop,
    }));
    assert.deepEqual(found, { native: false, chrome: 0, rescanText: true, top: '20px' });
    assert.equal(await page.$eval('#rescanHere', (b) => b.closest('.clients') !== null), true);
    await pressAt(page, 4, 4);
    await pressAt(page, 540, 2);
    await page.mouse.dblclick(700, 10);
    await pressAt(page, 1077, 400);
    await page.evaluate(() => { winAction('close'); winAction('resize', 'top'); });
    await settle(page, requests);
    assert.deepEqual(requests.filter((r) => r.includes('/api/win/action')), []);
  });

  test('the context menu of a field: items, enabled states and the clipboard', async (t) => {
    const { page, clip } = await open(t);
    const base = apps.get(target.name).station.base; // http://127.0.0.1:PORT
    await page.evaluate(() => {
      window.inputs = 0;
      document.querySelector('#base').addEventListener('input', () => { window.inputs++; });
    });
    const items = () => page.$$eval('#menu:not([hidden]) .mi', (ms) => ms.map((m) =>
      [m.querySelector('.label').textContent, m.querySelector('.hint').textContent, !m.classList.contains('off')]));
    const select = (s, e) => page.$eval('#base', (f, [a, b]) => { f.focus(); f.setSelectionRange(a, b); }, [s, e]);
    // A right click on the selected text keeps the selection (elsewhere it moves the caret).
    const field = await box(page, '#base');
    const rightClick = () => page.mouse.click(field[0] + 13, field[1] + field[3] / 2, { button: 'right' });
    const state = () => page.$eval('#base', (f) => [f.value, f.selectionStart, f.selectionEnd, document.activeElement === f, window.inputs]);
    const choose = async (item) => {
      await page.click(`#menu .mi[data-item=${item}]`);
      assert.equal(await page.isVisible('#menu'), false, item + ' closes the menu');
    };

    // Without a selection only "粘贴" and "全选" can be chosen; a disabled item does nothing.
    await select(3, 3);
    await rightClick();
    assert.deepEqual(await items(), [
      ['剪切', 'Ctrl+X', false], ['复制', 'Ctrl+C', false], ['粘贴', 'Ctrl+V', true], ['全选', 'Ctrl+A', true],
    ]);
    await page.click('#menu .mi[data-item=cut]', { force: true });
    assert.equal(await page.isVisible('#menu'), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#menu'), false);
    assert.deepEqual(clip.calls, []);

    // Copy sends the selected range and leaves the field as it was.
    await select(0, 4);
    await rightClick();
    assert.deepEqual((await items()).map((i) => i[2]), [true, true, true, true]);
    await choose('copy');
    await until(() => clip.calls.length === 1);
    assert.deepEqual(clip.calls.splice(0), [['POST', 'http']]);
    assert.deepEqual(await state(), [base, 0, 4, true, 0]);

    // Cut: once the clipboard has the text, the range goes and the caret stays in its place.
    await rightClick();
    await choose('cut');
    await page.waitForFunction(() => window.inputs === 1);
    assert.deepEqual(clip.calls.splice(0), [['POST', 'http']]);
    assert.deepEqual(await state(), [base.replace('http', ''), 0, 0, true, 1]);

    // Paste replaces the selection with the clipboard's text, caret after it.
    await page.fill('#base', base);
    await page.evaluate(() => { window.inputs = 0; });
    clip.text = '本机😀';
    await select(0, 4);
    await rightClick();
    await choose('paste');
    await page.waitForFunction(() => window.inputs === 1);
    assert.deepEqual(clip.calls.splice(0), [['GET']]);
    assert.deepEqual(await state(), [base.replace('http', '本机😀'), 4, 4, true, 1]);

    // An empty clipboard pastes nothing; a failing one neither cuts nor pastes.
    clip.text = '';
    await select(0, 2);
    await rightClick();
    await choose('paste');
    await until(() => clip.calls.length === 1);
    clip.fail = true;
    for (const item of ['cut', 'paste']) {
      await select(0, 2);
      await rightClick();
      await choose(item);
    }
    await until(() => clip.calls.length === 3);
    assert.deepEqual(clip.calls.splice(0).map((c) => c[0]), ['GET', 'POST', 'GET']);
    assert.deepEqual((await state()).slice(0, 1).concat((await state()).slice(4)), [base.replace('http', '本机😀'), 1]);

    // Select all.
    await page.focus('#key');
    await page.click('#base', { button: 'right' });
    await choose('all');
    const value = await page.inputValue('#base');
    assert.deepEqual((await state()).slice(0, 4), [value, 0, value.length, true]);

    // The password field has the same menu.
    await page.click('#key', { button: 'right' });
    assert.deepEqual((await items()).map((i) => i[0]), ['剪切', '复制', '粘贴', '全选']);
    // It closes on a press elsewhere and when the window loses focus.
    await page.mouse.click(600, 80);
    assert.equal(await page.isVisible('#menu'), false);
    await page.click('#key', { button: 'right' });
    await page.evaluate(() => dispatchEvent(new Event('blur')));
    assert.equal(await page.isVisible('#menu'), false);
  });

  test('the context menu of the log, its clamping, and no menu elsewhere', async (t) => {
    const { page, clip } = await open(t, { theme: 'dark' });
    await verified(page);
    const items = () => page.$$eval('#menu:not([hidden]) .mi', (ms) => ms.map((m) =>
      [m.querySelector('.label').textContent, !m.classList.contains('off')]));

    // No selection: only "全选"; it selects the whole log, and "复制" then sends it.
    await page.evaluate(() => getSelection().removeAllRanges());
    const logBox = await box(page, '#log');
    await page.mouse.click(logBox[0] + 200, logBox[1] + 10, { button: 'right' });
    assert.deepEqual(await items(), [['复制', false], ['全选', true]]);
    await page.click('#menu .mi[data-item=all]');
    const selected = await page.evaluate(() => getSelection().toString());
    assert.ok(selected.includes('就绪。') && selected.includes('密钥验证通过'), selected);
    assert.equal(await page.evaluate(() => document.querySelector('#log').contains(getSelection().anchorNode)), true);
    await page.mouse.click(logBox[0] + 200, logBox[1] + 10, { button: 'right' });
    assert.deepEqual(await items(), [['复制', true], ['全选', true]]);
    // An enabled item under the pointer takes the accent colour (dark text in the dark theme).
    await page.hover('#menu .mi[data-item=copy]');
    const hovered = await page.$eval('#menu .mi', (m) => [getComputedStyle(m).backgroundColor, getComputedStyle(m).color]);
    assert.deepEqual(hovered, ['rgb(167, 139, 250)', 'rgb(23, 16, 31)']);
    await page.screenshot({ path: path.join(outDir, 'chrome-native-dark-menu.png') });
    await page.click('#menu .mi[data-item=copy]');
    await until(() => clip.calls.length === 1);
    assert.deepEqual(clip.calls, [['POST', selected]]);

    // Near the bottom right corner the menu is pulled back inside, 8 px from the edges.
    await page.mouse.click(logBox[0] + logBox[2] - 4, logBox[1] + logBox[3] - 4, { button: 'right' });
    const menu = await page.evaluate(() => {
      const m = document.querySelector('#menu'), r = m.getBoundingClientRect(), cs = getComputedStyle(m);
      return { at: [r.right, r.bottom], want: [innerWidth - 8, innerHeight - 8], width: r.width,
        look: [cs.minWidth, cs.paddingTop, cs.borderRadius, cs.backgroundColor] };
    });
    assert.deepEqual(menu.at, menu.want);
    assert.ok(menu.width >= 156);
    assert.deepEqual(menu.look, ['156px', '4px', '8px', 'rgb(42, 42, 44)']);
    await page.keyboard.press('Escape');

    // Near the top left corner the menu keeps 6 px from the edges.
    await page.$eval('#key', (f) => f.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 1, clientY: 2 })));
    assert.deepEqual(await page.$eval('#menu', (m) => [m.style.left, m.style.top]), ['6px', '6px']);
    await page.keyboard.press('Escape');

    // The chips, the client rows and the panels keep the event to themselves: no menu.
    await page.evaluate(() => {
      window.prevented = [];
      addEventListener('contextmenu', (e) => window.prevented.push(e.defaultPrevented));
    });
    for (const sel of ['.chip', '.row[data-id=codex] .name', '#clientsTitle', '#verify']) {
      await page.click(sel, { button: 'right' });
      assert.equal(await page.isVisible('#menu'), false, sel);
    }
    assert.deepEqual(await page.evaluate(() => window.prevented), [false, false, false, false]);
  });

  test('hover tips: text, placement, clamping near the corner, and hiding', async (t) => {
    const { page } = await open(t);
    const tip = () => page.$eval('#tip', (e) => {
      const r = e.getBoundingClientRect();
      return e.hidden ? null : { text: e.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });

    const [ex, ey] = await page.$eval('#eye', (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left + 5), Math.round(r.top + 5)]; });
    await page.mouse.move(ex, ey);
    assert.deepEqual(await tip(), { ...(await tip()), text: '显示密钥', left: ex + 16, top: ey + 18 });
    const look = await page.$eval('#tip', (e) => {
      const cs = getComputedStyle(e);
      return [cs.fontSize, cs.lineHeight, cs.whiteSpace, cs.maxWidth, cs.pointerEvents, cs.backgroundColor, cs.color, cs.borderRadius,
        +cs.zIndex > +getComputedStyle(document.querySelector('#dialog')).zIndex, /mono|Consolas|Cascadia/i.test(cs.fontFamily)];
    });
    assert.deepEqual(look, ['11.5px', '18.4px', 'pre-wrap', '540px', 'none', 'rgba(48, 48, 50, 0.96)', 'rgb(245, 245, 247)', '7px', true, true]);
    // A press hides it; so do the wheel and the window losing focus.
    await page.mouse.down();
    assert.equal(await tip(), null);
    await page.mouse.up();

    // A row whose tip is empty shows none.
    await page.$eval('.row[data-id=opencode]', (r) => { r.dataset.tip = ''; });
    const other = await box(page, '.row[data-id=opencode]');
    await page.mouse.move(other[0] + 200, other[1] + 8);
    assert.equal(await tip(), null);

    // A row's tip stays where it first showed while the pointer moves inside the row.
    const row = await box(page, '.row[data-id=codex]');
    await page.mouse.move(row[0] + 4, row[1] + 4);
    const first = await tip();
    assert.match(first.text, /^检测到：\n.+\n\n写入的配置文件：\n/s);
    await page.mouse.move(row[0] + 40, row[1] + row[3] / 2); // onto the name
    assert.deepEqual(await tip(), first);
    await page.evaluate(() => dispatchEvent(new Event('blur')));
    assert.equal(await tip(), null);
    // The wheel hides it too (over a panel that does not scroll, so nothing new slides under the pointer).
    await page.mouse.move(ex, ey);
    assert.equal((await tip()).text, '隐藏密钥', 'the eye was clicked above: its tip now says so');
    await page.mouse.wheel(0, 30);
    // The wheel reaches the page through the compositor, after the call returns.
    assert.equal(await until(async () => (await tip()) === null), true);

    // Near the bottom right corner a long tip is pulled inside, 10 px from the edges.
    await page.evaluate(() => {
      const spot = document.createElement('div');
      spot.id = 'corner';
      spot.style.cssText = 'position:fixed;right:0;bottom:0;width:30px;height:30px;z-index:300';
      const missing = [...document.querySelectorAll('.row')].find((r) => (r.dataset.tip || '').startsWith('没找到'));
      spot.dataset.tip = missing.dataset.tip + '\n' + 'x'.repeat(200);
      document.body.append(spot);
    });
    await page.mouse.move(1070, 710);
    const corner = await tip();
    assert.ok(corner.text.startsWith('没找到，按这些位置判断'));
    assert.deepEqual([corner.right, corner.bottom], [1070, 710]);
    assert.ok(corner.left >= 8 && corner.top >= 8 && corner.right - corner.left <= 540);
    // And the frame's own tips: on the three buttons.
    await page.mouse.move(22, 26);
    assert.equal((await tip()).text, '关闭');
    await page.screenshot({ path: path.join(outDir, 'chrome-native-light-tip.png') });
  });

  test('in a browser the context menu and the tips work as well', async (t) => {
    const { page, clip, requests } = await open(t, { native: false });
    await page.$eval('#base', (f) => { f.focus(); f.setSelectionRange(0, 4); });
    const field = await box(page, '#base');
    await page.mouse.click(field[0] + 13, field[1] + field[3] / 2, { button: 'right' });
    await page.click('#menu .mi[data-item=copy]');
    await until(() => clip.calls.length === 1);
    assert.deepEqual(clip.calls, [['POST', 'http']]);
    await page.hover('#eye');
    assert.equal(await page.$eval('#tip', (e) => (e.hidden ? null : e.textContent)), '显示密钥');
    await settle(page, requests);
    assert.deepEqual(requests.filter((r) => r.includes('/api/win/action')), []);
  });
});

// The window's own layout (title bar, buttons, resize zones, scroll bars) as the page
// served by every build draws it.
for (const on of all) {
  describe(`window chrome laid out (${on.name})`, () => {
    test('in the native window: the title bar, its buttons and the resize zones send their actions', async (t) => {
      const { page, actions, requests } = await open(t, { on });
      const bar = await page.evaluate(() => {
        const b = document.querySelector('#titlebar'), cs = getComputedStyle(b), title = document.querySelector('.wtitle');
        const grid = document.querySelector('.grid');
        return {
          rect: [b.getBoundingClientRect().top, b.getBoundingClientRect().height, b.getBoundingClientRect().width],
          position: cs.position, padding: [cs.paddingLeft, cs.paddingRight], line: cs.borderBottom,
          title: [title.textContent, getComputedStyle(title).fontSize, getComputedStyle(title).fontWeight, getComputedStyle(title).pointerEvents],
          titleCentre: Math.round(title.getBoundingClientRect().left + title.getBoundingClientRect().width / 2),
          rescan: document.querySelector('#rescan').textContent,
          contentTop: parseFloat(getComputedStyle(grid).paddingTop),
        };
      });
      assert.deepEqual(bar, {
        rect: [0, 52, 1080], position: 'fixed', padding: ['16px', '16px'], line: '1px solid rgba(0, 0, 0, 0.08)',
        title: ['Orvel 接入导入器', '13px', '600', 'none'], titleCentre: 540, rescan: '重新扫描', contentTop: 58,
      });

      const lights = await page.$$eval('.light', (bs) => bs.map((b) => {
        const r = b.getBoundingClientRect();
        return [b.dataset.tip, b.getAttribute('aria-label'), getComputedStyle(b).backgroundColor, getComputedStyle(b).color,
          Math.round(r.left), r.width, r.height, getComputedStyle(b).borderRadius];
      }));
      assert.deepEqual(lights, [
        ['关闭', '关闭', 'rgb(255, 95, 87)', 'rgb(125, 15, 10)', 16, 12, 12, '50%'],
        ['最小化', '最小化', 'rgb(254, 188, 46)', 'rgb(138, 90, 0)', 36, 12, 12, '50%'],
        ['缩放', '缩放', 'rgb(40, 200, 64)', 'rgb(11, 95, 24)', 56, 12, 12, '50%'],
      ]);
      // The glyphs show only while the pointer is over the three buttons.
      const glyphs = () => page.$$eval('.light svg', (s) => s.map((g) => getComputedStyle(g).opacity));
      assert.deepEqual(await glyphs(), ['0', '0', '0']);
      await page.hover('.light.minimize');
      assert.ok(await until(async () => (await glyphs()).every((o) => o === '1')), 'glyphs fade in');

      const zones = await page.$$eval('.rz', (zs) => zs.map((z) => {
        const r = z.getBoundingClientRect();
        return [z.dataset.edge, r.left, r.top, r.width, r.height, getComputedStyle(z).cursor];
      }));
      assert.deepEqual(zones, [
        ['top', 8, 0, 1064, 5, 'ns-resize'],
        ['bottom', 8, 715, 1064, 5, 'ns-resize'],
        ['left', 0, 8, 5, 704, 'ew-resize'],
        ['right', 1075, 8, 5, 704, 'ew-resize'],
        ['topleft', 0, 0, 10, 10, 'nwse-resize'],
        ['topright', 1070, 0, 10, 10, 'nesw-resize'],
        ['bottomleft', 0, 710, 10, 10, 'nesw-resize'],
        ['bottomright', 1070, 710, 10, 10, 'nwse-resize'],
      ]);

      // A press in the middle of each zone (they lie above the title bar) asks to resize by that edge.
      for (const [edge, x, y, w, h] of zones) {
        await pressAt(page, x + w / 2, y + h / 2);
        await settle(page, requests);
        assert.deepEqual(actions.splice(0), [{ action: 'resize', edge }], edge);
      }
      // The title bar: a press drags, also on the title; a double click drags twice and then maximizes.
      await pressAt(page, 300, 26);
      await pressAt(page, 540, 26);
      await page.mouse.dblclick(700, 30);
      await settle(page, requests);
      assert.deepEqual(actions.splice(0), [
        { action: 'drag', edge: '' }, { action: 'drag', edge: '' },
        { action: 'drag', edge: '' }, { action: 'drag', edge: '' }, { action: 'maximize', edge: '' },
      ]);
      // The buttons act without starting a drag; a right press and a double click on them do nothing more.
      for (const [sel, action] of [['.light.close', 'close'], ['.light.minimize', 'minimize'], ['.light.zoom', 'maximize']]) {
        await page.click(sel);
        await settle(page, requests);
        assert.deepEqual(actions.splice(0), [{ action, edge: '' }], sel);
      }
      // "重新扫描" scans, and not quietly.
      const scans = async () => (await logLines(page)).filter((l) => l[0] === '扫描完成：本机 2 个客户端在册').length;
      const before = await scans();
      await page.click('#rescan');
      assert.equal(await until(async () => (await scans()) === before + 1), true);
      await pressAt(page, 300, 26, 'right');
      await page.dblclick('#rescan');
      await settle(page, requests);
      assert.deepEqual(actions, []);
    });

    test('scroll bars are thin; screenshots of the title bar in both themes', async (t) => {
      for (const theme of ['light', 'dark']) {
        const { page } = await open(t, { theme, on });
        await verified(page);
        const widths = await page.evaluate(() => ['#chips', '#rows'].map((s) => {
          const e = document.querySelector(s);
          return [e.scrollHeight > e.clientHeight, e.offsetWidth - e.clientWidth];
        }));
        assert.deepEqual(widths, [[true, 9], [true, 9]]);
        const line = await page.$eval('#titlebar', (b) => getComputedStyle(b).borderBottomColor);
        assert.equal(line, theme === 'light' ? 'rgba(0, 0, 0, 0.08)' : 'rgba(255, 255, 255, 0.07)');
        await page.hover('.light.zoom');
        await until(async () => (await page.$eval('.light svg', (g) => getComputedStyle(g).opacity)) === '1');
        await page.screenshot({ path: path.join(outDir, `chrome-native-${theme}-${on.name}.png`) });
      }
    });
  });
}
