// Hover tips.

// Any element with data-tip gets a tip at the pointer, placed once when the
// pointer enters it and kept inside the window.
let tipOf = null;

function onTipOver(e) {
  const host = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
  if (!host) return hideTip();
  if (host === tipOf) return;
  showTip(host, e.clientX + 16, e.clientY + 18);
}

// A model's select and a row's mark cut their text: focused from the keyboard, they
// show their tip under them, as the pointer would.
function onTipFocus(e) {
  const host = e.target;
  if (!(host instanceof Element) || !host.matches('select.pick[data-tip], .mark[data-tip]') || !host.matches(':focus-visible')) return;
  const r = host.getBoundingClientRect();
  showTip(host, r.left, r.bottom + 6);
}

function showTip(host, x, y) {
  const text = host.getAttribute('data-tip');
  if (!text) return hideTip();
  const tip = $('tip');
  tip.textContent = text;
  tip.style.left = '0px';
  tip.style.top = '0px';
  tip.hidden = false;
  const vp = viewport(), size = tip.getBoundingClientRect();
  tip.style.left = Math.max(8, Math.min(x, vp.w - size.width - 10)) + 'px';
  tip.style.top = Math.max(8, Math.min(y, vp.h - size.height - 10)) + 'px';
  tipOf = host;
}

function hideTip() {
  if (tipOf === null && $('tip').hidden) return;
  $('tip').hidden = true;
  tipOf = null;
}
