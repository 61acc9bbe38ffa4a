// Trying the station per client against the real programs: /api/try and -try send one
// small request in each client's own protocol to a fake station, and report its answer.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { runToEnd, startProgram, targets, tempDir } from './harness.mjs';
import { tryStation } from './try-station.mjs';

const KEY = 'sk-try-e2e-5b7d9f1e3c';
const LIMIT_MS = 4000;

// The protocol each client is written to speak.
const anthropic = new Set(['claude-code', 'claude-desktop']);
const pathOf = (id) => (anthropic.has(id) ? '/v1/messages' : id === 'codex' ? '/v1/responses' : '/v1/chat/completions');
const protocolOf = (id) => (anthropic.has(id) ? 'Anthropic Messages' : id === 'codex' ? 'Responses' : 'Chat Completions');

for (const target of targets()) {
  describe(`trying the station (${target.name})`, () => {
    let program;
    let station;
    let ids;
    const replies = [];
    const tryAll = async (body) => {
      const r = await program.request('/api/try', { method: 'POST', body });
      replies.push(r.text);
      return r;
    };
    before(async () => {
      station = await tryStation(null, { key: KEY, refuse: 'gpt-refused' });
      program = await startProgram(null, target, { env: { ORVEL_ONBOARD_TEST_TRY_MS: String(LIMIT_MS) } });
      ids = (await program.request('/api/scan')).json.map((row) => row.id);
    });
    after(async () => {
      await program?.stop();
      await station?.close();
    });

    test("each client's try goes to its protocol's path with the key alone and its model", async () => {
      assert.equal(ids.length, 18);
      station.requests.length = 0;
      const items = ids.map((id) => ({ id, model: `model-of-${id}` }));
      const r = await tryAll({ base: `${station.base}/`, key: KEY, items });
      assert.equal(r.status, 200, r.text);
      assert.deepEqual(Object.keys(r.json).sort(), [...ids].sort());
      for (const id of ids) {
        const got = r.json[id];
        assert.equal(got.ok, true, `${id}: ${JSON.stringify(got)}`);
        assert.equal(got.path, pathOf(id), id);
        assert.equal(got.protocol, protocolOf(id), id);
        assert.equal(got.model, `model-of-${id}`);
        assert.ok(Number.isInteger(got.ms) && got.ms >= 0 && got.ms < LIMIT_MS, `${id}: ${got.ms}`);
        assert.equal(got.error, undefined);
      }
      // One request per client, each in its protocol with its model and nothing but our key.
      assert.equal(station.requests.length, ids.length);
      for (const id of ids) {
        const sent = station.requests.filter((q) => q.model === `model-of-${id}`);
        assert.equal(sent.length, 1, id);
        const [q] = sent;
        assert.equal(q.method, 'POST');
        assert.equal(q.path, pathOf(id), id);
        assert.equal(q.headers.authorization, `Bearer ${KEY}`);
        for (const other of ['x-api-key', 'cookie', 'api-key', 'x-goog-api-key']) assert.equal(q.headers[other], undefined, other);
        assert.notEqual(q.body.stream, true);
        const limit = q.body.max_tokens ?? q.body.max_output_tokens;
        assert.ok(limit > 0 && limit <= 64, `${id}: output limit ${limit}`);
        if (anthropic.has(id)) assert.equal(q.headers['anthropic-version'], '2023-06-01');
      }
    });

    test("a refused model shows the station's own words and status; the others pass", async () => {
      station.mode = 'answer';
      const r = await tryAll({
        base: station.base,
        key: KEY,
        items: [
          { id: 'codex', model: 'gpt-refused' },
          { id: 'claude-code', model: 'claude-sonnet-4' },
          { id: 'nobody', model: 'x' },
        ],
      });
      assert.equal(r.status, 200, r.text);
      assert.deepEqual(r.json.codex, {
        ok: false,
        ms: r.json.codex.ms,
        protocol: 'Responses',
        path: '/v1/responses',
        model: 'gpt-refused',
        status: 403,
        error: '该令牌无权使用模型 gpt-refused',
      });
      assert.equal(r.json['claude-code'].ok, true);
      assert.deepEqual(r.json.nobody, { ok: false, error: '未知客户端' });
    });

    test('a station that echoes the key, answers a web page or garbage, or stalls gets a clear message', async () => {
      station.mode = 'answer';
      station.refusalText = `invalid token ${KEY}\u001b[2J\r\nforged line`;
      const echoed = await tryAll({ base: station.base, key: KEY, items: [{ id: 'kimi', model: 'gpt-refused' }] });
      station.refusalText = null;
      assert.equal(echoed.json.kimi.error, 'invalid token *** [2J forged line');

      const cases = [
        ['html', /^中转站回了一个网页而不是 Chat Completions 的回答（HTTP 200）/],
        ['garbage', /^中转站的回复不是 JSON（HTTP 200）$/],
      ];
      for (const [mode, message] of cases) {
        station.mode = mode;
        const r = await tryAll({ base: station.base, key: KEY, items: [{ id: 'qwen', model: 'gpt-5' }] });
        assert.equal(r.json.qwen.ok, false, mode);
        assert.equal(r.json.qwen.status, 200, mode);
        assert.match(r.json.qwen.error, message);
      }

      station.mode = 'stall';
      const started = Date.now();
      const slow = await tryAll({ base: station.base, key: KEY, items: [{ id: 'codex', model: 'gpt-5' }, { id: 'pi', model: 'gpt-5' }] });
      const took = Date.now() - started;
      station.mode = 'answer';
      for (const id of ['codex', 'pi']) {
        assert.equal(slow.json[id].ok, false);
        assert.equal(slow.json[id].error, `中转站 ${LIMIT_MS / 1000} 秒内没有回答，已停止等待`);
        assert.equal(slow.json[id].status, undefined);
      }
      // Both at once: the wait is one time limit, not two.
      assert.ok(took >= LIMIT_MS - 100 && took < 2 * LIMIT_MS, `took ${took} ms`);
    });

    test('the request is checked as every route: foreign pages, bad bodies, control characters', async () => {
      station.requests.length = 0;
      const body = { base: station.base, key: KEY, items: [{ id: 'codex', model: 'gpt-5' }] };
      const foreign = await program.request('/api/try', { method: 'POST', body, headers: { Origin: 'http://evil.example' } });
      assert.equal(foreign.status, 403);
      const cases = [
        [{ ...body, key: `${KEY}\r\nX-Other: 1` }, 400, /控制字符/],
        [{ ...body, items: [] }, 400, /缺地址、密钥或客户端/],
        [{ ...body, base: 'file:///etc' }, 400, /地址无效/],
        ['{"base":', 400, /不是合法 JSON/],
        [{ ...body, items: [{ id: 'codex', model: 5 }] }, 400, /不是合法 JSON/],
      ];
      for (const [bad, status, message] of cases) {
        const r = await tryAll(bad);
        assert.equal(r.status, status, r.text);
        assert.match(r.text, message);
      }
      assert.equal(station.requests.length, 0);
    });

    test('the key never appears in a reply or in the output', () => {
      assert.ok(replies.length >= 5);
      for (const text of replies) assert.ok(!text.includes(KEY), text);
      const { stdout, stderr } = program.output();
      assert.ok(!stdout.includes(KEY) && !stderr.includes(KEY));
    });
  });

  describe(`-try on the command line (${target.name})`, () => {
    let station;
    let h;
    before(async () => {
      station = await tryStation(null, { key: KEY, models: ['gpt-5', 'claude-sonnet-4-5', 'gpt-refused'], refuse: 'gpt-refused' });
      const home = tempDir(null, 'try-cli');
      mkdirSync(path.join(home, '.codex'), { recursive: true });
      mkdirSync(path.join(home, '.claude'), { recursive: true });
      mkdirSync(path.join(home, 'empty-bin'));
      h = { home, data: path.join(home, '.orvel-data'), bin: path.join(home, 'empty-bin') };
    });
    after(() => station?.close());

    const run = (args, env = {}) =>
      runToEnd(target, args, {
        env: {
          ORVEL_ONBOARD_HOME: target.path(h.home),
          ORVEL_ONBOARD_DATA: target.path(h.data),
          ...(target.windows ? { WINEPATH: target.path(h.bin) } : { PATH: h.bin }),
          ORVEL_ONBOARD_TEST_TRY_MS: String(LIMIT_MS),
          ORVEL_API_KEY: KEY,
          ...env,
        },
        timeoutMs: 90000,
      });

    test('one line per client and status 0 when every try answered', async () => {
      station.requests.length = 0;
      // "all" is what is installed here; the models come from the station's list by the
      // page's rules where none is named.
      const r = await run(['-try', 'all', '-base', station.base]);
      assert.equal(r.code, 0, r.stdout + r.stderr);
      const lines = r.stdout.trimEnd().split('\n');
      assert.match(lines[0], /^claude-code：通 · \d+\.\d s（Anthropic Messages \/v1\/messages，模型 claude-sonnet-4-5）$/);
      assert.match(lines[1], /^codex：通 · \d+\.\d s（Responses \/v1\/responses，模型 gpt-5）$/);
      assert.equal(lines[2], '全部通过：2 个客户端');
      assert.deepEqual(station.requests.map((q) => `${q.method} ${q.path}`).sort(), [
        'GET /v1/models',
        'POST /v1/messages',
        'POST /v1/responses',
      ]);
      assert.ok(!(r.stdout + r.stderr).includes(KEY));
    });

    test("status 1 when a try is refused, with the station's words; 2 for misuse", async () => {
      station.requests.length = 0;
      const r = await run(['-try', 'codex,opencode', '-base', station.base, '-model', 'gpt-5', '-model-for', 'codex=gpt-refused']);
      assert.equal(r.code, 1, r.stdout + r.stderr);
      assert.match(r.stdout, /^codex：不通 · HTTP 403 · 该令牌无权使用模型 gpt-refused（Responses \/v1\/responses，模型 gpt-refused）$/m);
      assert.match(r.stdout, /^opencode：通 · \d+\.\d s（Chat Completions \/v1\/chat\/completions，模型 gpt-5）$/m);
      assert.match(r.stdout, /^完成：1 通，1 不通$/m);
      // Every model was named: no list was fetched.
      assert.ok(station.requests.every((q) => q.method === 'POST'));
      assert.ok(!(r.stdout + r.stderr).includes(KEY));

      const wrongKey = await run(['-try', 'pi', '-base', station.base, '-model', 'gpt-5'], { ORVEL_API_KEY: 'sk-other' });
      assert.equal(wrongKey.code, 1);
      assert.match(wrongKey.stdout, /^pi：不通 · HTTP 401 · 无效的令牌/m);

      for (const args of [['-try', 'codex', '-yes'], ['-try', 'nobody', '-base', station.base], ['-try', 'codex']]) {
        const misuse = await run(args);
        assert.equal(misuse.code, 2, `${args.join(' ')}: ${misuse.stderr}`);
      }
    });
  });
}
