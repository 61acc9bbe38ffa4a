// A fake relay station on 127.0.0.1 that real clients can talk to: the model list, and
// just enough of the three API shapes the clients use (OpenAI chat completions, OpenAI
// responses, Anthropic messages; streamed as server-sent events when asked) for a client
// to finish one turn. Every request on every path is recorded, so a test can tell where
// a client sent its model request, with which key and which model.
import http from 'node:http';

const answer = 'ok';

function sse(res, events) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
  for (const [event, data] of events) {
    if (event) res.write(`event: ${event}\n`);
    res.write(`data: ${typeof data === 'string' ? data : JSON.stringify(data)}\n\n`);
  }
  res.end();
}

function json(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
}

function chatCompletions(res, body) {
  const id = 'chatcmpl-fake';
  const created = Math.floor(Date.now() / 1000);
  const model = body.model || 'unknown';
  const usage = { prompt_tokens: 10, completion_tokens: 1, total_tokens: 11 };
  if (body.stream) {
    const chunk = (delta, finish, extra = {}) => ({
      id, object: 'chat.completion.chunk', created, model,
      choices: [{ index: 0, delta, finish_reason: finish }], ...extra,
    });
    return sse(res, [
      [null, chunk({ role: 'assistant', content: '' }, null)],
      [null, chunk({ content: answer }, null)],
      [null, chunk({}, 'stop')],
      [null, { id, object: 'chat.completion.chunk', created, model, choices: [], usage }],
      [null, '[DONE]'],
    ]);
  }
  return json(res, 200, {
    id, object: 'chat.completion', created, model,
    choices: [{ index: 0, message: { role: 'assistant', content: answer }, finish_reason: 'stop' }],
    usage,
  });
}

function responses(res, body) {
  const model = body.model || 'unknown';
  const created_at = Math.floor(Date.now() / 1000);
  const item = { id: 'msg_fake', type: 'message', status: 'completed', role: 'assistant', content: [{ type: 'output_text', text: answer, annotations: [] }] };
  const usage = { input_tokens: 10, input_tokens_details: { cached_tokens: 0 }, output_tokens: 1, output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 11 };
  const base = { id: 'resp_fake', object: 'response', created_at, model, output: [], usage: null, status: 'in_progress' };
  const done = { ...base, status: 'completed', output: [item], usage };
  if (body.stream) {
    let seq = 0;
    const ev = (type, extra) => [type, { type, sequence_number: seq++, ...extra }];
    return sse(res, [
      ev('response.created', { response: base }),
      ev('response.in_progress', { response: base }),
      ev('response.output_item.added', { output_index: 0, item: { ...item, status: 'in_progress', content: [] } }),
      ev('response.content_part.added', { item_id: item.id, output_index: 0, content_index: 0, part: { type: 'output_text', text: '', annotations: [] } }),
      ev('response.output_text.delta', { item_id: item.id, output_index: 0, content_index: 0, delta: answer }),
      ev('response.output_text.done', { item_id: item.id, output_index: 0, content_index: 0, text: answer }),
      ev('response.content_part.done', { item_id: item.id, output_index: 0, content_index: 0, part: item.content[0] }),
      ev('response.output_item.done', { output_index: 0, item }),
      ev('response.completed', { response: done }),
    ]);
  }
  return json(res, 200, done);
}

function messages(res, body) {
  const model = body.model || 'unknown';
  const msg = { id: 'msg_fake', type: 'message', role: 'assistant', model, content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 10, output_tokens: 1 } };
  if (body.stream) {
    return sse(res, [
      ['message_start', { type: 'message_start', message: msg }],
      ['content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }],
      ['content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: answer } }],
      ['content_block_stop', { type: 'content_block_stop', index: 0 }],
      ['message_delta', { type: 'message_delta', delta: { stop_reason: 'end_turn', stop_sequence: null }, usage: { output_tokens: 1 } }],
      ['message_stop', { type: 'message_stop' }],
    ]);
  }
  return json(res, 200, { ...msg, content: [{ type: 'text', text: answer }], stop_reason: 'end_turn' });
}

// The kind of model request a path is, or null.
export function modelRequestKind(url) {
  const p = url.split('?')[0].replace(/\/+$/, '');
  if (p.endsWith('/chat/completions')) return 'chat';
  if (p.endsWith('/responses')) return 'responses';
  if (p.endsWith('/messages')) return 'messages';
  return null;
}

// The key a request carries: a bearer token or Anthropic's x-api-key.
export function keyOf(headers) {
  const auth = headers.authorization || '';
  const m = auth.match(/^Bearer\s+(.*)$/i);
  if (m) return m[1];
  return headers['x-api-key'] || auth || null;
}

// name: how the recorded requests name this server ("station", "the user's other service").
export async function fakeStation({ name = 'station', models = [], key = null } = {}) {
  const station = { name, requests: [], models, key };
  const server = http.createServer((req, res) => {
    const chunks = [];
    let size = 0;
    req.on('data', (d) => {
      size += d.length;
      if (size <= 16 << 20) chunks.push(d);
    });
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      let body = null;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = null;
      }
      const kind = req.method === 'POST' ? modelRequestKind(req.url) : null;
      station.requests.push({ method: req.method, url: req.url, headers: req.headers, body, kind, key: keyOf(req.headers) });
      const p = req.url.split('?')[0].replace(/\/+$/, '');
      if (req.method === 'GET' && p.endsWith('/models')) {
        // The program's key check needs the right key; clients listing models get the list.
        if (station.key && p === '/v1/models' && req.headers.authorization !== `Bearer ${station.key}` && !req.headers['x-api-key']) {
          return json(res, 401, { error: { message: 'invalid key' } });
        }
        return json(res, 200, { object: 'list', data: station.models, has_more: false });
      }
      if (p.endsWith('/messages/count_tokens')) return json(res, 200, { input_tokens: 10 });
      if (kind === 'chat') return chatCompletions(res, body || {});
      if (kind === 'responses') return responses(res, body || {});
      if (kind === 'messages') return messages(res, body || {});
      return json(res, 404, { error: { message: 'not found' } });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  station.base = `http://127.0.0.1:${server.address().port}`;
  station.modelRequests = () => station.requests.filter((r) => r.kind);
  station.close = () =>
    new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    });
  return station;
}
