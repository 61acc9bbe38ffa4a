// The connect panel: status line, fields, the verification and the drift it brings.

function setStatus(kind, text) {
  $('status').className = 'status' + (kind ? ' ' + kind : '');
  $('statusText').textContent = text;
}

// Address without surrounding blanks or trailing "/", key without blanks.
function fields() {
  return {
    base: $('base').value.trim().replace(/\/+$/, ''),
    key: $('key').value.trim(),
  };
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
  if (S.busy) return;
  const { base, key } = fields();
  if (!base || !key) {
    setStatus('err', '先填密钥和接口地址。');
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
      drawModels();
      drawRows();
      setStatus('err', '验证失败：' + stationMessage(e.message));
      log('密钥验证失败：' + e.message, 'error');
      return;
    }
    performance.mark('verify:reply');
    S.models = reply && Array.isArray(reply.models) ? reply.models : [];
    S.catalog = reply && Array.isArray(reply.catalog) ? reply.catalog : [];
    S.rates = ratesOf(S.catalog);
    S.pick = new Map(S.rows.map((row) => [row.id, rememberedPick(row)]));
    S.station = base;
    const n = S.models.length;
    // The log line goes first: the log box measures itself, and doing that before
    // the chips are in keeps the layout of a long model list to the one frame.
    log('密钥验证通过，模型 ' + n + ' 个（写入时全量导入）', 'ok');
    drawModels();
    drawRows();
    setStatus('ok', '已连接 · ' + n + ' 个模型将全部写入');
    performance.mark('verify:drawn');
    // The marks follow when they come; the page is usable at once.
    refreshDrift().then(() => { if (S.drift.size) drawRows(); });
    verified = true;
  } finally {
    S.busy = false;
    $('verify').disabled = false;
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
