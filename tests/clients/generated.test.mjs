// Generated starting homes for the real clients: each home combines sources its client
// reads (homes.mjs), and must hold the same rule as the tables of cases (run.mjs). A
// few homes per client by default;
//   ORVEL_GENERATED_HOMES=N      N homes in all, shared out among the clients in turn
//   ORVEL_GENERATED_SEED=S       another seed (default 1)
//   ORVEL_GENERATED_CLIENTS=a,b  only these clients (openclaw only when named here)
//   ORVEL_GENERATED_PICK=codex#7 only that home of the seed (as named in the output)
// The figures (homes tried, held, refused, failed, skipped) are printed at the end.
import { after, describe, test } from 'node:test';

import { clients } from './clients.mjs';
import { fillAll, generateHome } from './generate.mjs';
import { specs } from './homes.mjs';
import { runCase } from './run.mjs';

const perClientDefault = 2;
const seed = Number(process.env.ORVEL_GENERATED_SEED || 1);
const only = process.env.ORVEL_GENERATED_CLIENTS ? process.env.ORVEL_GENERATED_CLIENTS.split(',') : null;
const pick = process.env.ORVEL_GENERATED_PICK || null;
// OpenClaw sends no request here even over a configuration written by hand (its first
// home would cost two time limits before being skipped): its homes run when asked for.
const byDefault = (s) => s.id !== 'openclaw';
const chosen = specs.filter((s) => (only ? only.includes(s.id) : byDefault(s)));
const total = Number(process.env.ORVEL_GENERATED_HOMES || perClientDefault * chosen.length);

// Home i goes to client i mod n, so any total shares the clients out evenly.
const homes = [];
const add = (spec, index) => homes.push({ spec, name: `${spec.id}#${index}`, home: generateHome(spec, seed, index) });
if (pick) {
  const [id, index] = pick.split('#');
  const spec = specs.find((s) => s.id === id);
  if (!spec || !/^\d+$/.test(index || '')) throw new Error(`ORVEL_GENERATED_PICK=${pick}: expected <client>#<number>`);
  add(spec, Number(index));
} else for (let i = 0; i < total; i++) add(chosen[i % chosen.length], Math.floor(i / chosen.length));

const figures = new Map();
const count = (id, outcome) => {
  const f = figures.get(id) || { tried: 0, held: 0, refused: 0, failed: 0, skipped: 0 };
  f.tried += 1;
  f[outcome] += 1;
  figures.set(id, f);
};

after(() => {
  const sum = { tried: 0, held: 0, refused: 0, failed: 0, skipped: 0 };
  const line = (f) => `${f.tried} tried, ${f.held} held, ${f.refused} refused, ${f.failed} failed, ${f.skipped} skipped`;
  for (const [id, f] of figures) {
    for (const k of Object.keys(sum)) sum[k] += f[k];
    console.log(`generated homes, ${id}: ${line(f)}`);
  }
  console.log(`generated homes (seed ${seed}): ${line(sum)}`);
});

describe(`generated homes (seed ${seed})`, () => {
  for (const { spec, name, home } of homes) {
    test(`${name}: ${home.name}`, async (t) => {
      const client = clients[spec.id];
      let outcome = 'failed';
      try {
        outcome = await runCase(t, client, {
          name: home.name,
          before: (ctx) => fillAll(home.files, ctx),
          env: (ctx) => fillAll(home.env, ctx),
        });
      } finally {
        count(spec.id, outcome);
      }
    });
  }
});
