// The command line against the real builds and a fake station: -list, -apply (with the
// key from the environment and from standard input), -preview, -undo, -restore, and the
// exit statuses 0 (all ok), 1 (something refused) and 2 (usage).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync } from 'node:fs';
import { userInfo } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { afterOutput, fakeStation, model, readText, startProgram, tempDir, targets, wineEnv, writeTree } from './harness.mjs';

const KEY = 'sk-cli-secret-0123456789';

// Runs one command to its end with the home and data folders of `h`; `input` goes to
// standard input (closed at once when absent).
function run(target, h, args, { env = {}, input, onStderr } = {}) {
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
    child.stderr.on('data', (d) => {
      stderr += d;
      onStderr?.(stderr);
    });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${args.join(' ')} did not end: ${stdout} ${stderr}`));
    }, 90000);
    child.stdin.on('error', () => {});
    child.stdin.end(input ?? '');
    afterOutput(child, (code) => {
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
        // A plain word where a switch belongs: a typo, never web mode.
        [['list'], {}, /多余的参数：list/],
        [['apply', 'codex'], withKey, /多余的参数：apply/],
        [['help'], {}, /多余的参数：help/],
        // Neither a key joined to -key-stdin nor one left as a stray word is echoed.
        [['-apply', 'codex', '-base', 'http://127.0.0.1:9', `-key-stdin=${KEY}`], {}, /-key-stdin 不带值/],
        [['-apply', 'codex', '-base', 'http://127.0.0.1:9', KEY], withKey, /多余的参数：（24 个字符，可能是密钥，不显示）/],
      ];
      for (const [args, opts, message] of cases) {
        const r = await run(target, h, args, opts);
        assert.equal(r.code, 2, args.join(' ') + r.stderr);
        assert.match(r.stderr, message, args.join(' '));
      }
      assert.ok(!h.seen.join('').includes(KEY));
      assert.equal(existsSync(h.data), false, 'a usage error touches nothing');

      // The usage names what runs without switches on this system.
      const help = await run(target, h, ['-h']);
      assert.equal(help.code, 0);
      if (target.windows) assert.match(help.stderr, /缺省是原生窗口/);
      else assert.match(help.stderr, /在 Linux 上不带命令时缺省就是网页模式/);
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
      assert.match(list.stdout, /^codex\s+Codex\s+已安装\s+已托管\s+未改动$/m);
      assert.match(list.stdout, /^claude-code\s+.*已安装\s+已托管\s+未改动$/m);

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

    if (target.windows) {
      test('-key-stdin from a console that gives no input handle says so', async (t) => {
        const h = freshHome(t);
        // Started from a plain console, a program with a window has no standard input at all.
        const [cmd, argv] = target.command(['-apply', 'codex', '-base', 'http://127.0.0.1:9', '-key-stdin']);
        const r = spawnSync('sh', ['-c', 'exec "$@" 0<&-', 'sh', cmd, ...argv], {
          env: { ...process.env, ...wineEnv(), ORVEL_ONBOARD_HOME: target.path(h.home), ORVEL_ONBOARD_DATA: target.path(h.data) },
          encoding: 'utf8',
          timeout: 90000,
        });
        assert.equal(r.status, 2, r.stdout + r.stderr);
        assert.match(r.stderr, /^没有标准输入可读密钥：.*type key\.txt \| orvel-onboard -apply \.\.\. -key-stdin.*ORVEL_API_KEY/m);
        assert.doesNotMatch(r.stderr, /请输入中转站密钥/, 'no prompt where nothing can be typed');
      });
    }

    test("the station's text reaches the terminal made safe, and no secret with it", async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5-codex')] });
      const h = freshHome(t);
      // The key echoed JSON-escaped, escape sequences (window title, screen clear) and a
      // first line of two megabytes.
      const escaped = KEY.replace(/-/g, '\\u002d').replace(/^s/, '\\u0073');
      station.reply = (req, res) => {
        res.writeHead(401, { 'Content-Type': 'application/json' });
        res.end(`{"error":"bad key ${escaped}; user:pw-9secret"}\x1b]0;pwned\x07\x1b[2J\x9b31m${'x'.repeat(2 << 20)}\nrest`);
      };
      const refused = await run(target, h, ['-apply', 'codex', '-base', station.base], withKey);
      assert.equal(refused.code, 1);
      assert.match(refused.stderr, /^验证失败：中转站返回 401：\{"error":"bad key \*\*\*; user:pw-9secret"\}\^\[\]0;pwned\^G\^\[\[2J<U\+009B>31mxxx/m);
      assert.ok(!/[\x00-\x08\x0b-\x1f\x7f]/.test(refused.stderr), 'no control character reaches the terminal');
      assert.ok(refused.stderr.length < 2000, `cut to a sane length: ${refused.stderr.length}`);

      // A password in the address is not shown back either.
      const withUser = station.base.replace('http://', 'http://user:pw-9secret@');
      const password = await run(target, h, ['-apply', 'codex', '-base', withUser], withKey);
      assert.equal(password.code, 1);
      assert.match(password.stderr, /^验证失败：.*user:\*\*\*@127\.0\.0\.1/m);
      assert.ok(!h.seen.slice(-2).join('').includes('pw-9secret'), 'the password never shows');
      assert.ok(!h.seen.join('').includes(KEY), 'the key never shows');
    });

    test('a base ending in /v1 names the same station on the command line and the page', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5-codex'), model('claude-sonnet-4')] });
      const h = freshHome(t);
      // The key as pasted from a web page: a byte-order mark and zero-width characters around it.
      const pasted = { env: { ORVEL_API_KEY: `\uFEFF${KEY}\u200B ` } };
      const write = await run(target, h, ['-apply', 'codex,claude-code', '-base', station.base + '/v1/', '-yes'], pasted);
      assert.equal(write.code, 0, write.stdout + write.stderr);
      const codex = readText(path.join(h.home, '.codex', 'config.toml'));
      assert.ok(codex.includes(`"${station.base}/v1"`), codex);
      assert.ok(!codex.includes('/v1/v1'), codex);
      const claude = readText(path.join(h.home, '.claude', 'settings.json'));
      assert.ok(claude.includes(`"${station.base}"`), claude);
      const stdinKey = await run(target, h, ['-apply', 'codex', '-base', station.base + '/V1', '-key-stdin', '-yes'], {
        input: `\uFEFF\u200D${KEY}\u2060\n`,
      });
      assert.equal(stdinKey.code, 0, stdinKey.stdout + stdinKey.stderr);

      const program = await startProgram(t, target, { home: h.home, data: h.data });
      const check = await program.request(`/api/models?base=${encodeURIComponent(station.base + '/v1')}&key=${KEY}`);
      assert.equal(check.status, 200, check.text);
      assert.deepEqual([...new Set(station.requests.map((r) => r.url))], ['/v1/models']);
      await program.stop();
    });

    test("-apply managed is the page's update: remembered models and hand edits stay, other stations' rows are named", async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5-codex'), model('claude-sonnet-4')] });
      const other = await fakeStation(t, { key: KEY, models: [model('claude-sonnet-4')] });
      const h = freshHome(t);
      const codexConfig = path.join(h.home, '.codex', 'config.toml');
      const claudeSettings = path.join(h.home, '.claude', 'settings.json');
      const first = await run(target, h, ['-apply', 'codex', '-base', station.base, '-model-for', 'codex=claude-sonnet-4'], withKey);
      assert.equal(first.code, 0, first.stdout + first.stderr);
      const elsewhere = await run(target, h, ['-apply', 'claude-code', '-base', other.base], withKey);
      assert.equal(elsewhere.code, 0, elsewhere.stdout + elsewhere.stderr);
      const otherSettings = readText(claudeSettings);

      // The user renames our provider by hand; the station adds a model.
      const edited = readText(codexConfig).replace(/^name = ".*"$/m, 'name = "my relay"');
      assert.ok(edited.includes('name = "my relay"'), edited);
      writeTree(h.home, { '.codex/config.toml': edited });
      station.models.push(model('gpt-5.1'));

      const list = await run(target, h, ['-list']);
      assert.match(list.stdout, /^客户端\s+名称\s+安装\s+托管\s+写入后改动$/m);
      assert.match(list.stdout, /^codex\s+Codex\s+已安装\s+已托管\s+写入后被修改过$/m);
      assert.match(list.stdout, /^claude-code\s+.*已托管\s+未改动$/m);
      assert.match(list.stdout, /^kimi\s+.*未安装\s+-\s+-$/m);

      const named = new RegExp(`^写入的是另一个中转站，不更新：claude-code（${other.base}）`, 'm');
      const dry = await run(target, h, ['-apply', 'managed', '-base', station.base + '/v1', '-preview'], withKey);
      assert.equal(dry.code, 1, dry.stdout + dry.stderr);
      assert.match(dry.stdout, named);
      assert.match(dry.stdout, /^== codex（模型 claude-sonnet-4）==$/m);
      assert.doesNotMatch(dry.stdout, /^== claude-code/m);

      const update = await run(target, h, ['-apply', 'managed', '-base', station.base, '-yes'], withKey);
      assert.equal(update.code, 1, update.stdout + update.stderr);
      assert.match(update.stdout, named);
      assert.match(update.stdout, /^codex：已写入（备份 \S+）$/m);
      assert.doesNotMatch(update.stdout, /^claude-code：/m);
      const updated = readText(codexConfig);
      assert.ok(updated.includes('model = "claude-sonnet-4"'), updated);
      assert.ok(updated.includes('name = "my relay"'), updated);
      assert.ok(readText(path.join(h.home, '.codex', 'orvel-model-catalog.json')).includes('gpt-5.1'), 'the new model list is written');
      assert.equal(readText(claudeSettings), otherSettings, 'the other station keeps its client');
      assert.ok(!h.seen.join('').includes(KEY));
    });

    test('a dry run ends with status 1 when any client would be refused', async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('gpt-5-codex')] });
      const h = freshHome(t);
      // Codex's auth.json cannot be read (a folder stands there): its write would fail.
      mkdirSync(path.join(h.home, '.codex', 'auth.json'), { recursive: true });
      const dry = await run(target, h, ['-apply', 'codex,claude-code', '-base', station.base, '-preview'], withKey);
      assert.equal(dry.code, 1, dry.stdout + dry.stderr);
      assert.match(dry.stdout, /^== codex（模型 gpt-5-codex）==\n无法写入：.+$/m);
      assert.doesNotMatch(dry.stdout, /^\+\+\+ .*auth\.json$/m, 'a file that cannot be read is not shown as new');
      assert.match(dry.stdout, /^仅预览，未写入任何文件；1 个客户端无法写入$/m);
      const ok = await run(target, h, ['-apply', 'claude-code', '-base', station.base, '-preview'], withKey);
      assert.equal(ok.code, 0, ok.stdout + ok.stderr);
    });

    test("the user's other credentials a write takes out are named, never shown", async (t) => {
      const station = await fakeStation(t, { key: KEY, models: [model('claude-sonnet-4')] });
      const h = freshHome(t);
      writeTree(h.home, {
        '.claude/settings.json': JSON.stringify({ apiKeyHelper: 'echo sk-other-HELPERTAIL1', env: { ANTHROPIC_CUSTOM_HEADERS: 'x-api-key: sk-other-HEADERTAIL2' } }) + '\n',
      });
      const named = [/已移除 apiKeyHelper（.*settings\.json）：它会把另一个密钥一起发给中转站/, /已移除 env\.ANTHROPIC_CUSTOM_HEADERS 的 x-api-key 头（.*settings\.json）：/];
      const dry = await run(target, h, ['-apply', 'claude-code', '-base', station.base, '-preview'], withKey);
      const write = await run(target, h, ['-apply', 'claude-code', '-base', station.base, '-yes'], withKey);
      for (const r of [dry, write]) {
        assert.equal(r.code, 0, r.stdout + r.stderr);
        for (const line of named) assert.match(r.stdout, line);
        for (const tail of ['HELPERTAIL1', 'HEADERTAIL2']) assert.ok(!(r.stdout + r.stderr).includes(tail));
      }
      assert.match(write.stdout, /^claude-code：已移除 apiKeyHelper/m);
    });

    test('waiting on the page says so at once, and a refusal says what to do', async (t) => {
      const h = freshHome(t);
      const program = await startProgram(t, target, { home: h.home, data: h.data });
      const started = Date.now();
      let firstWords = 0;
      const undo = run(target, h, ['-undo', 'codex'], {
        onStderr: (text) => {
          if (!firstWords && /等它用完/.test(text)) firstWords = Date.now() - started;
        },
      });
      const r = await undo;
      assert.equal(r.code, 1);
      assert.match(r.stderr, /^数据目录 .+ 正由另一个 orvel-onboard（.+）使用：等它用完（最多 20 秒）…$/m);
      assert.match(r.stderr, /请先关掉它（网页模式按 Ctrl\+C，或关闭它的窗口）再试，或者直接在它的界面里操作$/m);
      assert.ok(firstWords > 0 && firstWords < 15000, `said at once: ${firstWords} ms`);
      await program.stop();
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
      assert.match((await run(target, h, ['-list'])).stdout, /^dsh\s+.*已托管/m);
    });
  });
}

// What only a Linux terminal or desktop shows: run against the native build.
const native = targets().find((t) => !t.windows);
describe('command line on Linux', { skip: !native && 'no native build' }, () => {
  const binary = native ? native.command([])[0] : '';

  test('without HOME the home is the account\'s own, and without one the program stops', async (t) => {
    const h = freshHome(t);
    const cwd = tempDir(t, 'cwd');
    mkdirSync(path.join(cwd, '.codex'));
    const noHome = { ...process.env, ORVEL_ONBOARD_DATA: h.data };
    delete noHome.HOME;
    delete noHome.ORVEL_ONBOARD_HOME;
    const listed = spawnSync(binary, ['-list', '-json'], { cwd, env: noHome, encoding: 'utf8' });
    assert.equal(listed.status, 0, listed.stderr);
    const codex = JSON.parse(listed.stdout).find((r) => r.id === 'codex');
    assert.ok(codex.paths[0].startsWith(path.join(userInfo().homedir, '.codex')), codex.paths[0]);

    // An account the user database does not know, started with an empty environment.
    chmodSync(h.home, 0o777);
    const stranger = spawnSync('setpriv', ['--reuid=54321', '--regid=54321', '--clear-groups', '--', 'env', '-i',
      `ORVEL_ONBOARD_DATA=${h.data}`, binary, '-list'], { cwd, encoding: 'utf8' });
    assert.equal(stranger.status, 1, stranger.stdout + stranger.stderr);
    assert.match(stranger.stderr, /^找不到本账户的主目录：/);
    assert.equal(stranger.stdout, '');
    assert.deepEqual(readdirSync(cwd), ['.codex'], 'nothing is made in the current folder');
  });

  test('Ctrl-C at the hidden key prompt gives the terminal its echo back', async (t) => {
    const h = freshHome(t);
    // A terminal of its own (script), where the shell reports the echo setting afterwards.
    const inner = `trap : INT; ${binary} -apply codex -base http://127.0.0.1:9 -key-stdin; stty -a | tr ' ;' '\\n\\n' | grep -x -- '-\\?echo'`;
    const child = spawn('script', ['-qfec', inner, '/dev/null'], {
      env: { ...process.env, SHELL: '/bin/sh', ORVEL_ONBOARD_HOME: h.home, ORVEL_ONBOARD_DATA: h.data },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let seen = '';
    let sent = false;
    child.stdout.on('data', (d) => {
      seen += d;
      if (/请输入中转站密钥/.test(seen) && !sent) {
        sent = true;
        // Typed once the prompt has hidden the echo, then Ctrl-C.
        setTimeout(() => child.stdin.write('sk-half'), 500);
        setTimeout(() => child.stdin.write('\x03'), 1000);
      }
    });
    const code = await new Promise((resolve) => afterOutput(child, resolve));
    assert.equal(code, 0, seen);
    assert.ok(sent, seen);
    assert.match(seen, /^echo\r?$/m);
    assert.ok(!seen.includes('sk-half'), 'what was typed before Ctrl-C is not shown');
  });

  test('a first start without a browser says so in Chinese and gives the address', async (t) => {
    const h = freshHome(t);
    const bin = path.join(h.home, 'bin');
    mkdirSync(bin);
    writeTree(bin, { 'xdg-open': '#!/bin/sh\necho "xdg-open: no method available for opening $1" >&2\nexit 3\n' });
    chmodSync(path.join(bin, 'xdg-open'), 0o755);
    const env = { ...process.env, PATH: bin, ORVEL_ONBOARD_HOME: h.home, ORVEL_ONBOARD_DATA: h.data };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    t.after(() => child.kill('SIGKILL'));
    let out = '';
    const said = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no word about the browser: ${out}`)), 30000);
      const watch = (d) => {
        out += d;
        const m = out.match(/没能打开浏览器.*请在浏览器里打开：(http:\/\/127\.0\.0\.1:\d+\/(?:\?token=[0-9a-f]+)?)\n/);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      };
      child.stdout.on('data', watch);
      child.stderr.on('data', watch);
    });
    assert.ok(out.includes(`界面地址： ${said}`), out);
    assert.ok(!out.includes('no method available'), out);
  });
});
