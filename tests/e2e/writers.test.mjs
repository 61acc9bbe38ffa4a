// Claude Code and Codex written for real: verify against a fake station, apply both
// into a temporary home, check the files, scan, undo and restore.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, startProgram, targets, tempDir, writeTree } from './harness.mjs';

const key = 'sk-e2e-0123456789';

// What the user had before the first write.
const before = {
  '.claude/settings.json':
    '// my settings\n{\n  "permissions": {"allow": ["Bash(npm test)"]},\n  "env": {"HTTPS_PROXY": "http://127.0.0.1:7890", "ANTHROPIC_API_KEY": "sk-ant-old"}\n}\n',
  '.codex/config.toml':
    '# codex\r\nmodel = "o3"\r\n\r\n[profiles.fast]\r\nmodel = "gpt-4.1-mini"\r\n',
  '.codex/auth.json': '{"auth_mode": "chatgpt", "tokens": {"access_token": "eyJ"}, "last_refresh": "2025-06-01T08:00:00Z"}\n',
};

for (const target of targets()) {
  describe(`writers (${target.name})`, () => {
    test('Claude Code and Codex: apply, scan, undo and restore', async (t) => {
      const station = await fakeStation(t, {
        key,
        models: [
          model('veo-3', { type: 'video' }),
          model('gpt-5', { context_length: 200000, supports_images: true, reasoning_supported_efforts: ['low', 'high'] }),
          model('claude-sonnet-4'),
        ],
      });
      const home = tempDir(t, 'writers-home');
      writeTree(home, before);
      const file = (rel) => path.join(home, rel);
      const p = await startProgram(t, target, { home });

      // Verification, as the page does it.
      const verified = await p.request(`/api/models?base=${encodeURIComponent(station.base + '/')}&key=${encodeURIComponent(key)}`);
      assert.equal(verified.status, 200, verified.text);
      assert.deepEqual(verified.json.models, ['veo-3', 'gpt-5', 'claude-sonnet-4']);

      const scanBefore = await p.request('/api/scan');
      const rowOf = (rows, id) => rows.find((r) => r.id === id);
      for (const id of ['claude-code', 'codex']) {
        assert.equal(rowOf(scanBefore.json, id).installed, true, id);
        assert.equal(rowOf(scanBefore.json, id).managed, false, id);
      }

      // Codex gets the video model: it must fall back to the first chat model.
      const applied = await p.request('/api/apply', {
        method: 'POST',
        body: {
          base: station.base,
          key,
          models: verified.json.models,
          catalog: verified.json.catalog,
          items: [
            { id: 'claude-code', model: 'claude-sonnet-4' },
            { id: 'codex', model: 'veo-3' },
          ],
        },
      });
      assert.equal(applied.status, 200, applied.text);
      assert.equal(applied.json['claude-code'].ok, true, applied.text);
      assert.equal(applied.json.codex.ok, true, applied.text);

      const settings = JSON.parse(readText(file('.claude/settings.json')));
      assert.equal(settings.env.ANTHROPIC_BASE_URL, station.base);
      assert.equal(settings.env.ANTHROPIC_AUTH_TOKEN, key);
      assert.equal(settings.env.ANTHROPIC_MODEL, 'claude-sonnet-4');
      assert.equal(settings.env.HTTPS_PROXY, 'http://127.0.0.1:7890');
      assert.equal(settings.env.ANTHROPIC_API_KEY, undefined);
      assert.deepEqual(settings.permissions, { allow: ['Bash(npm test)'] });
      assert.equal(settings.model, 'claude-sonnet-4');

      assert.equal(
        readText(file('.codex/config.toml')),
        '# codex\r\nmodel = "gpt-5"\n\r\nmodel_provider = "orvel"\nmodel_catalog_json = "orvel-model-catalog.json"\n' +
          '[profiles.fast]\r\nmodel = "gpt-4.1-mini"\r\n\n' +
          `[model_providers.orvel]\nname = "Orvel"\nbase_url = "${station.base}/v1"\nwire_api = "responses"\n` +
          `experimental_bearer_token = "${key}"\n`,
      );
      assert.deepEqual(JSON.parse(readText(file('.codex/auth.json'))), { OPENAI_API_KEY: key, auth_mode: 'apikey' });
      const catalog = JSON.parse(readText(file('.codex/orvel-model-catalog.json')));
      assert.deepEqual(
        catalog.models.map((m) => [m.slug, m.context_window, m.input_modalities, m.default_reasoning_level]),
        [
          ['gpt-5', 200000, ['text', 'image'], 'high'],
          ['claude-sonnet-4', undefined, ['text'], undefined],
        ],
      );

      const scanAfter = await p.request('/api/scan');
      for (const id of ['claude-code', 'codex']) assert.equal(rowOf(scanAfter.json, id).managed, true, id);

      const written = {};
      for (const rel of [...Object.keys(before), '.codex/orvel-model-catalog.json']) written[rel] = readFileSync(file(rel));

      // Undo: the exact old bytes, and the catalogue that did not exist is gone.
      for (const id of ['claude-code', 'codex']) {
        const r = await p.request('/api/restore', { method: 'POST', body: { id, mode: 'before' } });
        assert.equal(r.status, 200, r.text);
        assert.equal(r.json.mode, 'before');
      }
      for (const [rel, text] of Object.entries(before)) assert.equal(readText(file(rel)), text, rel);
      assert.equal(readText(file('.codex/orvel-model-catalog.json')), null);
      const scanUndone = await p.request('/api/scan');
      for (const id of ['claude-code', 'codex']) assert.equal(rowOf(scanUndone.json, id).managed, false, id);

      // Restore: exactly what was written.
      for (const id of ['claude-code', 'codex']) {
        const r = await p.request('/api/restore', { method: 'POST', body: { id, mode: 'after' } });
        assert.equal(r.status, 200, r.text);
        assert.equal(r.json.mode, 'after');
      }
      for (const [rel, bytes] of Object.entries(written)) assert.deepEqual(readFileSync(file(rel)), bytes, rel);
    });

    test('a broken auth.json refuses the Codex write and leaves every file as it was', async (t) => {
      const station = await fakeStation(t, { key, models: [model('gpt-5')] });
      const home = tempDir(t, 'writers-broken');
      const files = {
        '.codex/config.toml': 'model = "o3"\n',
        '.codex/auth.json': '{"auth_mode": "chatgpt",}\n',
      };
      writeTree(home, files);
      const p = await startProgram(t, target, { home });
      const applied = await p.request('/api/apply', {
        method: 'POST',
        body: { base: station.base, key, models: ['gpt-5'], items: [{ id: 'codex', model: 'gpt-5' }] },
      });
      assert.equal(applied.status, 200, applied.text);
      assert.equal(applied.json.codex.ok, false);
      assert.match(applied.json.codex.error, /^Codex auth\.json 不是合法 JSON：.+/);
      for (const [rel, text] of Object.entries(files)) assert.equal(readText(path.join(home, rel)), text, rel);
      assert.equal(readText(path.join(home, '.codex/orvel-model-catalog.json')), null);
      const backups = await p.request('/api/backups?client=codex');
      assert.equal(backups.json, null);
    });
  });
}
