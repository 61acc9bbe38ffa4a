// Trying a row's line to the station: one small request in the client's own protocol,
// only on the user's click (each try costs them a little at the station).

const tries = new Map();   // client id -> {busy} while under way, then the reply with its base
let trying = 0;            // tries under way, for 全部试一下

// "0.8 s", as the command line says it.
function seconds(ms) {
  return (Math.max(0, Number(ms) || 0) / 1000).toFixed(1) + ' s';
}

// The log's line for a try, as the command line prints it.
function tryLine(id, t) {
  const how = t.protocol ? '（' + t.protocol + ' ' + (t.path || '') + '，模型 ' + t.model + '）' : '';
  return t.ok === true ? id + '：通 · ' + seconds(t.ms) + how
    : id + '：不通' + (t.status ? ' · HTTP ' + t.status : '') + ' · ' + isoText(String(t.error ?? '')) + how;
}

// A result only stands for the model and station it was made with: a row whose model
// or address changed since shows none.
function tryFor(row) {
  const t = tries.get(row.id);
  if (!t) return null;
  if (t.busy) return t;
  const pick = S.pick.get(row.id) || rememberedPick(row);
  return t.model === pick && t.base === fields().base ? t : null;
}

// The row's 试一下 button: shown once the station is verified, since a try needs a model.
function tryButton(row) {
  const b = el('button', 'trybtn', '试一下');
  b.type = 'button';
  b.dataset.act = 'try';
  const usable = !!row.installed && !row.unsupported && S.models.length > 0;
  if (!usable) { b.classList.add('gone'); b.tabIndex = -1; }
  const t = tryFor(row);
  b.disabled = !!(t && t.busy) || S.gone;
  b.dataset.tip = '用这个客户端写入后会用的协议和所选模型向中转站发一次很小的请求（会消耗少量额度）';
  b.setAttribute('aria-label', '试一下「' + (row.name || row.id || '') + '」');
  b.addEventListener('click', () => tryRows([{ id: row.id, model: S.pick.get(row.id) || rememberedPick(row) }]));
  return b;
}

// The row's result, for its line of marks: busy, "通 · 0.8 s", or the station's own words.
function tryMark(row) {
  const t = tryFor(row);
  if (!t) return null;
  if (t.busy) {
    const m = el('span', 'mark tried busy', '正在试…');
    m.setAttribute('role', 'status');
    return m;
  }
  const how = [t.protocol, t.path].filter((s) => typeof s === 'string' && s).join(' ');
  if (t.ok === true) {
    const m = el('span', 'mark tried ok', '通 · ' + seconds(t.ms));
    m.dataset.tip = '中转站已回答：' + isoText(how) + '，模型 ' + isoText(t.model);
    return m;
  }
  // The station's words are untrusted text: in a run of their own, never markup.
  const said = typeof t.error === 'string' && t.error.trim() ? t.error.trim() : '不通';
  const m = el('span', 'mark tried fail');
  m.append(iso(said));
  m.dataset.tip = (t.status ? 'HTTP ' + t.status + ' · ' : '') + isoText(how) + '\n' + isoText(said);
  return m;
}

// The rows 全部试一下 takes: the ticked ones, or else the managed ones.
function tryTargets() {
  const ticked = tickedRows().filter((r) => r && r.installed && !r.unsupported);
  const rows = ticked.length ? ticked : managedRows();
  return rows.map((row) => ({ id: row.id, model: S.pick.get(row.id) || rememberedPick(row) }));
}

function updateTryAll() {
  const b = $('tryAll');
  if (!b) return;
  const n = S.models.length ? tryTargets().length : 0;
  b.disabled = S.gone || trying > 0 || !n;
  b.textContent = n ? '全部试一下（' + n + '）' : '全部试一下';
}

async function tryRows(items) {
  items = items.filter((it) => it && it.id && it.model && !(tries.get(it.id) || {}).busy);
  if (!items.length || S.gone || !keyUsable()) return;
  hideTryOffer();
  const { base, key } = fields();
  for (const it of items) tries.set(it.id, { busy: true });
  trying++;
  drawRows();
  let reply = null, failed = '';
  try {
    reply = await post('/api/try', { base, key, items });
  } catch (e) {
    failed = e.gone ? '本工具已停止运行' : stationMessage(e.message);
  } finally {
    trying--;
  }
  for (const it of items) {
    const r = reply && Object.prototype.hasOwnProperty.call(reply, it.id) ? reply[it.id] : null;
    const t = r && typeof r === 'object' ? { ...r, model: it.model, base } : { ok: false, error: failed || '无响应', model: it.model, base };
    tries.set(it.id, t);
    log(tryLine(it.id, t), t.ok === true ? 'ok' : 'error');
  }
  drawRows();
}

// After a write: the rows just written may be tried, on a click of the user's own.
let offered = [];
function offerTry(items) {
  offered = items.filter((it) => it && it.id && it.model).map((it) => ({ id: it.id, model: it.model }));
  const box = $('tryOffer');
  if (!offered.length) { hideTryOffer(); return; }
  $('tryOfferText').textContent = '已写入 ' + offered.length + ' 个客户端，要试一下它们能否连上中转站吗？';
  box.hidden = false;
}

function hideTryOffer() {
  offered = [];
  $('tryOffer').hidden = true;
}

function wireTry() {
  $('tryAll').addEventListener('click', () => tryRows(tryTargets()));
  $('tryOfferYes').addEventListener('click', () => tryRows(offered));
  $('tryOfferNo').addEventListener('click', hideTryOffer);
}
