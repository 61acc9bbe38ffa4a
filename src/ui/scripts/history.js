// The history dialog of one client, and 恢复/撤销 from it or from the row.

// `chosen` is a backup from the history panel; without it the newest one counts.
async function restore(row, mode, chosen) {
  const after = mode === 'after';
  const writtenAt = chosen ? backupWhen(chosen) : row.writtenAt;
  const backupAt = chosen ? backupWhen(chosen) : row.backupAt;
  // Over the user's own edits: they are replaced, but a copy of the files as they are
  // now is kept first, and the history's 撤销 of that copy brings them back.
  const edited = editedFiles(row).length > 0;
  const kept = (edited ? '你在本工具写入后对这些文件的改动会被替换。' : '') +
    '替换前会先另存一份现在的文件，可在「写入历史」里撤销这次操作。';
  const yes = after
    ? await ask('恢复配置', '把「' + row.name + '」的配置还原成本工具写入的样子' + (writtenAt ? '（' + localTime(writtenAt) + '）' : '') + '？' + kept, '恢复')
    : await ask('撤销写入', '把「' + row.name + '」的配置回到本工具写入之前的状态（备份 ' + localTime(backupAt) + '）？' + kept, '撤销');
  if (!yes) return;
  let reply;
  try {
    const body = { id: row.id, mode };
    if (chosen) body.backup = String(chosen.id);
    reply = await post('/api/restore', body);
  } catch (e) {
    log(row.id + '：' + (after ? '恢复' : '撤销') + '失败 ' + e.message, 'error');
    return;
  }
  const id = reply && reply.restored !== undefined ? localTime(reply.restored) : '';
  log(after ? row.id + '：已恢复成本工具写入的配置（' + id + '）'
            : row.id + '：已撤销写入，回到备份 ' + id + ' 之前的状态', 'ok');
  if (reply && typeof reply.copy === 'string')
    log(row.id + '：之前的文件已另存为备份 ' + localTime(reply.copy) + '，可在写入历史里撤销这次操作', 'ok');
  await scan(true);
}

// A backup's time as its name gives it: the name tells apart two writes of one
// second ("… #2"), which its record's time does not.
function backupWhen(b) {
  return /^\d{8}-\d{6}(-\d+)?$/.test(String(b.id)) ? b.id : b.createdAt;
}

// Every backup of the row, newest first: when, which station and model, which files;
// 恢复 and 撤销 work on any of them, each confirmed as from the row.
async function showHistory(row) {
  let list;
  try {
    list = await api('/api/backups?client=' + encodeURIComponent(row.id));
  } catch (e) {
    log(row.id + '：读取写入历史失败 ' + e.message, 'error');
    return;
  }
  list = Array.isArray(list) ? list : [];
  $('hsTitle').textContent = '「' + (row.name || row.id) + '」的写入历史';
  let picked = null;
  const wrap = el('div', 'hs-list');
  for (const b of list) {
    if (!b || typeof b !== 'object') continue;
    const files = Array.isArray(b.files) ? b.files.filter((f) => f && typeof f.path === 'string') : [];
    const written = files.filter((f) => f.after);
    const item = el('div', 'hs-item');
    item.dataset.backup = String(b.id);
    const names = (written.length ? written : files).map((f) => f.path.split(/[\\/]/).pop());
    // Address and model come from the station: each in a run of its own, so that a
    // direction control in one cannot turn the file names round.
    const what = el('span', 'hs-what');
    what.append(iso(b.base || '（没有地址）'), ' · ', iso(b.model || '（没有模型）'), ' · ', iso(names.join('、') || '没有文件'));
    what.dataset.tip = '中转站：' + isoText(b.base || '') + '\n模型：' + isoText(b.model || '') + '\n文件：\n' +
      files.map((f) => f.path + (f.after ? '' : f.existed ? '（只有写入前的备份）' : '（写入前不存在）')).join('\n');
    const when = localTime(backupWhen(b));
    const act = (mode, label, shown) => {
      const btn = el('button', 'mini' + (shown ? '' : ' gone'), label);
      btn.type = 'button';
      btn.dataset.act = mode;
      btn.setAttribute('aria-label', label + '「' + (row.name || row.id) + '」' + when + ' 的写入');
      if (!shown) btn.tabIndex = -1;
      btn.addEventListener('click', () => { picked = { b, mode }; $('hsClose').click(); });
      return btn;
    };
    const time = el('span', 'hs-time', when);
    // The write whose result the files hold now (the row's record names its backup).
    if (row.applied && row.applied.backup === String(b.id)) {
      item.classList.add('current');
      time.append(el('span', 'hs-now', '当前生效'));
    }
    item.append(time, what, act('after', '恢复', written.length > 0), act('before', '撤销', true));
    wrap.append(item);
  }
  $('hsBody').replaceChildren(wrap.childElementCount ? wrap : el('p', 'hs-empty', '这个客户端还没有备份。'));
  const hs = $('hs');
  await modal(hs, $('hsClose'), $('hsClose'), {
    stops: () => [...hs.querySelectorAll('button:not(.gone)')],
    onClose: () => $('hsBody').replaceChildren(),
  });
  if (picked) await restore(row, picked.mode, picked.b);
}
