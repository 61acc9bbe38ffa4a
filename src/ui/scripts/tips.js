// Hover tips.

// Any element with data-tip gets a tip at the pointer, placed once when the
// pointer enters it and kept inside the window.
let tipOf = null;

function onTipOver(e) {
  const host = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
  if (!host) return hideTip();
  if (host === tipOf) return;
  const text = host.getAttribute('data-tip');
  if (!text) return hideTip();
  const tip = $('tip');
  tip.textContent = text;
  tip.style.left = '0px';
  tip.style.top = '0px';
  tip.hidden = false;
  const vp = viewport(), size = tip.getBoundingClientRect();
  tip.style.left = Math.max(8, Math.min(e.clientX + 16, vp.w - size.width - 10)) + 'px';
  tip.style.top = Math.max(8, Math.min(e.clientY + 18, vp.h - size.height - 10)) + 'px';
  tipOf = host;
}

function hideTip() {
  if (tipOf === null && $('tip').hidden) return;
  $('tip').hidden = true;
  tipOf = null;
}
