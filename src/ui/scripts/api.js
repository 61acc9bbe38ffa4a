// Requests to the program.

// A request the program never answered (it was killed, crashed or closed) fails in
// fetch itself, with the browser's own English words; it becomes the page's own
// message, and the page stops offering what needs the program (see programGone).
async function api(path, opts) {
  let res, body;
  try {
    res = await fetch(path, opts);
    body = await res.text();
  } catch (_) {
    programGone();
    const e = new Error('本工具已停止运行');
    e.gone = true;
    throw e;
  }
  if (!res.ok) throw new Error(body.trim() || 'HTTP ' + res.status);
  if (body.trim() === '') return null;
  return JSON.parse(body);
}

function post(path, value) {
  return api(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
  });
}

function beacon(path) {
  try { if (navigator.sendBeacon) navigator.sendBeacon(path); } catch (_) { /* nothing to do */ }
}

// The program is gone: the status says so, every control that would need it is off,
// and the page asks every few seconds whether it is back; when it is, it scans again,
// since a write under way may or may not have happened.
let goneProbe = 0;
function programGone() {
  if (S.gone) return;
  S.gone = true;
  setStatus('err', '本工具已停止运行。重新运行后页面会重新扫描本机客户端。');
  updateApply();
  goneProbe = setInterval(async () => {
    let back = false;
    try { back = (await fetch('/api/queue')).ok; } catch (_) { /* still gone */ }
    if (!back || !S.gone) return;
    clearInterval(goneProbe);
    S.gone = false;
    $('verify').disabled = S.busy;
    setStatus('', '本工具已重新运行，已重新扫描；写入前请再验证一次密钥。');
    updateApply();
    scan(false);
  }, 3000);
}
