// A write: what it sends, its preview request, and the write itself.

// What a write (or its preview) sends for the ticked rows.
function tickedItems() {
  return tickedRows().map((row) => ({
    id: row.id,
    model: S.pick.get(row.id) || (S.models.length ? S.models[0] : ''),
  }));
}

function writeBody(items, update) {
  const { base, key } = fields();
  const body = { base, key, models: S.models, catalog: S.catalog, rates: Object.fromEntries(S.rates), items };
  if (update) body.update = true;
  return body;
}

async function preview() {
  if (S.busy || S.gone) return;
  const items = tickedItems();
  if (!items.length) {
    log('没有勾选任何客户端', 'error');
    return;
  }
  if (!keyUsable()) return;
  const opener = document.activeElement;
  const reply = await askPreview(writeBody(items), '正在准备 ' + items.length + ' 个客户端的改动预览…', opener);
  if (reply && (await showPreview(items, reply, opener))) await apply(items, opener);
}

// The preview's request, with the page busy meanwhile; null (and a log line) when it
// failed. The focus goes back to `opener` when the wait left it nowhere.
async function askPreview(body, waiting, opener) {
  S.busy = true;
  working(waiting);
  try {
    performance.mark('preview:ask');
    const reply = await post('/api/preview', body);
    performance.mark('preview:reply');
    return reply;
  } catch (e) {
    log('预览失败：' + e.message, 'error');
    return null;
  } finally {
    S.busy = false;
    working('');
    if (!usable(document.activeElement)) refocus(opener);
  }
}

// The program checks the station's list again with the key in the field, which may
// have changed since the verification; its refusal does not carry the station's
// words, so they are asked for once more.
async function stationReason() {
  const { base, key } = fields();
  try {
    await api('/api/models?base=' + encodeURIComponent(base) + '&key=' + encodeURIComponent(key));
    return '';
  } catch (e) {
    return e.gone ? '' : stationMessage(e.message);
  }
}

// `given` are the items a confirmed preview showed; a plain write takes the ticks.
async function apply(given, opener, update) {
  if (S.busy || S.gone) return;
  const items = Array.isArray(given) ? given : tickedItems();
  if (!items.length) {
    log('没有勾选任何客户端', 'error');
    return;
  }
  if (!keyUsable()) return;
  // The button is disabled while the write runs, which takes the focus from it.
  const back = opener || document.activeElement;
  S.busy = true;
  working('正在写入 ' + items.length + ' 个客户端…');
  log('开始写入 ' + items.length + ' 个客户端…');
  try {
    let reply;
    try {
      reply = await post('/api/apply', writeBody(items, update));
    } catch (e) {
      // The program stopped with the write under way: the files may or may not have
      // been written, which only a scan can tell once it runs again.
      if (e.gone) {
        log('写入时本工具已停止运行：这次写入可能已经完成，也可能没有；本工具重新运行后页面会重新扫描，以扫描结果为准', 'error');
        return;
      }
      const why = /核验模型清单失败/.test(e.message) ? await stationReason() : '';
      log('写入失败：' + e.message + (why ? '（' + why + '）' : ''), 'error');
      if (why) setStatus('err', '写入失败：' + why);
      return;
    }
    let good = 0, bad = 0;
    const written = [];
    for (const item of items) {
      const r = reply && Object.prototype.hasOwnProperty.call(reply, item.id) ? reply[item.id] : null;
      if (r && r.ok === true) {
        good++;
        written.push(item);
        // A written row goes back to its default tick, off once it is managed: the
        // button must not offer to write it again.
        S.ticks.delete(item.id);
        log(item.id + '：已写入（备份 ' + localTime(r.backup) + '）', 'ok');
        for (const text of removedTexts(r)) log(item.id + '：' + text, 'ok');
      } else {
        bad++;
        log(item.id + '：写入失败 ' + (r ? r.error ?? '' : '无响应'), 'error');
      }
    }
    toast(bad ? '完成：' + good + ' 成功，' + bad + ' 失败' : '已写入 ' + good + ' 个客户端');
    await scan(true);
    offerTry(written);
  } finally {
    S.busy = false;
    working('');
    if (!usable(document.activeElement)) refocus(back);
  }
}
