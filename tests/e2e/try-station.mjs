// A fake relay station that answers the three protocols the clients speak (chat
// completions, the Responses API, Anthropic messages) and its model list, records the
// path, headers and model of every request, and can refuse one model, stall, or answer
// with a web page or garbage.
import http from 'node:http';

export const answers = {
  '/v1/chat/completions': (model) => ({
    id: 'chatcmpl-1',
    object: 'chat.completion',
    model,
    choices: [{ index: 0, message: { role: 'assistant', content: 'hi' }, finish_reason: 'stop' }],
  }),
  '/v1/responses': (model) => ({
    id: 'resp_1',
    object: 'response',
    status: 'completed',
    model,
    output: [{ type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'hi' }] }],
  }),
  '/v1/messages': (model) => ({
    id: 'msg_1',
    type: 'message',
    role: 'assistant',
    model,
    content: [{ type: 'text', text: 'hi' }],
    stop_reason: 'end_turn',
  }),
};

// key: the one key it accepts. refuse: a model it refuses with a 403 in the relays' own
// shape. mode: 'answer' (the default), 'stall' (never answers), 'html' or 'garbage'
// (a 200 that no client could read), changeable between requests.
export async function tryStation(t, { key, models = ['gpt-5', 'claude-sonnet-4'], refuse = null } = {}) {
  const station = { requests: [], key, models, refuse, mode: 'answer', refusalText: null };
  const stalled = new Set();
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      let json = null;
      try {
        json = JSON.parse(body);
      } catch {}
      station.requests.push({ method: req.method, path: req.url, headers: req.headers, model: json?.model, body: json });
      const send = (status, value, type = 'application/json') => {
        res.writeHead(status, { 'Content-Type': type });
        res.end(typeof value === 'string' || Buffer.isBuffer(value) ? value : JSON.stringify(value));
      };
      if (req.headers.authorization !== `Bearer ${station.key}`)
        return send(401, { error: { message: '无效的令牌', type: 'new_api_error' } });
      if (req.method === 'GET' && req.url === '/v1/models')
        return send(200, { object: 'list', data: station.models.map((id) => ({ id, object: 'model' })) });
      const answer = answers[req.url];
      if (req.method !== 'POST' || !answer) return send(404, { error: { message: `Invalid URL (${req.method} ${req.url})` } });
      if (station.mode === 'stall') {
        stalled.add(res);
        return;
      }
      if (station.mode === 'html') return send(200, '<!doctype html><html><body>new-api</body></html>', 'text/html');
      if (station.mode === 'garbage') return send(200, Buffer.from([0x1f, 0x8b, 0x08, 0x00, 0xff, 0x01]), 'application/octet-stream');
      if (json?.model === station.refuse)
        return send(403, {
          error: { message: station.refusalText ?? `该令牌无权使用模型 ${json.model}`, type: 'new_api_error' },
        });
      send(200, answer(json?.model));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  station.base = `http://127.0.0.1:${server.address().port}`;
  station.close = () =>
    new Promise((resolve) => {
      for (const res of stalled) res.destroy();
      server.closeAllConnections?.();
      server.close(() => resolve());
    });
  t?.after?.(() => station.close());
  return station;
}
