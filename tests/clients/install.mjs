// Installs the pinned real clients (and the Node.js that runs them) into the cache folder
// outside the repository, each with the versions and integrity hashes of its lock file
// (`npm install` over the lock rather than `npm ci`: npm leaves some packages' foreign
// platform binaries out of a lock, and `npm ci` then refuses the lock as out of sync).
// A client pinned with "manager": "pnpm" is installed by the pinned pnpm (itself from
// npm) over its pnpm-lock.yaml, with the pin's overrides and the packages whose build
// scripts may run (npm runs every one; pnpm only those named), its store inside the
// cache. Nothing is downloaded for a folder that is already complete. A client that cannot be installed is recorded with its reason (the
// tests then skip it) and does not fail the set-up. Prints the time and size of each.
//   node tests/clients/install.mjs [id...]
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { cacheDir, folderOf, installState, lockPath, pinOf, pins, stampOf, tools } from './cache.mjs';

const installTimeoutMs = 15 * 60 * 1000;

function sizeOf(dir) {
  const r = spawnSync('du', ['-sm', dir], { encoding: 'utf8' });
  return r.status === 0 ? `${r.stdout.split(/\s/)[0]} MB` : '?';
}

// npm's first lines say what went wrong; its last ones only where the log is.
function firstLines(text, n = 3) {
  return text
    .replace(/\x1b\[[0-9;]*m/g, '')
    .split('\n')
    .map((l) => l.replace(/^npm (error|ERR!)\s*/, '').trim())
    .filter(Boolean)
    .slice(0, n)
    .join(' | ');
}

// pnpm's settings for a client: its overrides and the builds it allows.
function pnpmWorkspace(pin) {
  const q = (name) => `'${name}'`;
  let text = 'allowBuilds:\n';
  for (const name of pin.allowBuilds || []) text += `  ${q(name)}: true\n`;
  if (pin.overrides) {
    text += 'overrides:\n';
    for (const [name, version] of Object.entries(pin.overrides)) text += `  ${q(name)}: ${q(version)}\n`;
  }
  return text;
}

function install(id) {
  const pin = pinOf(id);
  const before = installState(id);
  if (before.ok) return { id, status: 'cached', seconds: 0, size: sizeOf(before.dir) };
  if (pin.unavailable) return { id, status: 'unavailable', seconds: 0, reason: pin.unavailable };
  const dir = folderOf(id, pin);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ private: true, dependencies: { [pin.package]: pin.version } }, null, 2) + '\n');
  const pnpm = pin.manager === 'pnpm';
  const haveLock = existsSync(lockPath(id));
  if (haveLock) copyFileSync(lockPath(id), path.join(dir, pnpm ? 'pnpm-lock.yaml' : 'package-lock.json'));
  // Install scripts of the clients run on the pinned Node.js, as the clients do.
  const runtime = installState('runtime');
  const env = { ...process.env, npm_config_update_notifier: 'false', npm_config_fund: 'false', npm_config_audit: 'false' };
  if (id !== 'runtime' && runtime.ok) env.PATH = `${path.dirname(runtime.bin)}:${env.PATH}`;
  let cmd = 'npm';
  let args = haveLock ? ['install', '--loglevel=error'] : ['install', '--save-exact', '--loglevel=error', `${pin.package}@${pin.version}`];
  if (pnpm) {
    const tool = installState('pnpm');
    if (!tool.ok) return { id, status: 'failed', seconds: 0, reason: `pnpm is missing: ${tool.reason}` };
    writeFileSync(path.join(dir, 'pnpm-workspace.yaml'), pnpmWorkspace(pin));
    cmd = tool.bin;
    args = ['install', haveLock ? '--frozen-lockfile' : '--no-frozen-lockfile', '--reporter=append-only',
      `--store-dir=${path.join(cacheDir(), 'pnpm-store')}`];
  }
  const started = Date.now();
  const r = spawnSync(cmd, args, { cwd: dir, env, encoding: 'utf8', timeout: installTimeoutMs, maxBuffer: 64 << 20 });
  const seconds = (Date.now() - started) / 1000;
  const after = () => {
    writeFileSync(path.join(dir, '.installed'), stampOf(id, pin) + '\n');
    return installState(id);
  };
  let reason = null;
  const tool = pnpm ? 'pnpm' : 'npm';
  if (r.error) reason = `${tool} ${args[0]} did not finish: ${r.error.message}`;
  else if (r.status !== 0) reason = `${tool} ${args[0]} failed (${r.status}): ${firstLines(pnpm ? r.stdout + r.stderr : r.stderr || r.stdout, pnpm ? 6 : 3)}`;
  else {
    const state = after();
    if (!state.ok) reason = state.reason;
  }
  if (reason) {
    rmSync(path.join(dir, '.installed'), { force: true });
    writeFileSync(path.join(dir, '.failed'), reason + '\n');
    return { id, status: 'failed', seconds, reason };
  }
  return { id, status: 'installed', seconds, size: sizeOf(dir) };
}

const wanted = process.argv.slice(2);
// The tools first: a client named alone still gets the Node.js and pnpm it needs.
const ids = [...tools, ...Object.keys(pins.clients)].filter((id) => wanted.length === 0 || tools.includes(id) || wanted.includes(id));
mkdirSync(cacheDir(), { recursive: true });
console.log(`real clients: cache ${cacheDir()}`);
const started = Date.now();
for (const id of ids) {
  const r = install(id);
  const pin = pinOf(id);
  const what = `${pin.package}@${pin.version || '?'}`;
  if (r.status === 'cached' || r.status === 'installed') console.log(`  ${id}: ${what} ${r.status} (${r.seconds.toFixed(0)} s, ${r.size})`);
  else console.log(`  ${id}: ${what} ${r.status}: ${r.reason}`);
}
console.log(`real clients: set up in ${((Date.now() - started) / 1000).toFixed(0)} s, ${sizeOf(cacheDir())} in the cache`);
