// Which model each client gets.

// Which model a client gets by default: the first rule naming the client that finds
// a matching model wins; otherwise the station's first model.
const PICK_RULES = [
  [['claude', 'zcode', 'antigravity'], ['claude', 'sonnet', 'opus']],
  [['codex', 'opencode'], ['codex', 'gpt']],
  [['kimi'], ['kimi']],
  [['grok'], ['grok']],
  [['hermes'], ['gemini', 'qwen']],
  [['workbuddy', 'openclaw'], ['qwen', 'glm']],
];

// First model containing each keyword, looked up once per model list rather than
// once per client.
let keywordHits = { models: null, lower: [], hits: new Map() };
function firstWith(word) {
  if (keywordHits.models !== S.models) {
    keywordHits = { models: S.models, lower: S.models.map((id) => String(id).toLowerCase()), hits: new Map() };
  }
  const { lower, hits } = keywordHits;
  if (!hits.has(word)) {
    const i = lower.findIndex((id) => id.includes(word));
    hits.set(word, i < 0 ? undefined : S.models[i]);
  }
  return hits.get(word);
}

function defaultPick(row) {
  const who = ((row.name || '') + ' ' + (row.id || '')).toLowerCase();
  for (const [marks, words] of PICK_RULES) {
    if (!marks.some((m) => who.includes(m))) continue;
    for (const w of words) {
      const hit = firstWith(w);
      if (hit !== undefined) return hit;
    }
  }
  return S.models.length ? S.models[0] : '';
}

// A managed row keeps the model of its last write while the station still offers it.
function rememberedPick(row) {
  const m = row && row.applied && row.applied.model;
  return typeof m === 'string' && S.models.includes(m) ? m : defaultPick(row);
}
