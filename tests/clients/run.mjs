// The real-client acceptance run: for one starting home, the program (native build, web
// mode) writes one client for a fake station, then either
//   - the reply is ok: the scan shows the client managed, and the real client, run once
//     non-interactively in that home, sends its model request to the station with our
//     key and the chosen model (and nothing to the user's other service); or
//   - the reply refuses: the message is Chinese, names a file or the environment variable
//     that would win, and every file of the home
//     is byte for byte as it was.
// Which cases are refused is not written down anywhere: either outcome must hold.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { addressPattern, cookieFrom, root, writeTree } from '../e2e/harness.mjs';
import { clientInstall, runtimeBin } from './cache.mjs';
import { fakeStation } from './station.mjs';

const nativeBinary = process.env.ORVEL_NATIVE_BIN || path.join(root, 'build', 'asan', 'orvel-onboard');

export const key = 'sk-orvel-real-0123456789abcdef';
// The key of "the user's other service" that hostile homes point at.
export const otherKey = 'sk-user-other-9876543210';

// A station catalogue with chat models of the names clients know, and media models.
export const stationModels = [
  { id: 'gpt-5', object: 'model', owned_by: 'orvel', context_length: 400000, max_output_tokens: 128000, supports_tools: true },
  { id: 'claude-sonnet-4-5', object: 'model', owned_by: 'orvel', context_length: 200000, supports_tools: true },
  { id: 'deepseek-v3', object: 'model', owned_by: 'orvel', supports_tools: true },
  { id: 'qwen3-coder-plus', object: 'model', owned_by: 'orvel', supports_tools: true },
  { id: 'gpt-image-1', object: 'model', owned_by: 'orvel', type: 'image' },
];

const clientTimeoutMs = Number(process.env.ORVEL_CLIENT_TIMEOUT_MS || 120000);

function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = path.join(d, name);
      const st = lstatSync(p);
      if (st.isDirectory()) walk(p);
      else out[path.relative(dir, p)] = readFileSync(p);
    }
  };
  if (existsSync(dir)) walk(dir);
  return out;
}

// The environment both the program and the client see: built from nothing, so nothing of
// the machine's own (proxies, CI, CODEX_HOME, XDG folders) leaks in. The case adds the
// user's own variables; the client adds its switches that turn off telemetry and updates.
function baseEnv(home, tmp) {
  return {
    PATH: `${path.dirname(runtimeBin())}:/usr/local/bin:/usr/bin:/bin`,
    HOME: home,
    USER: 'orvel',
    LOGNAME: 'orvel',
    SHELL: '/bin/bash',
    LANG: 'C.UTF-8',
    TERM: 'dumb',
    NO_COLOR: '1',
    TMPDIR: tmp,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    NO_PROXY: '127.0.0.1,localhost',
    no_proxy: '127.0.0.1,localhost',
  };
}

async function startProgram(env) {
  const child = spawn(nativeBinary, ['-serve', '-no-browser'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const [url, secret] = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`program did not start: ${stdout} ${stderr}`)), 90000);
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = stdout.match(addressPattern);
      if (m) {
        clearTimeout(timer);
        resolve([m[1], m[2]]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`program ended with ${code}: ${stdout} ${stderr}`));
    });
  });
  const cookie = await cookieFrom(`${url}?token=${secret}`);
  const request = async (p, body) => {
    const init = body === undefined ? { headers: {} } : { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } };
    init.headers.Cookie = cookie;
    const res = await fetch(new URL(p, url), { ...init, signal: AbortSignal.timeout(60000) });
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { status: res.status, text, json };
  };
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    });
  return { request, stop };
}

// Added to every client's environment: anything it would fetch from elsewhere (a proxy-
// aware request, a package fetched at run time) goes to a closed port on 127.0.0.1.
const closed = 'http://127.0.0.1:9';
const offline = {
  HTTP_PROXY: closed,
  HTTPS_PROXY: closed,
  ALL_PROXY: closed,
  http_proxy: closed,
  https_proxy: closed,
  all_proxy: closed,
  npm_config_registry: `${closed}/`,
  NPM_CONFIG_REGISTRY: `${closed}/`,
};

// Runs the client once, in its own process group, which is ended with it.
function runClient(cmd, args, { env, cwd, timeoutMs, stopWhen }) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    let stdout = '';
    let stderr = '';
    let timedOut = false;
    const killGroup = () => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    };
    child.stdout.on('data', (d) => (stdout = (stdout + d).slice(-20000)));
    child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-20000)));
    const timer = setTimeout(() => {
      timedOut = true;
      killGroup();
    }, timeoutMs);
    // A client that keeps running after its turn (a gateway, a watcher) is stopped once
    // the station has seen what the test waits for, after a short grace.
    const poll = setInterval(() => {
      if (stopWhen?.()) {
        clearInterval(poll);
        setTimeout(killGroup, 3000);
      }
    }, 250);
    child.on('error', (e) => {
      stderr += String(e);
    });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      clearInterval(poll);
      killGroup();
      resolve({ code, signal, stdout, stderr, timedOut });
    });
  });
}

function describeRequests(stations) {
  const lines = [];
  for (const s of stations) {
    for (const r of s.requests) {
      const k = r.key === key ? 'our key' : r.key === otherKey ? "the user's other key" : r.key ? 'another key' : 'no key';
      lines.push(`  ${s.name}: ${r.method} ${r.url} (${k}${r.body?.model ? `, model ${r.body.model}` : ''})`);
    }
  }
  return lines.length ? lines.join('\n') : '  (no request at all)';
}

// Probe results of this test file, by client: a client found not to run here is not run again.
const probes = new Map();
const notRunning = (client, probe) =>
  `${client.id} does not run here: over a configuration written by hand for the station it sent no model request either (${probe.detail})`;

// The client in a fresh home holding client.probe(ctx), a configuration written by hand
// for the station: { ok } when its model request reached the station.
async function probeClient(client, installed) {
  const top = mkdtempSync(path.join(tmpdir(), `orvel-probe-${client.id}-`));
  // A station of its own, so that the probe's requests never count for the case.
  const station = await fakeStation({ name: 'probe station', models: stationModels, key });
  try {
    const home = path.join(top, 'home');
    const work = path.join(top, 'work');
    for (const d of [home, work, path.join(top, 'tmp')]) mkdirSync(d, { recursive: true });
    const ctx = { home, work, base: station.base, key, model: 'gpt-5' };
    writeTree(home, client.probe(ctx));
    const run = client.command({ ...ctx, bin: installed.bin, runtime: runtimeBin() });
    const result = await runClient(run.cmd || installed.bin, run.args, {
      env: { ...baseEnv(home, path.join(top, 'tmp')), ...offline, ...(run.env || {}) },
      cwd: work,
      timeoutMs: clientTimeoutMs,
      stopWhen: () => station.modelRequests().length > 0,
    });
    if (station.modelRequests().length > 0) return { ok: true };
    const why = (result.stderr || result.stdout).replace(/\x1b\[[0-9;]*m/g, '').trim().split('\n').slice(-2).join(' ');
    return { ok: false, detail: `${result.timedOut ? 'stopped at the time limit' : `exit ${result.code ?? result.signal}`}${why ? `: ${why.slice(0, 300)}` : ''}` };
  } finally {
    await station.close();
    rmSync(top, { recursive: true, force: true });
  }
}

// Display names of the clients, which may stand in a refusal beside Chinese text.
const clientNames = /Claude Code|Qwen Code|Kimi Code|DeepSeek Harness|Grok Build|Hermes Agent|Antigravity CLI|OpenCode|OpenClaw|CodeBuddy Code|CodeBuddy|Codex|Pi/g;

// The outcome of a case that cannot run here.
function skip(t, reason) {
  t.skip(reason);
  return 'skipped';
}

// A refusal blames only what is there: every absolute path it names exists, every
// variable it names is set in the user's environment.
function assertNamesWhatExists(error, userEnv) {
  for (const [, name] of error.matchAll(/环境变量 ([A-Z_][A-Z0-9_]*)/g))
    assert.ok(name in userEnv, `the refusal names the variable ${name}, which is not set: ${error}`);
  // a path has a folder in it; a lone "/word" is a client's command (/logout)
  for (const [p] of error.matchAll(/(?<![\w:/.])\/(?:[\w.@+-]+\/)+[\w.@+-]*[\w@+-]/g))
    assert.ok(existsSync(p), `the refusal names ${p}, which does not exist: ${error}`);
}

// client: { id, model?, probe?(ctx) → files, command(ctx) → {cmd?, args, env?, cwd?} };
// kase: { name, model?, before?: files | (ctx) → files, env?: vars | (ctx) → vars, keep?: (ctx) → [[file, text]] }.
// Returns 'held' (written, and the client used it as it should), 'refused' (correctly)
// or 'skipped'; a broken rule fails the test.
export async function runCase(t, client, kase) {
  const installed = clientInstall(client.id);
  if (!installed.ok) return skip(t, installed.reason);
  if (!existsSync(nativeBinary)) return skip(t, `the native build is missing (${nativeBinary})`);

  const top = mkdtempSync(path.join(tmpdir(), `orvel-client-${client.id}-`));
  // ORVEL_CLIENTS_KEEP=1 keeps the home, data and the client's own logs for a look.
  if (process.env.ORVEL_CLIENTS_KEEP) t.diagnostic(`kept: ${top}`);
  else t.after(() => rmSync(top, { recursive: true, force: true }));
  const home = path.join(top, 'home');
  const data = path.join(top, 'data');
  const tmp = path.join(top, 'tmp');
  const work = path.join(top, 'work');
  for (const d of [home, data, tmp, work]) mkdirSync(d, { recursive: true });

  const station = await fakeStation({ name: 'station', models: stationModels, key });
  const other = await fakeStation({ name: "the user's other service", models: stationModels });
  t.after(() => station.close());
  t.after(() => other.close());
  const ctx = { home, otherBase: other.base, otherKey, work };

  const files = typeof kase.before === 'function' ? kase.before(ctx) : kase.before || {};
  writeTree(home, files);
  const userEnv = typeof kase.env === 'function' ? kase.env(ctx) : kase.env || {};
  const env = { ...baseEnv(home, tmp), ...userEnv };
  const original = snapshot(home);

  // The program sees what the client sees: HOME and the XDG folders are the case's, and
  // a client's location variable (CODEX_HOME, OPENCODE_CONFIG_DIR...) is followed as a
  // user's would be. ORVEL_ONBOARD_HOME would make it ignore those variables.
  const program = await startProgram({ ...env, ORVEL_ONBOARD_DATA: data });
  t.after(() => program.stop());

  const verified = await program.request(`/api/models?base=${encodeURIComponent(station.base)}&key=${encodeURIComponent(key)}`);
  assert.equal(verified.status, 200, verified.text);
  const model = kase.model || client.model || 'gpt-5';
  const applied = await program.request('/api/apply', {
    base: station.base,
    key,
    models: verified.json.models,
    catalog: verified.json.catalog,
    items: [{ id: client.id, model }],
  });
  assert.equal(applied.status, 200, applied.text);
  const reply = applied.json[client.id];
  assert.ok(reply, applied.text);

  if (!reply.ok) {
    const error = String(reply.error || '');
    t.diagnostic(`refused: ${error}`);
    assert.match(error, /[\u4e00-\u9fff]/, `the refusal is Chinese: ${error}`);
    // Chinese throughout: names of clients, files, settings and variables are single
    // words; a run of English words is a parser's or a library's own message.
    const english = error.replace(clientNames, '').match(/[A-Za-z]+(?: [A-Za-z]+){2,}/);
    assert.equal(english, null, `the refusal is Chinese throughout, without "${english?.[0]}": ${error}`);
    assert.match(error, /(\.(jsonc?|json5|toml|ya?ml|env|md)\b)|(\.env\b)|(环境变量 [A-Z_][A-Z0-9_]*)/,
      `the refusal names a file or a variable: ${error}`);
    assert.ok(!error.includes(key) && !error.includes(otherKey), 'no key in the message');
    const after = snapshot(home);
    assert.deepEqual(Object.keys(after).sort(), Object.keys(original).sort(), 'a refusal leaves the same files');
    for (const [rel, bytes] of Object.entries(original)) assert.deepEqual(after[rel], bytes, `a refusal leaves ${rel} as it was`);
    assertNamesWhatExists(error, userEnv);
    return 'refused';
  }

  // What the user had that the write must keep (a case lists the texts).
  for (const [rel, text] of kase.keep?.(ctx) || []) {
    const now = existsSync(path.join(home, rel)) ? readFileSync(path.join(home, rel), 'utf8') : '';
    assert.ok(now.includes(text), `the write kept ${JSON.stringify(text)} in ${rel}:\n${now}`);
  }

  const scan = await program.request('/api/scan');
  const row = scan.json.find((r) => r.id === client.id);
  assert.equal(row?.managed, true, `the scan shows ${client.id} managed after an ok write`);
  await program.stop();
  // The write's side is checked above; the client's side needs a client that runs here.
  if (probes.get(client.id)?.ok === false) return skip(t, notRunning(client, probes.get(client.id)));

  const run = client.command({ ...ctx, model, bin: installed.bin, runtime: runtimeBin() });
  const ourRequest = (r) => r.kind && r.key === key && r.body?.model === model;
  const started = Date.now();
  const result = await runClient(run.cmd || installed.bin, run.args, {
    env: { ...env, ...offline, ...(run.env || {}) },
    cwd: run.cwd || work,
    timeoutMs: clientTimeoutMs,
    stopWhen: () => station.requests.some(ourRequest),
  });
  t.diagnostic(`${client.id} ran ${((Date.now() - started) / 1000).toFixed(1)} s, exit ${result.code ?? result.signal}${result.timedOut ? ' (time limit)' : ''}`);
  // No model request anywhere: either our write broke the client, or the client does not
  // run here at all. A run over a configuration written by hand for the station tells.
  if (station.modelRequests().length === 0 && other.modelRequests().length === 0 && client.probe) {
    if (!probes.has(client.id)) probes.set(client.id, await probeClient(client, installed));
    const probe = probes.get(client.id);
    if (!probe.ok) return skip(t, notRunning(client, probe));
  }
  const seen = describeRequests([station, other]);
  for (const line of `requests seen:\n${seen}`.split('\n')) t.diagnostic(line);
  const tail = `\nrequests seen:\n${seen}\nclient stdout (end): ${result.stdout.slice(-1500)}\nclient stderr (end): ${result.stderr.slice(-1500)}`;
  const modelRequests = station.modelRequests();
  assert.ok(modelRequests.length > 0 || other.modelRequests().length > 0, `the client sent no model request${tail}`);
  assert.equal(other.modelRequests().length, 0, `the write was ok but the client sent its model request to the user's other service${tail}`);
  assert.ok(modelRequests.length > 0, `the write was ok but the client sent no model request to the station${tail}`);
  for (const r of modelRequests) assert.equal(r.key, key, `every model request to the station carries our key${tail}`);
  assert.ok(modelRequests.some(ourRequest), `the client's model request names the chosen model ${model}${tail}`);
  for (const r of station.requests) {
    const carrying = Object.entries(r.headers).filter(([, v]) => String(v).includes(otherKey));
    assert.deepEqual(carrying.map(([name]) => name), [], `the user's other key went to the station in a header of ${r.method} ${r.url}${tail}`);
  }
  return 'held';
}
