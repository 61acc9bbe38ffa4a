// The command line against the real builds and a fake station: -list, -apply (with the
// key from the environment and from standard input), -preview, -undo, -restore, and the
// exit statuses 0 (all ok), 1 (something refused) and 2 (usage).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fakeStation, model, readText, tempDir, targets, wineEnv, writeTree } from './harness.mjs';

const KEY = 'sk-cli-secret-0123456789';

// Runs one command to its end with the home and data folders of `h`; `input` goes to
// standard input (closed at once when absent).
function run(target, h, args, { env = {}, input } = {}) {
  const [cmd, argv] = target.command(args);
  const fullEnv = {
    ...process.env,
    ...wineEnv(),
    ORVEL_ONBOARD_HOME: target.path(h.home),
    ORVEL_ONBOARD_DATA: target.path(h.data),
    // An empty search path: executables of this machine are no evidence here.
    ...(target.windows ? { WINEPATH: target.path(h.emptyBin) } : { PATH: h.emptyBin }),
    ...env,
  };
  delete fullEnv.ORVEL_API_KEY;
  if (env.ORVEL_API_KEY !== undefined) fullEnv.ORVEL_API_KEY = env.ORVEL_API_KEY;
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, argv, { env: fullEnv, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${args.join(' ')} did not end: ${stdout} ${stderr}`));
    }, 90000);
    child.stdin.on('error', () => {});
    child.stdin.end(input ?? '');
    child.on('exit', (code) => {
      clearTimeout(timer);
      h.seen.push(stdout, stderr);
      resolve({ code, stdout, stderr });
    });
  });
}

// A home with Codex and Claude Code present, and a data folder beside it.
function freshHome(t) {
  const home = tempDir(t, 'cli');
  mkdirSync(path.join(home, '.codex'), { recursive: true });
  mkdirSync(path.join(home, '.claude'), { recursive: true });
  const emptyBin = path.join(home, 'empty-bin');
  mkdirSync(emptyBin);
  return { home, data: path.join(home, '.orvel-data'), emptyBin, seen: [] };
}

const withKey = { env: { ORVEL_API_KEY: KEY } };

for (const target of targets()) {
  describe(`command line (${target.name})`, () => {
    test('-list shows the scan as a table, -json as the API gives it', async (t) => {
      const h = freshHome(t);
      const table = await run(target, h, ['-list']);
      assert.equal(table.code, 0, table.stderr);
      const lines = table.stdout.trimEnd().split('\n');
      assert.match(lines[0], /^客户端\s+名称\s+安装\s+托管/);
      assert.equal(lines.length, 19);
      assert.match(table.stdout, /^codex\s+Codex\s+已安装\s+未托管$/m);
      assert.match(table.stdout, /^kimi\s+.*未安装\s+-$/m);
      // A client with no version for this system says so instead of being looked for.
      if (target.windows) assert.match(table.stdout, /^claude-desktop\s+Claude Desktop\s+未安装\s+-$/m);
      else assert.match(table.stdout, /^claude-desktop\s+Claude Desktop\s+没有 Linux 版\s+-$/m);

      const json = await run(target, h, ['-list', '-json']);
      assert.equal(json.code, 0);
      const rows = JSON.parse(json.stdout);
      assert.equal(rows.length, 18);
      const codex = rows.find((r) => r.id === 'codex');
      assert.equal(codex.installed, true);
      assert.equal(codex.managed, false);
      assert.deepEqual(codex.evidence, [target.path(path.join(h.home, '.codex'))]);
    });

    test('usage errors end with status 2 and never echo a key given as an argument', async (t) => {
      const h = freshHome(t);
      const cases = [
        [['-apply', 'codex', '-base', 'http://127.0.0.1:9'], {}, /缺密钥/],
        [['-apply', 'codex', '-base', 'http://127.0.0.1:9', '-key', KEY], {}, /密钥不能写在命令行参数里/],
        [['-apply', 'codex', '-base', 'http://127.0.0.1:9', `--api-key=${KEY}`], {}, /密钥不能写在命令行参数里/],
        [['-apply', 'codex'], withKey, /-apply 需要 -base/],
        [['-apply', 'codex,nosuch', '-base', 'http://127.0.0.1:9'], withKey, /未知客户端：nosuch/],
        [['-apply', 'codex', '-base', 'http://127.0.0.1:9', '-model-for', 'claude-code=m'], withKey, /不在本次写入中/],
        [['-list', '-undo', 'codex'], {}, /一次只能用一个/],
        [['-json'], {}, /-json 只能与 -list 同用/],
        [['-yes'], {}, /只能与 -apply 同用/],
        [['-undo', 'nosuch'], {}, /未知客户端：nosuch/],
        [['-list', 'extra'], {}, /多余的参数/],
      ];
      for (const [args, opts, message] of cases) {
        const r = await run(target, h, args, opts);
        assert.equal(r.code, 2, args.join(' ') + r.stderr);
        assert.match(r.stderr, message, args.join(' '));
      }
      assert.ok(!h.seen.join('').includes(KEY));
      assert.equal(existsSync(h.data), false, 'a usage error touches nothing');
    });

    test('preview, write with either key source, undo and restore', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5-codex'), model('claude-sonnet-4')] });
      const h = freshHome(t);
      const codexConfig = path.join(h.home, '.codex', 'config.toml');
      const claudeSettings = path.join(h.home, '.claude', 'settings.json');
      const original = '# mine\nmodel = "o3"\n';
      writeTree(h.home, { '.codex/config.toml': original });
      const base = station.base + '/ ';

      // Not on a terminal and without -yes, a preview writes nothing.
      const preview = await run(target, h, ['-apply', 'codex', '-base', base, '-preview'], withKey);
      assert.equal(preview.code, 0, preview.stderr);
      assert.match(preview.stdout, /^已验证：中转站开放 2 个模型$/m);
      assert.match(preview.stdout, /^== codex（模型 gpt-5-codex）==$/m);
      assert.match(preview.stdout, /^\+.*orvel/m);
      assert.match(preview.stdout, /仅预览，未写入任何文件/);
      assert.ok(preview.stdout.includes('sk-c…'), 'the key shows masked');
      assert.equal(readText(codexConfig), original);
      assert.equal(existsSync(path.join(h.data, 'backups')), false);

      const write = await run(target, h, ['-apply', 'codex', '-base', base], withKey);
      assert.equal(write.code, 0, write.stderr);
      const backup = write.stdout.match(/^codex：已写入（备份 (\S+)）$/m)?.[1];
      assert.ok(backup, write.stdout);
      assert.match(write.stdout, /^已写入 1 个客户端$/m);
      const written = readText(codexConfig);
      assert.ok(written.includes(station.base + '/v1'), written);
      assert.ok(written.includes('model = "gpt-5-codex"'), written);
      assert.equal(station.requests.filter((r) => r.url === '/v1/models').length, 2, 'one check per run');

      // The key on standard input; -model-for picks the model; -yes with -preview writes.
      const stdinWrite = await run(
        target, h,
        ['-apply', 'claude-code', '-base', station.base, '-key-stdin', '-model-for', 'claude-code=gpt-5-codex', '-preview', '-yes'],
        { input: KEY + '\r\n' },
      );
      assert.equal(stdinWrite.code, 0, stdinWrite.stderr);
      assert.match(stdinWrite.stdout, /^claude-code：已写入（备份 \S+）$/m);
      assert.ok(readText(claudeSettings).includes('gpt-5-codex'));

      const list = await run(target, h, ['-list']);
      assert.match(list.stdout, /^codex\s+Codex\s+已安装\s+已托管$/m);
      assert.match(list.stdout, /^claude-code\s+.*已安装\s+已托管$/m);

      const undo = await run(target, h, ['-undo', 'codex']);
      assert.equal(undo.code, 0, undo.stderr);
      assert.equal(undo.stdout, `codex：已撤销写入，回到备份 ${backup} 之前的状态\n`);
      assert.equal(readText(codexConfig), original);

      const restore = await run(target, h, ['-restore', 'codex']);
      assert.equal(restore.code, 0, restore.stderr);
      assert.equal(restore.stdout, `codex：已恢复成本工具写入的配置（${backup}）\n`);
      assert.equal(readText(codexConfig), written);

      // "managed" picks exactly the managed rows.
      const again = await run(target, h, ['-apply', 'managed', '-base', station.base, '-yes'], withKey);
      assert.equal(again.code, 0, again.stderr);
      assert.deepEqual(again.stdout.match(/^\S+(?=：已写入)/gm).sort(), ['claude-code', 'codex']);

      assert.ok(!h.seen.join('').includes(KEY), 'the key never shows');
    });

    test('refusals end with status 1', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5-codex')] });
      const h = freshHome(t);
      // Codex's config.toml is a folder here: its write is refused.
      mkdirSync(path.join(h.home, '.codex', 'config.toml'), { recursive: true });

      const wrongKey = await run(target, h, ['-apply', 'claude-code', '-base', station.base], { env: { ORVEL_API_KEY: 'sk-wrong-key-000' } });
      assert.equal(wrongKey.code, 1);
      assert.match(wrongKey.stderr, /^验证失败：/);
      assert.ok(!wrongKey.stderr.includes('sk-wrong-key-000'));

      const missingModel = await run(target, h, ['-apply', 'claude-code', '-base', station.base, '-model', 'gone-model'], withKey);
      assert.equal(missingModel.code, 1);
      assert.match(missingModel.stderr, /所选模型不在当前站点清单中：gone-model/);

      // One client refused, the other written: status 1, a line for each.
      const mixed = await run(target, h, ['-apply', 'codex,claude-code', '-base', station.base], withKey);
      assert.equal(mixed.code, 1, mixed.stdout + mixed.stderr);
      assert.match(mixed.stdout, /^codex：写入失败 .+$/m);
      assert.match(mixed.stdout, /^claude-code：已写入（备份 \S+）$/m);
      assert.match(mixed.stdout, /^完成：1 成功，1 失败$/m);

      if (!target.windows) {
        const absent = await run(target, h, ['-apply', 'claude-desktop', '-base', station.base], withKey);
        assert.equal(absent.code, 1);
        assert.match(absent.stdout, /^claude-desktop：写入失败 Claude Desktop 没有 Linux 版$/m);
      }

      const noBackup = await run(target, h, ['-undo', 'kimi']);
      assert.equal(noBackup.code, 1);
      assert.equal(noBackup.stderr, 'kimi：撤销失败 该客户端没有备份\n');
      const noWrite = await run(target, h, ['-restore', 'codex']);
      assert.equal(noWrite.code, 1);
      assert.equal(noWrite.stderr, 'codex：恢复失败 该客户端还没有写入记录\n');

      await station.close();
      const down = await run(target, h, ['-apply', 'claude-code', '-base', station.base], withKey);
      assert.equal(down.code, 1);
      assert.match(down.stderr, /^验证失败：/);
      assert.ok(!h.seen.join('').includes(KEY));
    });

    // DeepSeek Harness reads a key variable of the same name as the one the key comes in:
    // that is this program's input, not a setting of the user's.
    test('the key variable is not taken for a client setting', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5')] });
      const h = freshHome(t);
      mkdirSync(path.join(h.home, '.dsh', 'profiles', 'headless'), { recursive: true });
      const write = await run(target, h, ['-apply', 'dsh', '-base', station.base], withKey);
      assert.equal(write.code, 0, write.stdout + write.stderr);
      assert.match(write.stdout, /^dsh：已写入（备份 \S+）$/m);
      assert.ok(readText(path.join(h.home, '.dsh', '.credentials.yaml')).includes(KEY));
      assert.match((await run(target, h, ['-list'])).stdout, /^dsh\s+.*已托管$/m);
    });
  });
}
