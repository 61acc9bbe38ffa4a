// The station's models as chips.

function chipEl(id) {
  const chip = el('span', 'chip');
  chip.append(iso(id, 'chip-id'));
  const rate = S.rates.get(id);
  if (rate !== undefined) {
    chip.append(iso(rate, 'chip-rate'));
    chip.dataset.tip = isoText(id) + ' · 倍率 ' + isoText(rate);
  } else {
    chip.dataset.tip = isoText(id) + '（中转站没给倍率）';
  }
  if (S.twice.has(id)) chip.dataset.tip += '\n中转站列了两次，这里只显示一次';
  return chip;
}

// A station may offer a thousand models: only the chips that fill the visible part
// of the box are built at first (off the document, put in with one call); the rest
// follow in batches as the box scrolls towards them, so a long list costs the redraw
// no more than a short one.
const CHIP_BATCH = 120;
let chipObserver = null;

// How many chips fill a box of w × h px, from the ids' lengths alone (no layout is
// read per chip). The widths are guessed on the narrow side, so that the guess rather
// builds a few chips too many than leaves the box part empty for a frame.
function chipsToFill(models, w, h) {
  const lines = Math.ceil(h / 28) + 1;
  const narrow = (s) => {
    let px = 0;
    for (const c of s) px += c.codePointAt(0) > 0x2e7f ? 10 : 5;
    return px;
  };
  let line = 1, x = 0, i = 0;
  for (; i < models.length && line <= lines; i++) {
    const id = String(models[i]);
    const rate = S.rates.get(id);
    const cw = Math.min(w, 24 + narrow(id) + (rate === undefined ? 0 : 5 + narrow(rate)));
    if (x > 0 && x + cw > w) { line++; x = 0; }
    x += cw;
  }
  return i;
}

function drawModels() {
  const box = $('chips');
  const models = S.models;
  const n = models.length;
  chipObserver?.disconnect();
  chipObserver = null;
  $('modelCount').textContent = n ? n + ' 个 · 全部写入' : '';
  if (!n) {
    box.replaceChildren(el('p', 'empty', '验证后显示中转站开放的全部模型。'));
    return;
  }
  let next = 0;
  const batch = (size) => {
    const all = document.createDocumentFragment();
    for (const end = Math.min(n, next + size); next < end; next++) all.append(chipEl(String(models[next])));
    return all;
  };
  // The box's size comes from the column, not from its chips (contain: size): read
  // before they go in, it costs no layout of the list.
  box.replaceChildren(batch(Math.max(1, chipsToFill(models, box.clientWidth, box.clientHeight))));
  // Element Timing reports when the first chip's text is painted (the speed figures).
  box.querySelector('.chip')?.setAttribute('elementtiming', 'chips');
  if (next >= n) return;
  // An empty mark after the last chip built; when it comes within a box's height of
  // sight the next batch goes in before it.
  const mark = el('span', 'chip-mark');
  box.append(mark);
  chipObserver = new IntersectionObserver((entries) => {
    if (!entries.some((e) => e.isIntersecting)) return;
    mark.before(batch(CHIP_BATCH));
    chipObserver.unobserve(mark);
    if (next >= n) {
      mark.remove();
      chipObserver.disconnect();
      chipObserver = null;
    } else {
      chipObserver.observe(mark);  // still in sight: reported again at once
    }
  }, { root: box, rootMargin: '0px 0px 100% 0px' });
  chipObserver.observe(mark);
}

function ratesOf(catalog) {
  const rates = new Map();
  for (const item of catalog) {
    if (item && item.id && item.credits) rates.set(String(item.id), String(item.credits));
  }
  return rates;
}
