// Where the pinned real clients live: a cache folder outside the repository
// (ORVEL_CLIENTS_CACHE, default ~/.cache/orvel-clients), one folder per client and
// version, filled by install.mjs from the lock file kept beside this file. A folder is
// complete only when its stamp matches the lock; a failed install leaves its reason.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const pins = JSON.parse(readFileSync(path.join(here, 'pins.json'), 'utf8'));

export function cacheDir() {
  return process.env.ORVEL_CLIENTS_CACHE || path.join(process.env.HOME || homedir(), '.cache', 'orvel-clients');
}

// The tools the installs need beside the clients: the Node.js that runs them, and pnpm
// for a client whose release is installed with it.
export const tools = ['runtime', 'pnpm'];

export function pinOf(id) {
  return tools.includes(id) ? pins[id] : pins.clients[id];
}

// npm's package-lock.json, or pnpm's pnpm-lock.yaml for a client installed with pnpm.
export function lockPath(id) {
  const pin = pinOf(id);
  return path.join(here, 'locks', pin?.manager === 'pnpm' ? `${id}.pnpm-lock.yaml` : `${id}.json`);
}

// What an install of `pin` must produce: the pin and its lock, hashed.
export function stampOf(id, pin) {
  const h = createHash('sha256');
  h.update(JSON.stringify(pin));
  if (existsSync(lockPath(id))) h.update(readFileSync(lockPath(id)));
  return h.digest('hex');
}

export function folderOf(id, pin) {
  return path.join(cacheDir(), `${id}-${pin.version || 'unpinned'}`);
}

// { ok, dir, bin } or { ok: false, reason } for one entry ('runtime' or a client id).
export function installState(id) {
  const pin = pinOf(id);
  if (!pin) return { ok: false, reason: `${id} has no pin in tests/clients/pins.json` };
  if (pin.unavailable) return { ok: false, reason: pin.unavailable };
  const dir = folderOf(id, pin);
  const stamp = path.join(dir, '.installed');
  const failed = path.join(dir, '.failed');
  if (existsSync(stamp) && readFileSync(stamp, 'utf8').trim() === stampOf(id, pin)) {
    const bin = path.join(dir, pin.bin);
    if (!existsSync(bin)) return { ok: false, reason: `${pin.package}@${pin.version} installed without its program ${bin}` };
    return { ok: true, dir, bin };
  }
  if (existsSync(failed)) return { ok: false, reason: `${pin.package}@${pin.version} could not be installed: ${readFileSync(failed, 'utf8').trim()}` };
  return { ok: false, reason: `${pin.package}@${pin.version} is not installed in ${cacheDir()} (run: node tests/clients/install.mjs)` };
}

export function runtimeBin() {
  const r = installState('runtime');
  return r.ok ? r.bin : process.execPath;
}

// The JavaScript clients run on the pinned Node.js (it comes first on their PATH); several
// need a newer one than the machine's.
export function clientInstall(id) {
  const runtime = installState('runtime');
  if (!runtime.ok) return { ok: false, reason: `the pinned Node.js is missing: ${runtime.reason}` };
  return installState(id);
}
