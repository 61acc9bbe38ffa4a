// The page after a write: the row's marks (edited since our write, what the station
// changed), its remembered model, the one-step update with the user's edit kept, and
// the history panel with restore and undo of any write. Screenshots in both themes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { launchBrowser, logLine, until } from './browser.mjs';
import { fakeStation, model, readText, root, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const outDir = path.join(root, 'test-output');
const KEY = 'sk-update-page-0123456789';

let browser;
before(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); });

const target = targets()[0];

async function shoot(page, name) {
  for (const theme of ['light', 'dark']) {
    await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
    await page.screenshot({ path: path.join(outDir, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

describe(`update and history on the page (${target.name})`, () => {
  test('marks, remembered model, update keeping the edit, history restore and undo', async (t) => {
    const home = tempDir(t, 'upage-home');
    writeTree(home, { '.codex/config.toml': '# 我的设置\n' });
    const config = path.join(home, '.codex', 'config.toml');
    const station = await fakeStation(t, { models: [model('gpt-5-codex'), model('m2'), model('m3')], key: KEY });
    const program = await startProgram(t, target, { home, env: target.windows ? {} : { PATH: tempDir(t, 'upage-path') } });
    const write = (models, model) => program.request('/api/apply', {
      method: 'POST',
      body: { base: station.base, key: KEY, models, catalog: [], rates: {}, items: [{ id: 'codex', model }] },
    });
    // An older write, then the one the row remembers (m2, not the page's default pick).
    assert.equal((await write(['gpt-5-codex', 'm2', 'm3'], 'gpt-5-codex')).json.codex.ok, true);
    const firstWrite = readText(config);
    assert.equal((await write(['gpt-5-codex', 'm2', 'm3'], 'm2')).json.codex.ok, true);
    const edited = readText(config).replace(/^name = "Orvel"$/m, 'name = "我的中转"');
    assert.notEqual(edited, readText(config));
    fs.writeFileSync(config, edited);
    station.models = [model('gpt-5-codex'), model('m2'), model('m4')];

    const page = await browser.context.newPage();
    t.after(() => page.close());
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    const calls = [];
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith('/api/')) calls.push({ path: u.pathname, body: r.postData() });
    });
    await page.goto(program.url);
    await logLine(page, '就绪。');
    await page.fill('#base', station.base);
    await page.fill('#key', KEY);
    await page.click('#verify');
    await page.waitForSelector('#status.ok');
    const row = '.row[data-id=codex]';
    await page.waitForSelector(`${row} .mark.drift`);

    assert.deepEqual(await page.$$eval(`${row} .marks > *`, (ms) => ms.map((m) => m.textContent)),
      ['写入历史', '写入后被修改过', '站点新增 1 个 · 下架 1 个']);
    assert.equal(await page.$eval(`${row} select.pick`, (s) => s.value), 'm2', 'the remembered model is preselected');
    const tip = await page.$eval(row, (r) => r.dataset.tip);
    assert.ok(tip.startsWith('写入后被修改过：\n' + target.path(config) + '\n'), tip);
    assert.equal(await page.$eval('#update', (b) => b.disabled), false);
    await shoot(page, 'update-row-marks');

    // The update: every managed row with its remembered model, previewed.
    await page.click('#update');
    await page.waitForSelector('#pv:not([hidden])');
    const asked = calls.filter((c) => c.path === '/api/preview').map((c) => JSON.parse(c.body));
    assert.equal(asked.length, 1);
    assert.equal(asked[0].update, true);
    assert.deepEqual(asked[0].items, [{ id: 'codex', model: 'm2' }]);
    const file = '.pv-client[data-id=codex] .pv-file:has(.pv-keep)';
    assert.match(await page.$eval(`${file} .pv-path`, (p) => p.dataset.tip), /config\.toml$/);
    // The model stays m2: with the user's line kept the update leaves config.toml alone.
    const tags = () => page.$$eval(`${file} .pv-tag`, (ts) => ts.map((x) => x.textContent));
    assert.deepEqual(await tags(), ['写入后被修改过', '无改动']);
    assert.equal(await page.$eval(`${file} .pv-keep input`, (c) => c.checked), true);
    assert.match(await page.textContent(`${file} .pv-keep`), /保留我的改动/);
    const diffText = () => page.$eval(file, (f) => f.querySelector('pre.diff')?.textContent ?? '');
    assert.doesNotMatch(await diffText(), /我的中转/);
    await shoot(page, 'update-preview');
    // Unticked, the diff shows the overwrite; ticked again, the kept version.
    await page.click(`${file} .pv-keep input`);
    assert.match(await diffText(), /^-name = "我的中转"$/m);
    assert.deepEqual(await tags(), ['写入后被修改过']);
    assert.match(await page.textContent(`${file} .pv-keep`), /覆盖你的改动/);
    await page.click(`${file} .pv-keep input`);
    assert.equal(await diffText(), '');
    assert.deepEqual(await tags(), ['写入后被修改过', '无改动']);
    const beforeUpdate = readText(config);
    await page.click('#pvYes');
    await page.waitForFunction(() => [...document.querySelectorAll('#log > div.ok')].some((d) => d.textContent.includes('codex：已写入（备份 ')));
    const sent = calls.filter((c) => c.path === '/api/apply').map((c) => JSON.parse(c.body));
    assert.equal(sent.length, 1);
    assert.equal(sent[0].update, true);
    assert.deepEqual(sent[0].items, [{ id: 'codex', model: 'm2', overwrite: [] }]);
    assert.match(readText(config), /^name = "我的中转"$/m, 'the edit survives, as the preview said');
    assert.match(readText(path.join(home, '.codex', 'orvel-model-catalog.json')), /"m4"/);
    await until(() => page.$$eval(`${row} .mark`, (ms) => ms.length === 0));
    assert.deepEqual(await page.$$eval(`${row} .mark`, (ms) => ms.length), 0, 'up to date, unchanged since');

    // History: three writes, newest first; undo the update, then restore the first write.
    await page.click(`${row} [data-act=history]`);
    await page.waitForSelector('#hs:not([hidden])');
    const items = await page.$$eval('#hs .hs-item', (is) => is.map((i) => [i.dataset.backup, i.querySelector('.hs-what').textContent]));
    assert.equal(items.length, 3);
    assert.match(items[0][1], /^http:\/\/127\.0\.0\.1:\d+ · m2 · config\.toml、auth\.json、orvel-model-catalog\.json$/);
    assert.match(items[2][1], / · gpt-5-codex · /);
    await shoot(page, 'update-history');
    await page.click('#hs .hs-item:nth-child(1) [data-act=before]');
    await page.waitForSelector('#dialog:not([hidden])');
    assert.match(await page.textContent('#askText'), /^把「Codex」的配置回到本工具写入之前的状态（备份 /);
    assert.match(await page.textContent('#askText'), /替换前会先另存一份现在的文件，可在「写入历史」里撤销这次操作。$/);
    await page.click('#askYes');
    await logLine(page, 'codex：已撤销写入，回到备份 ' + await page.evaluate((id) => localTime(id), items[0][0]) + ' 之前的状态');
    assert.equal(readText(config), beforeUpdate, 'undo returns the bytes from before the update');
    const restoreBody = calls.filter((c) => c.path === '/api/restore').map((c) => JSON.parse(c.body));
    assert.deepEqual(restoreBody, [{ id: 'codex', mode: 'before', backup: items[0][0] }]);

    await page.click(`${row} [data-act=history]`);
    await page.waitForSelector('#hs:not([hidden])');
    // The undo's own copy of the files is listed too (newest), so the write is found by its name.
    await page.click(`#hs .hs-item[data-backup="${items[2][0]}"] [data-act=after]`);
    await page.waitForSelector('#dialog:not([hidden])');
    await page.click('#askYes');
    await logLine(page, 'codex：已恢复成本工具写入的配置（' + await page.evaluate((id) => localTime(id), items[2][0]) + '）');
    assert.equal(readText(config), firstWrite);
    assert.deepEqual(errors, []);
  });
});
