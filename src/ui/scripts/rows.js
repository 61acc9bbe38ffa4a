// The client rows, their ticks and the buttons under them; the scan that fills them.

// The files of our last write that no longer hold what it put there.
function editedFiles(row) {
  const all = Array.isArray(row.sinceWrite) ? row.sinceWrite : [];
  return all.filter((f) => f && (f.state === 'edited' || f.state === 'deleted'));
}

function sinceTip(row) {
  const all = Array.isArray(row.sinceWrite) ? row.sinceWrite : [];
  const edited = editedFiles(row);
  const unknown = all.filter((f) => f && f.state === 'unknown');
  let tip = '';
  if (edited.length) {
    tip += '写入后被修改过：\n' + edited.map((f) => f.path + (f.state === 'deleted' ? '（已删除）' : '')).join('\n') + '\n\n';
  }
  if (unknown.length) tip += '写入后的快照缺失，无法判断是否改过：\n' + unknown.map((f) => f.path).join('\n') + '\n\n';
  return tip;
}

// "站点新增 12 个 · 下架 3 个": what the station changed since the row's last write.
function driftText(row) {
  const d = S.drift.get(row.id);
  if (!d || !row.managed) return '';
  const added = Number(d.added) || 0, retired = Number(d.retired) || 0;
  if (!added && !retired) return '';
  return added && retired ? '站点新增 ' + added + ' 个 · 下架 ' + retired + ' 个'
    : added ? '站点新增 ' + added + ' 个' : '站点下架 ' + retired + ' 个';
}

// The model of the row's last write when the verified station no longer offers it: the
// select then shows another model, and the row says why.
function retiredModel(row) {
  const m = row.managed && row.applied && row.applied.model;
  return typeof m === 'string' && m && S.models.length && !S.models.includes(m) ? m : '';
}

const rowOf = new WeakMap();   // check box -> its scan row

function rowTip(row) {
  const paths = Array.isArray(row.paths) ? row.paths : [];
  if (row.unsupported) return row.name + ' ' + row.unsupported;
  if (!row.installed) {
    return '没找到，按这些位置判断（装了但不在这些位置的认不到）：\n' + paths.join('\n');
  }
  const ev = Array.isArray(row.evidence) ? row.evidence : [];
  const seen = ev.length ? '检测到：\n' + ev.join('\n') + '\n\n' : '';
  const note = row.note ? String(row.note) + '\n\n' : '';
  return note + sinceTip(row) + seen + '写入的配置文件：\n' + paths.join('\n');
}

function rowEl(row) {
  const installed = !!row.installed;
  const managed = installed && !!row.managed;
  const line = el('div', installed ? 'row' : 'row off');
  line.dataset.tip = rowTip(row);
  line.dataset.id = row.id;

  const box = el('input', 'check');
  box.type = 'checkbox';
  box.disabled = !installed;
  // The user's own tick wins over the default; a redraw (the rescan after a write)
  // must not tick again what the user chose to leave alone. A row that will not write
  // (its file is another row's) is not ticked for the user.
  box.checked = installed && (S.ticks.has(row.id) ? S.ticks.get(row.id) : !managed && !row.note);
  box.setAttribute('aria-label', row.name || row.id || '');
  box.addEventListener('change', () => { S.ticks.set(row.id, box.checked); updateApply(); });
  rowOf.set(box, row);

  const who = el('div', 'who');
  who.append(el('span', 'name', row.name || ''), el('span', 'kind', row.kind || ''));
  const marks = el('div', 'marks');
  const name = row.name || row.id || '';
  // Screen readers hear whose history and which write, not just "写入历史".
  const lastWrite = row.writtenAt || row.backupAt;
  const when = lastWrite ? '，上次写入 ' + localTime(lastWrite) : '';
  if (row.backupAt) {
    const past = el('button', 'hist', '写入历史');
    past.type = 'button';
    past.dataset.act = 'history';
    past.dataset.tip = '本工具对这个客户端的每次写入，可恢复或撤销其中任一次';
    past.setAttribute('aria-label', '「' + name + '」的写入历史' + when);
    past.addEventListener('click', () => showHistory(row));
    marks.append(past);
  }
  const edited = installed ? editedFiles(row) : [];
  let described = null;  // the edited mark's files, for screen readers, kept out of the marks
  if (edited.length) {
    const m = el('span', 'mark edited', '写入后被修改过');
    m.dataset.tip = sinceTip(row).trim();
    // Reachable by keyboard, named with the client and the write, its files as description.
    m.tabIndex = 0;
    m.setAttribute('aria-label', '「' + name + '」写入后被修改过' + when);
    described = el('span', '', m.dataset.tip);
    described.id = 'edited-' + row.id;
    described.hidden = true;
    m.setAttribute('aria-describedby', described.id);
    marks.append(m);
  }
  const drift = installed ? driftText(row) : '';
  if (drift) {
    const m = el('span', 'mark drift', drift);
    m.dataset.tip = '自本工具上次写入以来中转站的模型变化；「更新已托管的客户端」会写入当前清单';
    marks.append(m);
  }
  const gone = installed ? retiredModel(row) : '';
  if (gone) {
    const m = el('span', 'mark retired');
    m.append('上次写入的 ', iso(gone), ' 已下架');
    m.dataset.tip = '上次写入的模型 ' + isoText(gone) + ' 中转站已不再提供；选择里是这次要写入的模型';
    marks.append(m);
  }

  if (installed && S.models.length) {
    who.classList.add('picked');
    who.append(pickEl(row));
  }
  // A click on the name toggles the box, as a label would.
  who.addEventListener('click', (e) => {
    if (e.target instanceof Element && e.target.closest('select')) return;
    if (!box.disabled) { box.checked = !box.checked; S.ticks.set(row.id, box.checked); updateApply(); }
  });

  const state = el('div', 'state' + (!installed ? '' : managed ? ' managed' : ' unmanaged'));
  // A row with no version on this system says so briefly; its tip gives the reason.
  state.append(el('i', 'dot'), el('span', '', !installed ? (row.unsupported ? '不适用' : '未安装') : managed ? '已托管' : '未托管'));

  const redo = el('button', 'mini' + (row.writtenAt ? '' : ' gone'), '恢复');
  redo.type = 'button';
  redo.dataset.act = 'after';
  redo.dataset.tip = row.writtenAt ? '把配置还原成本工具写入的样子（' + localTime(row.writtenAt) + '）' : '本工具还没写过这个客户端';
  if (!row.writtenAt) redo.tabIndex = -1;
  redo.addEventListener('click', () => restore(row, 'after'));

  const undo = el('button', 'mini' + (row.backupAt ? '' : ' gone'), '撤销');
  undo.type = 'button';
  undo.dataset.act = 'before';
  undo.dataset.tip = '回到本工具写入之前的状态（备份 ' + localTime(row.backupAt) + '）';
  if (!row.backupAt) undo.tabIndex = -1;
  undo.addEventListener('click', () => restore(row, 'before'));

  const tried = installed ? tryMark(row) : null;
  if (tried) marks.append(tried);

  line.append(box, who, state, redo, undo, tryButton(row));
  if (marks.childElementCount) line.append(marks);
  if (described) line.append(described);
  return line;
}

// The row's model as a small select. It holds only the current pick until it is
// first touched: a station may offer a thousand models, and eighteen full lists
// would cost the redraw after every verification.
function pickEl(row) {
  const sel = el('select', 'pick');
  sel.setAttribute('aria-label', (row.name || row.id || '') + ' 的模型');
  const cur = S.pick.get(row.id) || rememberedPick(row) || S.models[0];
  sel.append(new Option(String(cur), String(cur), true, true));
  sel.dataset.tip = String(cur);
  let full = false;
  const fill = () => {
    if (full) return;
    full = true;
    const now = sel.value;
    const all = document.createDocumentFragment();
    for (const id of S.models) all.append(new Option(String(id), String(id), false, String(id) === now));
    sel.replaceChildren(all);
    sel.value = now;
  };
  sel.addEventListener('pointerdown', fill);
  sel.addEventListener('focus', fill);
  sel.addEventListener('change', () => {
    S.pick.set(row.id, sel.value);
    sel.dataset.tip = sel.value;
    // A try of another model no longer says anything about this one.
    if (tries.has(row.id) && !tries.get(row.id).busy) drawRows();
  });
  return sel;
}

// Boxes the user has not touched are ticked exactly when installed and not yet
// managed. A control of a row that had the focus keeps it in the new row.
function drawRows() {
  const list = $('rows');
  const had = document.activeElement;
  const hadRow = had instanceof Element && list.contains(had) ? had.closest('.row') : null;
  const role = hadRow ? roleOf(had) : null;
  const installed = S.rows.filter((r) => r.installed);
  const rest = S.rows.filter((r) => !r.installed);
  list.replaceChildren(...installed.concat(rest).map(rowEl));
  if (hadRow) {
    const row = [...list.children].find((r) => r.dataset.id === hadRow.dataset.id);
    const next = row ? [role && row.querySelector(role), ...row.querySelectorAll('.mini, input.check')].find(usable) : null;
    if (next) next.focus(); else refocus(null);
  }
  $('clientCount').textContent = installed.length ? '本机 ' + installed.length + ' 个' : '本机未发现';
  updateApply();
}

function managedRows() {
  return S.rows.filter((r) => r.installed && r.managed && !r.unsupported);
}

function tickedRows() {
  return [...$('rows').querySelectorAll('input.check:checked')].map((b) => rowOf.get(b));
}

function updateApply() {
  const n = tickedRows().length;
  const m = S.models.length;
  const btn = $('apply');
  btn.disabled = S.busy || S.gone || !m || !n;
  $('preview').disabled = btn.disabled;
  $('update').disabled = S.busy || S.gone || !m || !managedRows().length;
  if (S.gone) $('verify').disabled = true;
  for (const b of document.querySelectorAll('.rescan')) b.disabled = S.gone;
  btn.textContent = n ? '写入所选配置（' + n + '）' : '写入所选配置';
  updateTryAll();
  $('note').classList.toggle('busy', !!S.working);
  $('note').textContent = S.working ? S.working
    : !m ? '先验证密钥，再勾选要写入的客户端。'
    : n ? '已选 ' + n + ' 个客户端；清单里 ' + m + ' 个模型会全部写入。'
    : '勾选要写入的客户端。';
}

// Shown at once on the click: preparing a preview of many clients takes seconds.
function working(text) {
  S.working = text;
  document.documentElement.classList.toggle('working', !!text);
  updateApply();
}

async function scan(quiet) {
  let rows;
  S.scanning++;
  try {
    rows = await api('/api/scan');
  } catch (e) {
    log('扫描失败：' + e.message, 'error');
    return;
  } finally {
    S.scanning--;
    lastScan = performance.now();
  }
  // A rescan that finds what the page shows redraws nothing: a click that brought the
  // window to the front must not lose its button to a redraw of the same rows.
  const seen = JSON.stringify(rows);
  if (quiet && seen === S.scanned) return;
  S.scanned = seen;
  S.rows = Array.isArray(rows) ? rows : [];
  if (S.models.length) {
    for (const row of S.rows) if (!S.pick.has(row.id)) S.pick.set(row.id, rememberedPick(row));
  }
  await refreshDrift();
  drawRows();
  if (!quiet) log('扫描完成：本机 ' + S.rows.filter((r) => r.installed).length + ' 个客户端在册');
}

// An edit made in another program while the page was in the background shows when the
// page comes back to the front: a quiet rescan, one at a time, at most one every two
// seconds, never while a box is open or the page is busy.
let lastScan = -Infinity;
function rescanOnReturn() {
  if (document.hidden || S.busy || S.gone || S.scanning || !$('veil').hidden) return;
  if (performance.now() - lastScan < 2000) return;
  lastScan = performance.now();
  scan(true);
}
