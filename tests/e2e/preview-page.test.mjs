// The page's preview of a write and its per-client model choice, in a real browser
// against the native program: the diffs shown, "取消" writing nothing, "确认写入"
// writing what was shown, and the key never in the page's text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { watchPaints, launchBrowser, logLine, logLines, until } from './browser.mjs';
import { fakeStation, model, readText, root, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const outDir = path.join(root, 'test-output');
const KEY = 'sk-pvpage-0123456789abcdef';
const CATALOG = [model('gpt-5-codex', { credits: 'x1.00' }), model('claude-sonnet-4-5'), model('kimi-k2')];
const HOME_FILES = {
  '.claude/settings.json': '{\n  "theme": "dark"\n}\n',
  '.codex/config.toml': 'model = "o3"\n',
};

let browser;
before(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); });

async function startApp(t, target, files = HOME_FILES) {
  const home = tempDir(t, 'pvpage-home');
  writeTree(home, files);
  const station = await fakeStation(t, { models: CATALOG, key: KEY });
  const program = await startProgram(t, target, { home, env: target.windows ? {} : { PATH: tempDir(t, 'pvpage-path') } });
  return { url: program.url.replace(/\/$/, ''), base: station.base, home, file: (rel) => readText(path.join(home, rel)) };
}

// A page that records its API calls and, from its first mutation on, whether the
// key ever showed up in the text of the document.
async function openPage(t, app, setup) {
  const page = await browser.context.newPage();
  t.after(() => page.close());
  await page.addInitScript((key) => {
    window.__keySeen = [];
    const look = () => {
      if (document.body && document.body.textContent.includes(key)) window.__keySeen.push(document.body.textContent.slice(0, 200));
    };
    new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  }, KEY);
  if (setup) await setup(page);
  const calls = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) calls.push({ path: u.pathname, body: r.postData() });
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(app.url + '/');
  await logLine(page, '就绪。');
  await page.fill('#base', app.base);
  await page.fill('#key', KEY);
  await page.click('#verify');
  await page.waitForSelector('#status.ok');
  return { page, calls, errors };
}

async function keyNeverShown(page) {
  assert.deepEqual(await page.evaluate(() => window.__keySeen), []);
  assert.equal((await page.evaluate(() => document.body.innerText)).includes(KEY), false);
}

// Diffs are built as they come near sight: scroll the panel through, boundedly.
async function buildAllDiffs(page) {
  for (let i = 0; i < 200; i++) {
    const left = await page.$eval('#pvBody', (b) => {
      b.scrollTop += b.clientHeight;
      return b.querySelectorAll('.diff-slot').length;
    });
    if (!left) break;
    await page.waitForTimeout(20);
  }
  await page.$eval('#pvBody', (b) => { b.scrollTop = 0; });
}

// What the open panel shows: per client its heading, and per file its name, tags and diff.
async function shown(page) {
  await buildAllDiffs(page);
  return page.$$eval('#pvBody .pv-client', (cs) => cs.map((c) => ({
    id: c.dataset.id,
    title: c.querySelector('h4').textContent,
    error: c.querySelector('.pv-err')?.textContent ?? null,
    files: [...c.querySelectorAll('.pv-file')].map((f) => ({
      name: f.querySelector('.pv-path').dataset.tip.split(/[\\/]/).pop(),
      tags: [...f.querySelectorAll('.pv-tag')].map((x) => x.textContent),
      diff: f.querySelector('.diff')?.textContent ?? '',
    })),
  })));
}

const target = targets()[0];

describe(`preview panel and model choice (${target.name})`, () => {
  test('the row\'s model reaches preview and write; 取消 writes nothing; 确认写入 writes what was shown', async (t) => {
    const app = await startApp(t, target);
    const { page, calls, errors } = await openPage(t, app);

    const picks = () => page.$$eval('#rows .row', (rs) => rs.map((r) => [r.dataset.id, r.querySelector('select.pick')?.value ?? null]));
    assert.deepEqual((await picks()).slice(0, 3), [['claude-code', 'claude-sonnet-4-5'], ['codex', 'gpt-5-codex'], ['claude-desktop', null]]);
    assert.equal(await page.$eval('#preview', (b) => b.disabled), false);
    await page.focus('.row[data-id=codex] select');
    assert.deepEqual(await page.$$eval('.row[data-id=codex] option', (os) => os.map((o) => o.value)), CATALOG.map((m) => m.id));
    await page.selectOption('.row[data-id=codex] select', 'kimi-k2');
    assert.equal((await picks())[1][1], 'kimi-k2');
    assert.equal(await page.$eval('.row[data-id=codex] input', (b) => b.checked), true, 'choosing a model leaves the tick alone');

    await page.click('#preview');
    await page.waitForSelector('#pv:not([hidden])');
    const wanted = [{ id: 'claude-code', model: 'claude-sonnet-4-5' }, { id: 'codex', model: 'kimi-k2' }];
    const asked = calls.filter((c) => c.path === '/api/preview').map((c) => JSON.parse(c.body));
    assert.equal(asked.length, 1);
    assert.deepEqual(asked[0].items, wanted);
    assert.equal(asked[0].key, KEY);
    assert.deepEqual(asked[0].models, CATALOG.map((m) => m.id));
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pvYes');

    const view = await shown(page);
    assert.deepEqual(view.map((c) => [c.id, c.title, c.error]), [
      ['claude-code', 'Claude Code · claude-sonnet-4-5', null],
      ['codex', 'Codex · kimi-k2', null],
    ]);
    assert.deepEqual(view[1].files.map((f) => [f.name, f.tags]).sort(),
      [['auth.json', ['新文件']], ['config.toml', []], ['orvel-model-catalog.json', ['新文件']]]);
    assert.deepEqual(view[0].files.map((f) => [f.name, f.tags]), [['settings.json', []]]);
    const config = view[1].files.find((f) => f.name === 'config.toml').diff;
    assert.match(config, /^-model = "o3"$/m);
    assert.match(config, /^\+model = "kimi-k2"$/m);
    assert.match(view[0].files[0].diff, /^\+.*claude-sonnet-4-5/m);
    assert.ok(view.some((c) => c.files.some((f) => f.diff.includes('sk-p…'))), 'the key is shown masked');
    // Added lines in the ok colour, removed ones in the error colour, 11 px monospace.
    const look = await page.evaluate(() => {
      const probe = (v) => { const e = document.createElement('i'); e.style.color = `var(${v})`; document.body.append(e); const c = getComputedStyle(e).color; e.remove(); return c; };
      const pre = document.querySelector('.diff');
      return {
        add: getComputedStyle(document.querySelector('.diff .add')).color === probe('--ok'),
        del: getComputedStyle(document.querySelector('.diff .del')).color === probe('--err'),
        size: getComputedStyle(pre).fontSize,
        mono: /mono|Consolas|Menlo/i.test(getComputedStyle(pre).fontFamily),
      };
    });
    assert.deepEqual([look.add, look.del, look.size, look.mono], [true, true, '11px', true]);
    await keyNeverShown(page);
    for (const theme of ['light', 'dark']) {
      await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
      await page.screenshot({ path: path.join(outDir, `preview-panel-${theme}.png`) });
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));

    await page.click('#pvNo');
    assert.equal(await page.isVisible('#pv'), false);
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), false);
    assert.equal(calls.filter((c) => c.path === '/api/apply').length, 0);
    assert.equal(app.file('.codex/config.toml'), HOME_FILES['.codex/config.toml']);
    assert.equal(app.file('.claude/settings.json'), HOME_FILES['.claude/settings.json']);
    assert.equal(fs.existsSync(path.join(app.home, '.codex/auth.json')), false);

    await page.click('#preview');
    await page.waitForSelector('#pv:not([hidden])');
    const again = await shown(page);
    await page.click('#pvYes');
    await page.waitForSelector('#toast.show');
    assert.equal(await page.isVisible('#pv'), false);
    const applied = calls.filter((c) => c.path === '/api/apply').map((c) => JSON.parse(c.body));
    assert.equal(applied.length, 1);
    assert.deepEqual(applied[0], calls.filter((c) => c.path === '/api/preview').map((c) => JSON.parse(c.body))[1]);
    assert.deepEqual(applied[0].items, wanted);
    const written = app.file('.codex/config.toml');
    assert.match(written, /^model = "kimi-k2"$/m);
    // Every added line shown is in the file, the key in it shown masked.
    const writtenMasked = written.replaceAll(KEY, KEY.slice(0, 4) + '…');
    for (const line of again[1].files.find((f) => f.name === 'config.toml').diff.split('\n')) {
      if (line.startsWith('+') && !line.startsWith('+++')) assert.ok(writtenMasked.includes(line.slice(1) + '\n'), `written: ${line}`);
    }
    assert.ok((await logLines(page)).some((l) => /^codex：已写入（备份 .+）$/.test(l[0]) && l[1] === 'ok'));
    // The choice survives the rescan after the write, and a new verification: the row
    // remembers the model of its last write while the station offers it.
    await page.waitForFunction(() => document.querySelector('.row[data-id=codex] .state').textContent === '已托管');
    assert.equal((await picks())[1][1], 'kimi-k2');
    await page.click('#verify');
    await page.waitForSelector('#verify:not(:disabled)');
    await page.waitForSelector('#status.ok');
    assert.equal((await picks())[1][1], 'kimi-k2');
    assert.equal((await picks())[0][1], 'claude-sonnet-4-5');
    await keyNeverShown(page);
    assert.deepEqual(errors, []);
  });

  test('the credentials a write takes out are said in words, in the preview and in the row\'s result', async (t) => {
    const other = 'sk-other-NEVERSHOWN77';
    const app = await startApp(t, target, {
      '.claude/settings.json': JSON.stringify({ apiKeyHelper: `echo ${other}`, env: { ANTHROPIC_CUSTOM_HEADERS: `X-Team: red\nx-api-key: ${other}` } }),
    });
    const { page, errors } = await openPage(t, app);
    await page.click('#preview');
    await page.waitForSelector('#pv:not([hidden])');
    const file = path.join(app.home, '.claude', 'settings.json');
    const said = [
      `已移除 apiKeyHelper（${file}）：它会把另一个密钥一起发给中转站`,
      `已移除 env.ANTHROPIC_CUSTOM_HEADERS 的 x-api-key 头（${file}）：它会把另一个密钥一起发给中转站`,
    ];
    assert.deepEqual(await page.$$eval('.pv-client[data-id=claude-code] .pv-removed', (ps) => ps.map((p) => p.textContent)), said);
    await page.click('#pvYes');
    await page.waitForSelector('#toast.show');
    const lines = (await logLines(page)).filter((l) => l[0].startsWith('claude-code：'));
    assert.match(lines[0][0], /^claude-code：已写入（备份 .+）$/);
    assert.deepEqual(lines.slice(1), said.map((s) => ['claude-code：' + s, 'ok']));
    assert.equal(JSON.parse(app.file('.claude/settings.json')).apiKeyHelper, undefined);
    assert.equal((await page.evaluate(() => document.body.innerText)).includes('NEVERSHOWN77'), false);
    await keyNeverShown(page);
    assert.deepEqual(errors, []);
  });

  test('errors, markup and a megabyte of diff show as text; a failed request is logged', async (t) => {
    const app = await startApp(t, target);
    const big = Array.from({ length: 40000 }, (_, i) => (i % 3 === 0 ? '+' : i % 3 === 1 ? '-' : ' ') + 'line ' + i + ' <b>x</b>'.padEnd(20, '.')).join('\n');
    const bigDiff = '--- old\n+++ new\n@@ -1,26667 +1,26667 @@\n' + big + '\n\\ No newline at end of file\n';
    let mode = 'reply';
    const { page, errors } = await openPage(t, app, (p) => p.route('**/api/preview', (r) => (mode === 'fail'
      ? r.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: '所选模型不在当前站点清单中\n' })
      : r.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({
          'claude-code': { ok: true, files: [
            { path: '/h/.claude/settings.json', exists: true, diff: bigDiff },
            { path: '/h/.claude/<img src=x onerror="window.__hit=1">.json', exists: true, diff: '' },
          ] },
          codex: { ok: false, error: 'Codex config.toml 不是合法 TOML：<script>window.__hit=2</script>' },
        }),
      }))));
    assert.ok(bigDiff.length > 1e6);
    // A figure, not a check: from the click to the panel drawn with the megabyte diff.
    // The click time includes the test's own route handing over the reply.
    const times = [], drawn = [];
    for (let i = 0; i < 5; i++) {
      await page.evaluate(() => performance.clearMarks());
      const t0 = performance.now();
      await page.click('#preview');
      await page.waitForSelector('#pv:not([hidden]) .diff');
      await page.waitForFunction(() => performance.getEntriesByName('preview:drawn').length > 0);
      times.push(performance.now() - t0);
      drawn.push(await page.evaluate(() => performance.measure('m', 'preview:reply', 'preview:drawn').duration));
      await page.keyboard.press('Escape');
    }
    const median = (xs) => xs.sort((a, b) => a - b)[2].toFixed(0);
    const figure = `a ${(bigDiff.length / 1e6).toFixed(2)} MB diff, median of 5: ${median(drawn)} ms from the reply ` +
      `to the panel drawn, ${median(times)} ms from the click`;
    t.diagnostic(figure);
    console.log('# preview speed: ' + figure);
    await page.click('#preview');
    await page.waitForSelector('#pv:not([hidden])');
    const view = await shown(page);
    assert.equal(view[0].files[0].diff, bigDiff);
    // Lines further down get their colours as they scroll into sight, and keep their text.
    const lastBlock = () => page.$eval('.pv-file .diff', (pre) => {
      const b = pre.lastElementChild;
      return { text: b.textContent, adds: b.querySelectorAll('.add').length, dels: b.querySelectorAll('.del').length };
    });
    const before = await lastBlock();
    assert.equal(before.adds + before.dels, 0);
    await page.$eval('.pv-file .diff', (pre) => { pre.scrollTop = pre.scrollHeight; });
    assert.equal(await until(async () => (await lastBlock()).adds > 0), true);
    const after = await lastBlock();
    assert.equal(after.text, before.text);
    assert.ok(after.dels > 0);
    assert.equal((await shown(page))[0].files[0].diff, bigDiff);
    assert.equal(view[0].files[1].name, '<img src=x onerror="window.__hit=1">.json');
    assert.deepEqual(view[0].files[1].tags, ['无改动']);
    assert.deepEqual([view[1].error, view[1].files], ['Codex config.toml 不是合法 TOML：<script>window.__hit=2</script>', []]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#pvBody img, #pvBody script, #pvBody b').length), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    // Tab stays inside the panel; Escape closes it like 取消.
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => document.querySelector('#pv').contains(document.activeElement)));
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#pv'), false);

    mode = 'fail';
    await page.click('#preview');
    await logLine(page, '预览失败：所选模型不在当前站点清单中');
    assert.deepEqual((await logLines(page)).at(-1), ['预览失败：所选模型不在当前站点清单中', 'error']);
    assert.equal(await page.isVisible('#pv'), false);
    assert.equal(await page.$eval('#preview', (b) => b.disabled), false);
    assert.equal(app.file('.codex/config.toml'), HOME_FILES['.codex/config.toml']);
    await keyNeverShown(page);
    assert.deepEqual(errors, []);
  });

  test('old keys hidden; a busy sign at once; the diff scrolls by keyboard; focus comes back to 预览改动', async (t) => {
    const app = await startApp(t, target, {
      '.claude/settings.json': '{\n  "env": {\n    "ANTHROPIC_AUTH_TOKEN": "sk-old-claude-CLAUDETAIL1"\n  },\n  "theme": "dark"\n}\n',
      '.codex/auth.json': '{"OPENAI_API_KEY": "sk-old-\\u006fpenai-AUTHTAIL22"}\n',
      '.codex/config.toml': 'model = "o3"\n',
    });
    let gate = null, held = 0;
    // Storing the key is held too: the page is ready as soon as it says 已连接, and a
    // click then must not be lost while the key is still being stored.
    let storeKey;
    const keyStored = new Promise((go) => { storeKey = go; });
    const { page, errors } = await openPage(t, app, async (p) => {
      await p.route('**/api/preview', async (r) => {
        held++;
        if (gate) await gate;
        await r.continue();
      });
      await p.route('**/api/settings', async (r) => {
        await keyStored;
        await r.continue();
      });
    });
    // The request is held until the test lets it go: the sign shows while the program works.
    let open;
    gate = new Promise((go) => { open = go; });
    await page.focus('#preview');
    await page.keyboard.press('Enter');
    const busy = await page.evaluate(() => ({
      note: document.querySelector('#note').textContent,
      busy: document.querySelector('#note').classList.contains('busy'),
      cursor: getComputedStyle(document.documentElement).cursor,
      dot: getComputedStyle(document.querySelector('#note'), '::before').animationName,
    }));
    assert.deepEqual(busy, { note: '正在准备 2 个客户端的改动预览…', busy: true, cursor: 'progress', dot: 'pulse' });
    storeKey();
    for (const theme of ['light', 'dark']) {
      await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
      await page.screenshot({ path: path.join(outDir, `preview-busy-${theme}.png`) });
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    assert.equal(await until(() => held === 1), true);
    open();
    gate = null;
    await page.waitForSelector('#pv:not([hidden])');
    assert.equal(await page.evaluate(() => document.querySelector('#note').classList.contains('busy')), false);

    // No old or new key in the panel, in any form.
    await buildAllDiffs(page);
    const panel = await page.$eval('#pvBody', (b) => b.textContent);
    for (const tail of ['CLAUDETAIL1', 'AUTHTAIL22', KEY.slice(8)]) assert.equal(panel.includes(tail), false, tail);
    assert.match(panel, /"ANTHROPIC_AUTH_TOKEN": "sk-o…"/);
    assert.match(panel, /"OPENAI_API_KEY": "sk-o…"/);
    for (const theme of ['light', 'dark']) {
      await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
      await page.screenshot({ path: path.join(outDir, `preview-old-keys-${theme}.png`) });
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));

    // Tab reaches the long diff (the model catalogue), and the keys scroll it.
    const diffSel = '.pv-file .diff[aria-label$="orvel-model-catalog.json 的改动"]';
    let reached = false;
    for (let i = 0; i < 20 && !reached; i++) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate((sel) => document.activeElement === document.querySelector(sel), diffSel);
    }
    assert.equal(reached, true, 'the diff takes the focus');
    const top = () => page.$eval(diffSel, (d) => d.scrollTop);
    assert.equal(await top(), 0);
    await page.keyboard.press('PageDown');
    await page.keyboard.press('ArrowDown');
    assert.ok(await until(async () => (await top()) > 0), 'PageDown scrolls the diff');
    await page.keyboard.press('End');
    assert.ok(await until(() => page.$eval(diffSel, (d) => d.scrollTop + d.clientHeight >= d.scrollHeight - 1)), 'End goes to its end');

    // Escape and 取消 give the focus back to the button that opened the panel.
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#pv'), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'preview');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#pv:not([hidden])');
    await page.click('#pvNo');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'preview');
    // Confirming writes; both clients are then managed and unticked, so the focus goes
    // to the first row's box rather than to the page.
    await page.keyboard.press('Enter');
    await page.waitForSelector('#pv:not([hidden])');
    await page.click('#pvYes');
    await page.waitForSelector('#toast.show');
    await page.waitForFunction(() => !document.querySelector('#note').classList.contains('busy'));
    assert.equal(await page.evaluate(() => document.activeElement.closest('.row')?.dataset.id + ' ' + document.activeElement.className), 'claude-code check');
    assert.deepEqual(errors, []);
  });

  // Not a pass-or-fail check: eighteen clients and a station of 1,000 models, the
  // program's own preview. Prints the request's time beside the page's work after it.
  test('figure: preview of eighteen clients against 1,000 models', async (t) => {
    const home = tempDir(t, 'pvpage-fig');
    writeTree(home, HOME_FILES);
    const thousand = Array.from({ length: 1000 }, (_, i) =>
      model(`vendor-model-${i}-${i % 7 ? 'chat' : 'coder-preview'}`, i % 3 ? { credits: 'x' + (i % 9) + '.25' } : {}));
    const station = await fakeStation(t, { models: thousand, key: KEY });
    const program = await startProgram(t, target, { home, env: target.windows ? {} : { PATH: tempDir(t, 'pvpage-fig-path') } });
    const app = { url: program.url.replace(/\/$/, ''), base: station.base };
    const { page, errors } = await openPage(t, app, (p) => p.addInitScript(watchPaints));
    const runs = { exchange: [], drawn: [], painted: [], size: 0 };
    for (let i = 0; i < 3; i++) {
      // Every client, installed here or not, so the preview covers all eighteen.
      await page.evaluate(() => {
        for (const b of document.querySelectorAll('#rows input.check')) { b.disabled = false; b.checked = true; }
        updateApply();
        performance.clearMarks();
        window.__paints.length = 0;
      });
      const sized = page.waitForResponse('**/api/preview', { timeout: 120000 });
      await page.click('#preview');
      runs.size = (await (await sized).body()).length;
      await page.waitForSelector('#pv:not([hidden])', { timeout: 120000 });
      await page.waitForFunction(() => performance.getEntriesByName('preview:drawn').length > 0);
      const at = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])));
      runs.exchange.push(at['preview:reply'] - at['preview:ask']);
      runs.drawn.push(at['preview:drawn'] - at['preview:reply']);
      const painted = await until(() => page.evaluate(() => window.__paints.filter((e) => e.identifier === 'preview').at(-1)?.renderTime));
      runs.painted.push(painted - at['preview:reply']);
      assert.equal(await page.$$eval('#pvBody .pv-client', (c) => c.length), 18);
      await page.keyboard.press('Escape');
    }
    const median = (v) => [...v].sort((a, b) => a - b)[1].toFixed(0);
    const figure = `18 clients × 1,000 models (${(runs.size / 1e6).toFixed(2)} MB reply), median of 3: ` +
      `/api/preview exchange ${median(runs.exchange)} ms; reply to the panel on screen ${median(runs.drawn)} ms ` +
      `(first heading painted, Element Timing: ${median(runs.painted)} ms)`;
    t.diagnostic(figure);
    console.log('# preview figure: ' + figure);
    assert.deepEqual(errors, []);
  });
});
