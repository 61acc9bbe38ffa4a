// Wiring and start.

function wireOverlays() {
  document.addEventListener('contextmenu', onContextMenu);
  // Presses on the menu keep the field's focus and selection.
  $('menu').addEventListener('mousedown', (e) => e.preventDefault());
  addEventListener('mousedown', (e) => {
    hideTip();
    if (!$('menu').contains(e.target)) hideMenu();
  }, true);
  addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !$('menu').hidden) { e.preventDefault(); hideMenu(); }
  }, true);
  addEventListener('blur', () => { hideMenu(); hideTip(); });
  addEventListener('wheel', hideTip, { capture: true, passive: true });
  document.addEventListener('mouseover', onTipOver);
  document.addEventListener('focusin', onTipFocus);
  document.addEventListener('focusout', (e) => { if (e.target === tipOf) hideTip(); });
}

function wire() {
  $('base').value = DEFAULT_BASE;
  $('verify').addEventListener('click', verify);
  $('apply').addEventListener('click', () => apply());
  $('preview').addEventListener('click', preview);
  $('update').addEventListener('click', update);
  $('rescanHere').addEventListener('click', () => scan(false));
  wireTry();
  // Back to the front: what changed meanwhile (an edit in another program) shows.
  addEventListener('focus', rescanOnReturn);
  document.addEventListener('visibilitychange', rescanOnReturn);
  $('key').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); verify(); }
  });
  $('eye').addEventListener('click', () => {
    const key = $('key');
    const show = key.type === 'password';
    key.type = show ? 'text' : 'password';
    const eye = $('eye');
    eye.classList.toggle('on', show);
    eye.dataset.tip = show ? '隐藏密钥' : '显示密钥';
    eye.setAttribute('aria-label', eye.dataset.tip);
  });
  wireOverlays();
  setInterval(() => beacon('/api/ping'), 15000);
  addEventListener('pagehide', () => beacon('/api/bye'));
  drawModels();
  updateApply();
  $('key').focus();
}

async function boot() {
  // What the user types while the page is still starting wins over what was saved.
  const initial = { base: $('base').value, key: $('key').value };
  const untouched = (id) => $(id).value === initial[id];
  try {
    const mode = await api('/api/win/mode');
    S.native = !!(mode && mode.window === true);
  } catch (_) { /* a browser page, then */ }
  if (S.native) initChrome();

  await scan(false);
  log('就绪。');

  let saved = null;
  try { saved = await api('/api/settings'); } catch (_) { /* start blank */ }
  const baseFree = untouched('base'), keyFree = untouched('key') && baseFree;
  if (saved && typeof saved.base === 'string' && saved.base && baseFree) $('base').value = saved.base;
  if (saved && typeof saved.key === 'string' && saved.key && keyFree) {
    $('key').value = saved.key;
    log('已载入上次的密钥，自动验证中…');
    verify();
  }
}

wire();
boot();
