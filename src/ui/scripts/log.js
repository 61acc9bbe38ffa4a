// The log panel and the toast.

function clock() {
  const d = new Date();
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

function log(msg, kind) {
  const box = $('log');
  const atBottom = box.scrollHeight - box.scrollTop - box.clientHeight <= 24;
  const line = el('div', kind === 'ok' || kind === 'error' ? kind : '');
  line.append(el('span', 't', clock()), document.createTextNode('  ' + msg));
  box.append(line);
  if (atBottom) box.scrollTop = box.scrollHeight;
}

let toastTimer = 0;
function toast(msg) {
  const t = $('toast');
  t.textContent = msg;
  t.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('show'), 1800);
}
