// 试一下 on the page, in headless Chromium against the real program and a fake station
// that speaks the clients' protocols: a row's try, a refusal in the station's own words,
// the busy sign and the time limit, 全部试一下, and the offer after a write. Never automatic.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser, logLine, logLines, until } from './browser.mjs';
import { startProgram, targets, tempDir, writeTree } from './harness.mjs';
import { tryStation } from './try-station.mjs';

const KEY = 'sk-try-page-0123456789';
const LIMIT_MS = 1500;
const HOME_FILES = {
  '.claude/settings.json': '{\n  "theme": "dark"\n}\n',
  '.codex/config.toml': 'model = "o3"\n',
};
const TRY_PATHS = ['/v1/chat/completions', '/v1/responses', '/v1/messages'];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function startApp(t, target) {
  const home = tempDir(t, 'try-page-home');
  writeTree(home, HOME_FILES);
  const station = await tryStation(t, { key: KEY, models: ['gpt-5-codex', 'claude-sonnet-4-5', 'gpt-refused'], refuse: 'gpt-refused' });
  const env = { ORVEL_ONBOARD_TEST_TRY_MS: String(LIMIT_MS), ...(target.windows ? {} : { PATH: tempDir(t, 'try-page-path') }) };
  const program = await startProgram(t, target, { home, env });
  // What reached the station besides the model list: the tries.
  const tried = () => station.requests.filter((q) => TRY_PATHS.includes(q.path));
  return { program, station, tried };
}

async function openPage(t, app) {
  const page = await browser.context.newPage();
  t.after(() => page.close());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('dialog', (d) => { errors.push(new Error('dialog: ' + d.message())); d.dismiss(); });
  await page.goto(app.program.url);
  await logLine(page, '就绪。');
  await page.fill('#base', app.station.base);
  await page.fill('#key', KEY);
  await page.click('#verify');
  await page.waitForSelector('#status.ok');
  return { page, errors };
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const result = (page, id) => page.$eval(`.row[data-id=${id}]`, (r) => r.querySelector('.mark.tried')?.textContent ?? null);
const settle = () => new Promise((r) => setTimeout(r, 400));

for (const target of targets()) {
  describe(`试一下 on the page (${target.name})`, () => {
    test("a row's try: busy, then the time limit; 通 with the seconds; a refusal in the station's own words, as text", async (t) => {
      const app = await startApp(t, target);
      const { page, errors } = await openPage(t, app);
      const codex = '.row[data-id=codex]';
      await settle();
      assert.equal(app.tried().length, 0, 'nothing is tried on its own');
      assert.equal(await result(page, 'codex'), null);
      assert.equal(await text(page, `${codex} [data-act=try]`), '试一下');

      // A station that does not answer: the row shows it is waiting, then the time limit.
      app.station.mode = 'stall';
      await page.click(`${codex} [data-act=try]`);
      await page.waitForSelector(`${codex} .mark.tried.busy`);
      assert.equal(await result(page, 'codex'), '正在试…');
      assert.equal(await page.$eval(`${codex} [data-act=try]`, (b) => b.disabled), true);
      await page.waitForSelector(`${codex} .mark.tried.fail`, { timeout: LIMIT_MS + 5000 });
      assert.match(await result(page, 'codex'), /没有回答，已停止等待/);
      assert.equal(await page.$eval(`${codex} [data-act=try]`, (b) => b.disabled), false);

      app.station.mode = 'answer';
      app.station.requests.length = 0;
      await page.click(`${codex} [data-act=try]`);
      await page.waitForSelector(`${codex} .mark.tried.ok`);
      assert.match(await result(page, 'codex'), /^通 · \d+\.\d s$/);
      assert.deepEqual(app.tried().map((q) => [q.path, q.model, q.headers.authorization]), [['/v1/responses', 'gpt-5-codex', `Bearer ${KEY}`]]);
      assert.match((await logLines(page)).at(-1)[0], /^codex：通 · \d+\.\d s（Responses \/v1\/responses，模型 gpt-5-codex）$/);

      // Another model: the old result no longer stands for the row. The station refuses
      // it with words that try to be markup and to turn the line round.
      const words = '该令牌无权使用模型 gpt-refused <img src=x onerror="window.__hit=1">\u202Eevil';
      app.station.refusalText = words;
      await page.focus(`${codex} select`);
      await page.selectOption(`${codex} select`, 'gpt-refused');
      assert.equal(await result(page, 'codex'), null);
      await page.click(`${codex} [data-act=try]`);
      await page.waitForSelector(`${codex} .mark.tried.fail`);
      // The program puts a blank for the control; the markup stays text.
      assert.equal(await result(page, 'codex'), words.replace('\u202E', ' '));
      assert.equal(await page.$eval(`${codex} .mark.tried.fail`, (m) => m.children.length === 1 && m.firstElementChild.tagName), 'BDI');
      assert.equal(await page.$(`${codex} img`), null);
      assert.equal(await page.evaluate(() => window.__hit), undefined);
      assert.match(await page.$eval(`${codex} .mark.tried.fail`, (m) => m.dataset.tip), /^HTTP 403 · Responses \/v1\/responses\n/);
      const last = (await logLines(page)).at(-1);
      assert.equal(last[1], 'error');
      assert.ok(last[0].startsWith('codex：不通 · HTTP 403 · 该令牌无权使用模型 gpt-refused'), last[0]);
      // The other row was never tried.
      assert.equal(await result(page, 'claude-code'), null);
      assert.equal(app.tried().length, 2);
      assert.deepEqual(errors, []);
    });

    test('全部试一下 takes the ticked rows, each in its own protocol', async (t) => {
      const app = await startApp(t, target);
      const { page, errors } = await openPage(t, app);
      assert.equal(await text(page, '#tryAll'), '全部试一下（2）');
      await page.click('#tryAll');
      await page.waitForSelector('.row[data-id=codex] .mark.tried.ok');
      await page.waitForSelector('.row[data-id=claude-code] .mark.tried.ok');
      assert.deepEqual(app.tried().map((q) => [q.path, q.model]).sort(),
        [['/v1/messages', 'claude-sonnet-4-5'], ['/v1/responses', 'gpt-5-codex']]);
      // Nothing ticked and nothing managed: nothing to try.
      await page.click('.row[data-id=codex] input');
      await page.click('.row[data-id=claude-code] input');
      assert.equal(await text(page, '#tryAll'), '全部试一下');
      assert.equal(await page.$eval('#tryAll', (b) => b.disabled), true);
      assert.deepEqual(errors, []);
    });

    test('after a write the page offers to try the rows just written, and waits for the click', async (t) => {
      const app = await startApp(t, target);
      const { page, errors } = await openPage(t, app);
      await page.click('.row[data-id=claude-code] input');
      assert.equal(await text(page, '#apply'), '写入所选配置（1）');
      assert.equal(await page.isVisible('#tryOffer'), false);
      await page.click('#apply');
      await page.waitForSelector('#tryOffer:not([hidden])');
      assert.match(await text(page, '#tryOfferText'), /^已写入 1 个客户端/);
      await settle();
      assert.equal(app.tried().length, 0, 'the offer does not try on its own');
      assert.equal(await result(page, 'codex'), null);

      // Now managed and unticked, codex is what 全部试一下 would take too.
      assert.equal(await text(page, '#tryAll'), '全部试一下（1）');
      await page.click('#tryOfferYes');
      await page.waitForSelector('.row[data-id=codex] .mark.tried.ok');
      assert.equal(await page.isVisible('#tryOffer'), false);
      assert.deepEqual(app.tried().map((q) => [q.path, q.model]), [['/v1/responses', 'gpt-5-codex']]);

      // 不用 puts the offer away without a try.
      await page.click('.row[data-id=claude-code] input');
      await page.click('#apply');
      await page.waitForSelector('#tryOffer:not([hidden])');
      await page.click('#tryOfferNo');
      assert.equal(await page.isVisible('#tryOffer'), false);
      await settle();
      assert.equal(app.tried().length, 1);
      assert.equal(await until(async () => (await logLines(page)).some((l) => l[0].startsWith('claude-code：已写入'))), true);
      assert.deepEqual(errors, []);
    });
  });
}
