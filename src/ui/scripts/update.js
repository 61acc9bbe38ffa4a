// The update of managed rows: its preview keeps or overwrites the user's own edits.

// Every managed row with its remembered model and the current catalogue, previewed:
// where the user edited our entries since our write the update keeps their version
// unless they untick that file.
async function update() {
  if (S.busy || S.gone || !keyUsable()) return;
  const items = managedRows().map((row) => ({ id: row.id, model: S.pick.get(row.id) || rememberedPick(row) }));
  if (!items.length) return;
  const opener = document.activeElement;
  const reply = await askPreview(writeBody(items, true), '正在准备 ' + items.length + ' 个已托管客户端的更新预览…', opener);
  if (!reply) return;
  const overwrite = new Map();
  if (!(await showPreview(items, reply, opener, overwrite))) return;
  // Rows written for another station are updated only when moved; a move is previewed
  // on its own first, so its diff is seen before anything is written.
  const moves = items.filter((item) => item.move).map((item) => ({ id: item.id, model: item.model, move: true }));
  const apart = new Set(items.filter((item) => {
    const r = reply[item.id];
    return r && r.ok === false && (typeof r.otherStation === 'string' || r.notWritten === true);
  }).map((item) => item.id));
  const given = items.filter((item) => !apart.has(item.id))
    .map((item) => ({ ...item, overwrite: [...(overwrite.get(item.id) || [])] }));
  for (const id of apart) if (!moves.some((m) => m.id === id)) log(id + '：' + String(reply[id].error ?? '') + '，未更新', 'error');
  if (given.length) await apply(given, opener, true);
  if (moves.length) {
    const moved = await askPreview(writeBody(moves, true), '正在准备迁移的预览…', opener);
    if (moved && (await showPreview(moves, moved, opener, new Map()))) await apply(moves, opener, true);
  }
}

// A file where the user edited our entries since our write: ticked keeps their
// version (the diff shown is what the update then writes), unticked lets the update
// overwrite it. When their version would not pass the write's checks the box is off
// and says why.
function keepEl(f, path, box, keep) {
  const row = el('label', 'pv-keep');
  const check = el('input', 'check');
  check.type = 'checkbox';
  check.checked = f.keep === true;
  const n = Number(f.kept);
  const text = el('span');
  const say = () => {
    text.textContent = keep.refused
      ? '你在上次写入后改过本工具写入的内容，但保留它通不过写入前的检查，这次更新会用本工具的值覆盖：' + keep.refused
      : check.checked
        ? '你在上次写入后改过本工具写入的内容：保留我的改动（这次更新有 ' + n + ' 处不动它）'
        : '你在上次写入后改过本工具写入的内容：不保留，这次更新会在 ' + n + ' 处覆盖你的改动';
  };
  if (keep.refused) {
    check.disabled = true;
    row.classList.add('refused');
  }
  if (!check.checked) keep.overwrite.add(path);
  check.setAttribute('aria-label', '保留我的改动');
  check.addEventListener('change', () => {
    if (check.checked) keep.overwrite.delete(path); else keep.overwrite.add(path);
    say();
    const diff = String((check.checked ? f.diff : f.overwriteDiff) ?? '');
    const old = box.querySelector(':scope > pre.diff, :scope > .diff-slot');
    const next = diff ? diffEl(diff, path) : null;
    if (old && next) old.replaceWith(next);
    else if (old) old.remove();
    else if (next) box.append(next);
    box.querySelector(':scope > summary .same')?.remove();
    if (!diff) box.querySelector(':scope > summary').append(el('span', 'pv-tag same', '无改动'));
    if (next) box.open = true;
  });
  say();
  row.append(check, text);
  return row;
}
