// The context menu.

// The web view's own menu is off, so text fields and the log get this one. It goes
// through the program's clipboard rather than the browser's, which may be refused.
const MENU_ITEMS = {
  cut: ['剪切', 'Ctrl+X'],
  copy: ['复制', 'Ctrl+C'],
  paste: ['粘贴', 'Ctrl+V'],
  all: ['全选', 'Ctrl+A'],
};
const TEXT_INPUTS = new Set(['text', 'password', 'search', 'url', 'tel']);

async function clipboardText() {
  const r = await api('/api/clipboard');
  return r && typeof r.text === 'string' ? r.text : '';
}

function clipboardPut(text) {
  return post('/api/clipboard', { text });
}

function changed(field) {
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

function fieldItems(field) {
  const start = field.selectionStart ?? 0, end = field.selectionEnd ?? 0;
  const some = end > start;
  return [
    ['cut', some, async () => {
      try { await clipboardPut(field.value.slice(start, end)); } catch (_) { return; }
      field.setRangeText('', start, end, 'start');
      changed(field);
    }],
    ['copy', some, () => clipboardPut(field.value.slice(start, end)).catch(() => {})],
    ['paste', true, async () => {
      let text = '';
      try { text = await clipboardText(); } catch (_) { return; }
      if (!text) return;
      field.focus();
      field.setRangeText(text, start, end, 'end');
      changed(field);
    }],
    ['all', true, () => { field.focus(); field.select(); }],
  ];
}

function logItems(box) {
  const sel = getSelection();
  const text = sel.toString();
  return [
    ['copy', !sel.isCollapsed, () => clipboardPut(text).catch(() => {})],
    ['all', true, () => {
      const range = document.createRange();
      range.selectNodeContents(box);
      const s = getSelection();
      s.removeAllRanges();
      s.addRange(range);
    }],
  ];
}

function onContextMenu(e) {
  const t = e.target;
  const box = $('log');
  let items;
  if (t instanceof HTMLTextAreaElement || (t instanceof HTMLInputElement && TEXT_INPUTS.has(t.type))) items = fieldItems(t);
  else if (t instanceof Node && box.contains(t)) items = logItems(box);
  else return;
  e.preventDefault();
  showMenu(items, e.clientX, e.clientY);
}

function showMenu(items, x, y) {
  const menu = $('menu');
  menu.replaceChildren(...items.map(([key, enabled, act]) => {
    const [label, hint] = MENU_ITEMS[key];
    const item = el('div', enabled ? 'mi' : 'mi off');
    item.dataset.item = key;
    item.setAttribute('role', 'menuitem');
    item.setAttribute('aria-disabled', String(!enabled));
    item.append(el('span', 'label', label), el('span', 'hint', hint));
    if (enabled) item.addEventListener('click', () => { hideMenu(); act(); });
    return item;
  }));
  menu.style.left = '0px';
  menu.style.top = '0px';
  menu.hidden = false;
  const vp = viewport(), size = menu.getBoundingClientRect();
  menu.style.left = Math.max(6, Math.min(x, vp.w - size.width - 8)) + 'px';
  menu.style.top = Math.max(6, Math.min(y, vp.h - size.height - 8)) + 'px';
}

function hideMenu() {
  $('menu').hidden = true;
}
