// /api/models against the real program: the page's key check, end to end through a
// fake relay station on 127.0.0.1.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { fakeStation, model, startProgram, targets } from './harness.mjs';

const KEY = 'sk-e2e-4f3c2b1a0099';

const catalogue = [
  model('gpt-5.1', {
    credits: ' x1.00 ',
    landing_rate: '1.25',
    type: 'text',
    supports_tool_call: true,
    supports_reasoning: true,
    only_reasoning: false,
    reasoning_supported_efforts: ['low', 'medium', 'high'],
    reasoning_default_effort: ' medium ',
    supports_images: false,
    context_length: 400000,
    max_output_tokens: 128000,
    max_out_available: 0,
  }),
  model('', { credits: 'x9' }),
  model('veo-3<fast>', { Type: 'video', credits: 'x0.80', landing_rate: '58.1', video_specs: { durations: [4, 8], fps: 24 } }),
  model('gpt-5.1', { context_length: null }),
];

const models = (base, key) => `/api/models?${new URLSearchParams({ base, key })}`;

for (const target of targets()) {
  describe(`/api/models (${target.name})`, () => {
    let program;
    let station;
    before(async () => {
      station = await fakeStation(null, { models: catalogue, key: KEY });
      program = await startProgram(null, target);
    });
    after(async () => {
      await program?.stop();
      await station?.close();
    });

    test('a base with trailing slashes: one GET of /v1/models with the bearer key', async () => {
      station.requests.length = 0;
      const r = await program.request(models(`${station.base}///`, KEY));
      assert.equal(r.status, 200, r.text);
      assert.equal(r.headers.get('content-type'), 'application/json; charset=utf-8');
      assert.ok(r.text.endsWith('}\n'));
      assert.ok(r.text.includes('veo-3\\u003cfast\\u003e'), 'the reply escapes < and >');
      assert.equal(station.requests.length, 1);
      assert.equal(station.requests[0].method, 'GET');
      assert.equal(station.requests[0].url, '/v1/models');
      assert.equal(station.requests[0].headers.authorization, `Bearer ${KEY}`);

      assert.deepEqual(Object.keys(r.json), ['catalog', 'models']);
      assert.deepEqual(r.json.models, ['gpt-5.1', 'veo-3<fast>', 'gpt-5.1']);
      assert.deepEqual(r.json.catalog, [
        {
          id: 'gpt-5.1',
          credits: 'x1.00',
          landing_rate: '1.25',
          type: 'text',
          supports_tool_call: true,
          supports_reasoning: true,
          only_reasoning: false,
          reasoning_supported_efforts: ['low', 'medium', 'high'],
          reasoning_default_effort: 'medium',
          supports_images: false,
          context_length: 400000,
          max_output_tokens: 128000,
          max_out_available: 0,
        },
        { id: 'veo-3<fast>', credits: 'x0.80', landing_rate: '58.1', type: 'video', video_specs: { durations: [4, 8], fps: 24 } },
        { id: 'gpt-5.1' },
      ]);
    });

    test('a base with a path keeps it before /v1/models', async () => {
      station.requests.length = 0;
      station.reply = (req, res) => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ data: [model('m1')] }));
      };
      try {
        const r = await program.request(models(`${station.base}/openai/`, KEY));
        assert.equal(r.status, 200, r.text);
        assert.deepEqual(r.json, { catalog: [{ id: 'm1' }], models: ['m1'] });
        assert.equal(station.requests[0].url, '/openai/v1/models');
      } finally {
        station.reply = null;
      }
    });

    test('missing base or key: 400 and no request to the station', async () => {
      station.requests.length = 0;
      for (const query of [`key=${KEY}`, `base=${station.base}`, `base=%2F%2F&key=${KEY}`, `base=${station.base}&key=`]) {
        const r = await program.request(`/api/models?${query}`);
        assert.equal(r.status, 400, query);
        assert.equal(r.text, '缺 base 或 key\n');
        assert.equal(r.headers.get('content-type'), 'text/plain; charset=utf-8');
      }
      assert.equal(station.requests.length, 0);
    });

    test('failures are 502 with the fetch error, and the key never shows', async () => {
      const echo = `upstream refused Bearer ${KEY} `.padEnd(300, '.');
      const cases = [
        // The station's own 401: two lines, the first one shown.
        { key: 'sk-wrong-key-5566', want: '中转站返回 401：{"error":{"message":"无效的令牌"}}\n' },
        {
          // 300 bytes on one line that echo the key: the key masked first, so no cut
          // can leave a piece of it, then 200 bytes shown.
          reply: (req, res) => {
            res.writeHead(500);
            res.end(echo);
          },
          want: `中转站返回 500：${echo.replace(KEY, '***').slice(0, 200)}\n`,
        },
        { reply: (req, res) => res.end('{"data":[]}'), want: '中转站模型清单为空\n' },
        { reply: (req, res) => res.end('{"data":[{"id":"m","context_length":"128k"}]}'), prefix: '模型清单解析失败：' },
        { reply: (req, res) => res.end('{"data":[{"id":"m","max_output_tokens":4096.5}]}'), prefix: '模型清单解析失败：' },
        { base: 'ftp://127.0.0.1/files', prefix: '地址无效' },
      ];
      for (const c of cases) {
        station.reply = c.reply ?? null;
        const key = c.key ?? KEY;
        const r = await program.request(models(c.base ?? station.base, key));
        assert.equal(r.status, 502, r.text);
        if (c.want) assert.equal(r.text, c.want);
        else assert.ok(r.text.startsWith(c.prefix) && r.text.length > c.prefix.length + 1, r.text);
        assert.ok(!r.text.includes(key), r.text);
      }
      station.reply = null;
      const { stdout, stderr } = program.output();
      assert.ok(!stdout.includes(KEY) && !stderr.includes(KEY));
    });

    test('a station that is gone: 502 连不上中转站', async () => {
      const gone = await fakeStation(null, { key: KEY });
      const base = gone.base;
      await gone.close();
      const r = await program.request(models(base, KEY));
      assert.equal(r.status, 502);
      assert.ok(r.text.startsWith('连不上中转站：'), r.text);
      assert.ok(!r.text.includes(KEY));
    });
  });
}
