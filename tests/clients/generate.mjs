// Generated starting homes: for each client, a fixed-seed generator combines the sources
// that client reads (its files, included files and folders, markdown agents, policy files
// it takes from a variable, variables and JSON overlays, profiles, helper commands, keys
// kept by its own sign-in, custom headers) into a home of files and variables. The same
// seed, client and number give the same home, so a failing one can be run again alone.
//
// Homes are made before their folder exists: the user's other address and key and the
// home folder are written as OTHER_BASE, OTHER_KEY and HOME_DIR (see fill). Every credential
// of the user's contains the other key, so the run can tell whether any reached the station.
export const OTHER_BASE = '@OTHER_BASE@';
export const OTHER_KEY = '@OTHER_KEY@';
export const HOME_DIR = '@HOME_DIR@';

// mulberry32: small, fast and the same on every machine.
function rng32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function hash(text) {
  let h = 2166136261;
  for (const ch of text) h = Math.imul(h ^ ch.codePointAt(0), 16777619) >>> 0;
  return h;
}

export function randomOf(seed, ...parts) {
  const next = rng32(hash(`${seed}:${parts.join(':')}`));
  const r = {
    next,
    int: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
    // k distinct items of list
    some: (list, k) => {
      const pool = [...list];
      const out = [];
      while (out.length < k && pool.length) out.push(pool.splice(Math.floor(next() * pool.length), 1)[0]);
      return out;
    },
  };
  return r;
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function merge(into, patch) {
  for (const [k, v] of Object.entries(patch)) {
    if (isObject(v) && isObject(into[k])) merge(into[k], v);
    else if (Array.isArray(v) && Array.isArray(into[k])) into[k].push(...structuredClone(v));
    else into[k] = structuredClone(v);
  }
  return into;
}

// ---- how a file is written ----

// JSON in one of the shapes a client reads: styles are the client's own list.
function renderJSON(value, style, r) {
  const pretty = JSON.stringify(value, null, 2);
  switch (style) {
    case 'compact':
      return JSON.stringify(value);
    case 'crlf':
      return pretty.replace(/\n/g, '\r\n') + '\r\n';
    case 'bom':
      return '\uFEFF' + pretty + '\n';
    case 'comments':
      // a line comment on top, a block comment after the first member's line
      return `// ${r.pick(['mine', 'do not share', 'work laptop'])}\n` + pretty.replace(/,\n/, ', /* kept */\n') + '\n';
    case 'trailing-comma':
      // a comma after the last member of every object and array written on lines
      return pretty.replace(/([^\s{[,])\n(\s*)([}\]])/g, '$1,\n$2$3') + '\n';
    case 'json5':
      // unquoted keys where they are identifiers, a comment, trailing commas
      return (
        '// JSON5, as the docs write it\n' +
        pretty.replace(/"([A-Za-z_][A-Za-z0-9_]*)":/g, '$1:').replace(/([^\s{[,])\n(\s*)([}\]])/g, '$1,\n$2$3') +
        '\n'
      );
    default:
      return pretty + '\n';
  }
}

const bare = /^[A-Za-z0-9_-]+$/;
const tomlKey = (k) => (bare.test(k) ? k : JSON.stringify(k));
const tomlValue = (v) => {
  if (typeof v === 'string') return JSON.stringify(v);
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  if (Array.isArray(v)) return `[${v.map(tomlValue).join(', ')}]`;
  if (isObject(v)) return `{ ${Object.entries(v).map(([k, x]) => `${tomlKey(k)} = ${tomlValue(x)}`).join(', ')} }`;
  throw new Error(`no TOML for ${v}`);
};

// TOML: scalars first, then a table per object; objects under `inline` keys stay inline.
function renderTOML(value, { inline = [], comment = null } = {}) {
  const lines = comment ? [`# ${comment}`] : [];
  const walk = (obj, at) => {
    const scalars = Object.entries(obj).filter(([k, v]) => !isObject(v) || inline.includes(k));
    const tables = Object.entries(obj).filter(([k, v]) => isObject(v) && !inline.includes(k));
    if (at.length && (scalars.length || !tables.length)) lines.push('', `[${at.map(tomlKey).join('.')}]`);
    for (const [k, v] of scalars) lines.push(`${tomlKey(k)} = ${tomlValue(v)}`);
    for (const [k, v] of tables) walk(v, [...at, k]);
  };
  walk(value, []);
  return lines.join('\n').replace(/^\n+/, '') + '\n';
}

function renderDotenv(vars, r) {
  return (
    Object.entries(vars)
      .map(([k, v]) => {
        const q = r.pick(['', '"', "'"]);
        return `${r.chance(0.2) ? 'export ' : ''}${k}=${q}${v}${q}`;
      })
      .join('\n') + '\n'
  );
}

// One home under construction. Files are kept as values and written at the end, so that
// several sources can add to the same file.
export class Home {
  constructor(r, styles) {
    this.r = r;
    this.styles = styles;
    this.json = {};
    this.toml = {};
    this.dotenv = {};
    this.text = {};
    this.env = {};
    this.secrets = [];
    this.sources = [];
  }
  addJSON(rel, patch) {
    this.json[rel] = merge(this.json[rel] || {}, patch);
  }
  addTOML(rel, patch) {
    this.toml[rel] = merge(this.toml[rel] || {}, patch);
  }
  addDotenv(rel, vars) {
    this.dotenv[rel] = { ...(this.dotenv[rel] || {}), ...vars };
  }
  addText(rel, text) {
    this.text[rel] = (this.text[rel] || '') + text;
  }
  setEnv(vars) {
    Object.assign(this.env, vars);
  }
  files(tomlOptions = {}) {
    const out = { ...this.text };
    for (const [rel, v] of Object.entries(this.json)) out[rel] = renderJSON(v, this.r.pick(this.styles(rel)), this.r);
    for (const [rel, v] of Object.entries(this.toml)) out[rel] = renderTOML(v, { ...tomlOptions, comment: this.r.chance(0.5) ? 'mine' : null });
    for (const [rel, v] of Object.entries(this.dotenv)) out[rel] = renderDotenv(v, this.r);
    return out;
  }
}

// Builds home number `index` of `spec` for `seed`: { name, files, env }.
export function generateHome(spec, seed, index) {
  const r = randomOf(seed, spec.id, index);
  const h = new Home(r, spec.styles || (() => ['pretty', 'compact']));
  // one to three sources, weighted towards two
  const k = r.pick([1, 2, 2, 2, 3, 3]);
  const chosen = r.some(spec.sources, k);
  for (const s of chosen) {
    const what = s.add(h, r);
    h.sources.push(what ? `${s.name} (${what})` : s.name);
  }
  return { name: h.sources.join(' + '), files: h.files(spec.toml), env: h.env, sources: h.sources };
}

// The texts of a generated home with the case's folder, address and key put in.
export function fill(text, { home, otherBase, otherKey }) {
  return text.replaceAll(OTHER_BASE, otherBase).replaceAll(OTHER_KEY, otherKey).replaceAll(HOME_DIR, home);
}
export const fillAll = (map, ctx) => Object.fromEntries(Object.entries(map).map(([k, v]) => [fill(k, ctx), fill(v, ctx)]));
