// The connect panel: status line, fields, the verification and the drift it brings.

function setStatus(kind, text) {
  $('status').className = 'status' + (kind ? ' ' + kind : '');
  $('statusText').textContent = text;
}

// Address without surrounding blanks or trailing "/", key without blanks. A pasted key
// may bring characters no key has: zero-width ones, the byte order mark and the soft
// hyphen go without a word.
const INVISIBLE = /[\u00AD\u200B-\u200D\u2060\uFEFF]/g;
function fields() {
  return {
    base: $('base').value.trim().replace(/\/+$/, ''),
    key: $('key').value.replace(INVISIBLE, '').trim(),
  };
}

// A space or line break inside the key is most likely two things pasted together: said
// before anything is sent, rather than the station's bare refusal.
function keyProblem(key) {
  return /[\s\u2028\u2029]/.test(key) ? '密钥中间有空格或换行，可能多粘贴了别的内容：请只粘贴密钥本身。' : '';
}

// Before a write or its preview: a key with a space or line break inside is not sent.
function keyUsable() {
  const problem = keyProblem(fields().key);
  if (problem) {
    setStatus('err', problem);
    log(problem, 'error');
  }
  return !problem;
}

// Each model once, in the station's order; those it listed more than once are noted.
function uniqueModels(list) {
  const seen = new Set(), twice = new Set();
  for (const id of list) {
    const s = String(id);
    if (seen.has(s)) twice.add(s); else seen.add(s);
  }
  return { models: [...seen], twice };
}

// A station that refuses usually says why in JSON ({"error":{"message":…}}): the
// status shows its own words, the log keeps the whole reply.
function stationMessage(msg) {
  const m = /^(.*?：)\s*(\{.*\})\s*$/s.exec(msg);
  if (!m) return msg;
  let said;
  try { said = JSON.parse(m[2]); } catch (_) { return msg; }
  const text = said && said.error && typeof said.error === 'object' ? said.error.message
    : said && typeof said.error === 'string' ? said.error : said && said.message;
  return typeof text === 'string' && text.trim() ? m[1] + text.trim() : msg;
}

// The marks verify:ask, verify:reply and verify:drawn time the exchange with the
// program and the redraw after it (the browser tests read them).
async function verify() {
  if (S.busy || S.gone) return;
  const { base, key } = fields();
  if (!base || !key) {
    setStatus('err', '先填密钥和接口地址。');
    return;
  }
  if (keyProblem(key)) {
    setStatus('err', keyProblem(key));
    return;
  }
  S.busy = true;
  let verified = false;
  $('verify').disabled = true;
  updateApply();
  setStatus('busy', '正在验证并拉取模型清单…');
  try {
    let reply;
    performance.mark('verify:ask');
    try {
      reply = await api('/api/models?base=' + encodeURIComponent(base) + '&key=' + encodeURIComponent(key));
    } catch (e) {
      S.models = [];
      S.catalog = [];
      S.rates = new Map();
      S.twice = new Set();
      drawModels();
      drawRows();
      if (e.gone) {
        log('验证时本工具已停止运行', 'error');
        return;
      }
      setStatus('err', '验证失败：' + stationMessage(e.message));
      log('密钥验证失败：' + e.message, 'error');
      return;
    }
    performance.mark('verify:reply');
    ({ models: S.models, twice: S.twice } = uniqueModels(reply && Array.isArray(reply.models) ? reply.models : []));
    S.catalog = reply && Array.isArray(reply.catalog) ? reply.catalog : [];
    S.rates = ratesOf(S.catalog);
    S.pick = new Map(S.rows.map((row) => [row.id, rememberedPick(row)]));
    S.station = base;
    const n = S.models.length;
    // The log line goes first: the log box measures itself, and doing that before
    // the chips are in keeps the layout of a long model list to the one frame.
    log('密钥验证通过，模型 ' + n + ' 个（写入时全量导入）', 'ok');
    if (S.twice.size) log('中转站把 ' + S.twice.size + ' 个模型列了不止一次，每个只显示、只写入一次');
    drawModels();
    drawRows();
    setStatus('ok', '已连接 · ' + n + ' 个模型将全部写入');
    performance.mark('verify:drawn');
    // The marks follow when they come; the page is usable at once.
    refreshDrift().then(() => { if (S.drift.size) drawRows(); });
    verified = true;
  } finally {
    S.busy = false;
    $('verify').disabled = S.gone;
    updateApply();
    if (!usable(document.activeElement)) refocus($('verify'));
  }
  // Remembering the key is a convenience: the page is ready once it says 已连接, so a
  // click on 预览改动 right after is not lost while the key is being stored.
  if (!verified) return;
  try {
    // Only a program that really stored the key says saved: true.
    const kept = await post('/api/settings', { base, key });
    if (kept && kept.saved === true) log('密钥已记住，下次打开自动填好');
  } catch (_) { /* the verification stands */ }
}

// What the station added and retired since each managed row's last write, for the
// verified station; nothing before a verification.
async function refreshDrift() {
  let got = null;
  if (S.models.length) {
    try {
      got = await post('/api/drift', { base: S.station || fields().base, models: S.models });
    } catch (_) { /* the marks are a convenience */ }
  }
  S.drift = new Map(got && typeof got === 'object' ? Object.entries(got) : []);
}
