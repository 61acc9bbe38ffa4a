// The native program keeps the key in the desktop's Secret Service: run by
// scripts/keyring-test.sh inside a session bus with a real keyring daemon
// (ORVEL_EXPECT_SECRET_SERVICE=1); skipped elsewhere.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { readText, startProgram, tempDir, targets } from './harness.mjs';

const inKeyringSession = process.env.ORVEL_EXPECT_SECRET_SERVICE === '1';
const native = targets().find((t) => t.name === 'native');

test('the key is remembered in the keyring, never in the settings file', { skip: !inKeyringSession || !native }, async (t) => {
  const home = tempDir(t, 'keyring');
  const data = path.join(home, 'data');
  const key = 'sk-keyring-e2e-31415926';
  const first = await startProgram(t, native, { home, data });
  const saved = await first.request('/api/settings', { method: 'POST', body: { base: 'http://127.0.0.1:9/', key } });
  assert.deepEqual(saved.json, { ok: true, saved: true });
  const file = readText(path.join(data, 'settings.json'));
  assert.ok(file && !file.includes(key), 'the settings file holds no key');
  assert.equal(JSON.parse(file).base, 'http://127.0.0.1:9');
  await first.stop();

  // A new process reads it back from the keyring.
  const second = await startProgram(t, native, { home, data });
  const back = await second.request('/api/settings');
  assert.deepEqual(back.json, { base: 'http://127.0.0.1:9', key });
});

test('without a Secret Service the key is not kept, and nothing is written', { skip: !native }, async (t) => {
  const home = tempDir(t, 'nokeyring');
  const data = path.join(home, 'data');
  const p = await startProgram(t, native, { home, data, env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/orvel-no-bus' } });
  const r = await p.request('/api/settings', { method: 'POST', body: { base: 'http://127.0.0.1:9', key: 'sk-nowhere-271828' } });
  assert.deepEqual(r.json, { ok: true, saved: false });
  assert.equal(readText(path.join(data, 'settings.json')), null);
});
