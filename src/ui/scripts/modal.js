// Modal boxes (confirmation, preview, history): inert page behind, focus kept and given back.

// While a modal box (the dialog, the preview) is open the page behind it is inert: no
// focus, no clicks, no keys reach it, and Tab goes round the box's own controls only.
// The native title bar stays live (moving, sizing and the window's buttons), all but
// its rescan button, which is the page's.
// Resolves true on `yes`, false on `no`, the veil or Escape.
function modal(box, no, yes, { stops = () => [yes, no], onClose = () => {}, back = document.activeElement } = {}) {
  return new Promise((resolve) => {
    const veil = $('veil');
    const behind = [$('main'), $('rescan')].filter(Boolean);
    const done = (answer) => {
      veil.hidden = true;
      box.hidden = true;
      onClose();
      for (const e of behind) e.inert = false;
      veil.removeEventListener('click', onNo);
      no.removeEventListener('click', onNo);
      yes.removeEventListener('click', onYes);
      document.removeEventListener('keydown', onKey, true);
      refocus(back);
      resolve(answer);
    };
    const onNo = () => done(false);
    const onYes = () => done(true);
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        done(false);
      } else if (e.key === 'Tab') {
        e.preventDefault();
        const all = stops(), n = all.length, i = all.indexOf(document.activeElement);
        all[((i < 0 ? 0 : i + (e.shiftKey ? -1 : 1)) + n) % n].focus();
      }
    };
    veil.addEventListener('click', onNo);
    no.addEventListener('click', onNo);
    yes.addEventListener('click', onYes);
    document.addEventListener('keydown', onKey, true);
    hideMenu();
    hideTip();
    for (const e of behind) e.inert = true;
    veil.hidden = false;
    box.hidden = false;
    yes.focus();
  });
}

// Puts the focus back on `want` when it can still take it, else on the next sensible
// control, so that the next Tab never starts over at the top of the page.
function usable(e) {
  return e instanceof HTMLElement && e.isConnected && !e.disabled && !e.hidden && !e.classList.contains('gone') &&
    e.tabIndex >= 0 && e.getClientRects().length > 0 && !e.closest('[inert]');
}

function refocus(want) {
  // A rescan may have redrawn the rows meanwhile (a dialog was open): the same control
  // of the same row is the one to come back to.
  if (want instanceof Element && !want.isConnected) want = counterpart(want) || want;
  const next = [want, $('apply'), $('preview'), $('rows').querySelector('input.check:not(:disabled)'), $('key')];
  const to = next.find(usable);
  if (to) to.focus();
}

function counterpart(e) {
  const row = e.closest('.row');
  const now = row && [...$('rows').children].find((r) => r.dataset.id === row.dataset.id);
  const role = now && roleOf(e);
  return role ? now.querySelector(role) : null;
}

// Which control of its row an element is, as a selector within the row.
function roleOf(e) {
  return e.classList.contains('check') ? 'input.check' : e.classList.contains('pick') ? 'select.pick'
    : e.dataset.act ? '[data-act="' + e.dataset.act + '"]' : null;
}

function ask(title, text, yesLabel) {
  $('askTitle').textContent = title;
  $('askText').textContent = text;
  $('askYes').textContent = yesLabel;
  return modal($('dialog'), $('askNo'), $('askYes'));
}
