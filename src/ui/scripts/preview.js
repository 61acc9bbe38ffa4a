// The preview panel: per client its files and their diffs, built as they come into sight.

// One diff as blocks of lines. Blocks out of sight are neither laid out nor painted,
// and get their colours only when they first scroll into sight (until then one plain
// text node each), so a megabyte of diff opens as fast as a small one. Within a
// coloured block each run of lines of one kind is one text node. Text only, never markup.
const DIFF_BLOCK = 200;
let diffObserver = null;  // colours blocks as they come into sight; one per open panel
const diffPending = new WeakMap();  // block -> [its lines, index of its first line]

function diffLineKind(l, i) {
  return i < 2 && (l.startsWith('--- ') || l.startsWith('+++ ')) ? 'head'
    : l.startsWith('@@') ? 'hunk' : l[0] === '+' ? 'add' : l[0] === '-' ? 'del' : null;
}

// A diff line holds station text (model ids, names) inside the file's own syntax. A
// direction control in it would turn the rest of its line round, so every quoted
// string's inside and every bare word that holds one, or right-to-left letters, is
// a run of its own.
const DIFF_WORD = /"((?:[^"\\\n]|\\.)*)"|'([^'\n]*)'|([^\s"'=:,]+)/g;

function isolated(text) {
  const out = document.createDocumentFragment();
  let from = 0;
  for (const m of text.matchAll(DIFF_WORD)) {
    const word = m[1] ?? m[2] ?? m[3];
    if (!BIDI.test(word)) continue;
    const at = m.index + (m[3] === undefined ? 1 : 0);
    out.append(text.slice(from, at), iso(word));
    from = at + word.length;
  }
  out.append(text.slice(from));
  return out;
}

function colourBlock(block, lines, at) {
  const runs = document.createDocumentFragment();
  let kind = null, run = [];
  const flush = () => {
    if (!run.length) return;
    const text = run.join('\n') + '\n';
    const inner = BIDI.test(text) ? isolated(text) : document.createTextNode(text);
    if (kind) {
      const span = el('span', kind);
      span.append(inner);
      runs.append(span);
    } else {
      runs.append(inner);
    }
    run = [];
  };
  lines.forEach((l, k) => {
    const lineKind = diffLineKind(l, at + k);
    if (lineKind !== kind) { flush(); kind = lineKind; }
    run.push(l);
  });
  flush();
  block.replaceChildren(runs);
}

function diffEl(diff, label) {
  const pre = el('pre', 'diff mono');
  // Takes the focus so that a long diff scrolls with the arrow and page keys.
  pre.tabIndex = 0;
  pre.setAttribute('aria-label', label + ' 的改动');
  const all = document.createDocumentFragment();
  const lines = diff.endsWith('\n') ? diff.slice(0, -1).split('\n') : diff.split('\n');
  for (let at = 0; at < lines.length; at += DIFF_BLOCK) {
    const block = el('div', 'diff-block');
    const part = lines.slice(at, at + DIFF_BLOCK);
    // The height the block will have (11 px type, line height 1.5) until it is drawn.
    block.style.containIntrinsicSize = 'auto ' + (part.length * 16.5) + 'px';
    // A block with station text to isolate is drawn whole at once.
    if (at === 0 || BIDI.test(part.join('\n'))) {
      colourBlock(block, part, at);
    } else {
      block.textContent = part.join('\n') + '\n';
      diffPending.set(block, [part, at]);
      diffObserver ??= new IntersectionObserver((entries) => {
        for (const e of entries) {
          if (!e.isIntersecting) continue;
          const job = diffPending.get(e.target);
          if (job) colourBlock(e.target, ...job);
          diffPending.delete(e.target);
          diffObserver.unobserve(e.target);
        }
      });
      diffObserver.observe(block);
    }
    all.append(block);
  }
  pre.append(all);
  return pre;
}

// fileEl builds the diffs at once while `room` (px of panel still to fill in the
// first view, by estimate) lasts, and leaves places for the rest.
function fileEl(f, room, keep) {
  const box = el('details', 'pv-file');
  const sum = el('summary');
  const path = String(f && f.path || '');
  const p = el('span', 'pv-path mono');
  // The path is cut at its start so the file name stays in sight; the isolate mark
  // keeps the rtl box from reordering the path itself.
  p.textContent = '\u2068' + path + '\u2069';
  p.dataset.tip = path;
  sum.append(p);
  const diff = typeof (f && f.diff) === 'string' ? f.diff : '';
  if (f && f.exists === false) sum.append(el('span', 'pv-tag', '新文件'));
  if (f && (f.since === 'edited' || f.since === 'deleted')) sum.append(el('span', 'pv-tag edited', '写入后被修改过'));
  if (!diff) sum.append(el('span', 'pv-tag same', '无改动'));
  box.append(sum);
  // The choice about the user's edits is always in sight, even with nothing to change.
  if (keep && Number(f.kept) > 0) {
    box.append(keepEl(f, path, box, keep));
    box.open = true;
  }
  if (diff) {
    box.open = true;
    const height = diffHeight(diff);
    box.append(room.px > 0 ? diffEl(diff, path) : diffSlot(diff, path, height));
    room.px -= height;
  }
  room.px -= 32;
  return box;
}

// A file's diff is built only when its place comes near the visible part of the
// panel: eighteen clients may bring megabytes of diff, and most of it is never looked
// at. Until then the place holds the height the diff will take (at most its 360 px box).
let slotObserver = null;
const slotDiff = new WeakMap();  // place -> [diff, path]

function diffHeight(diff) {
  let lines = 1;
  for (let i = diff.indexOf('\n'); i >= 0 && i < diff.length - 1 && lines < 40; i = diff.indexOf('\n', i + 1)) lines++;
  return Math.min(360, lines * 16.5 + 13);
}

function diffSlot(diff, path, height) {
  const slot = el('div', 'diff-slot');
  slot.style.height = height + 'px';
  slotDiff.set(slot, [diff, path]);
  slotObserver ??= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting || !slotDiff.has(e.target)) continue;
      const [d, p] = slotDiff.get(e.target);
      slotDiff.delete(e.target);
      slotObserver.unobserve(e.target);
      e.target.replaceWith(diffEl(d, p));
    }
  }, { root: $('pvBody'), rootMargin: '100% 0px' });
  slotObserver.observe(slot);
  return slot;
}

// The preview of a write: per client its files or its error. Resolves true on
// "确认写入". The page behind is inert as with the confirmation dialog.
// `overwrite` (an update's preview) collects per client the files whose edits the
// user lets the update overwrite.
function showPreview(items, reply, opener, overwrite) {
  const names = new Map(S.rows.map((r) => [r.id, r.name || r.id]));
  const all = document.createDocumentFragment();
  const room = { px: innerHeight };
  for (const item of items) {
    const r = reply && Object.prototype.hasOwnProperty.call(reply, item.id) ? reply[item.id] : null;
    const sec = el('section', 'pv-client');
    sec.dataset.id = item.id;
    const head = el('h4', '', names.get(item.id) + ' · ');
    head.append(iso(item.model));
    head.lastChild.dataset.tip = String(item.model);
    sec.append(head);
    if (r && r.ok === true && r.key && r.key.changed === true) {
      sec.append(el('p', 'pv-err', '密钥会改变：' + String(r.key.from ?? '') + ' → ' + String(r.key.to ?? '')));
    }
    if (r && r.ok === false && typeof r.otherStation === 'string' && overwrite) {
      // Written for another station: left alone unless the user moves it here.
      const other = el('p', 'pv-err', '写入的是另一个中转站：');
      other.append(iso(r.otherStation), '。这次更新不会改动它。');
      sec.append(other);
      const row = el('label', 'pv-keep');
      const check = el('input', 'check');
      check.type = 'checkbox';
      check.setAttribute('aria-label', '迁移到这个中转站');
      check.addEventListener('change', () => { item.move = check.checked; });
      row.append(check, el('span', '', '迁移到这个中转站（下次更新前会再预览一次改动）'));
      sec.append(row);
    } else if (r && r.ok === true && Array.isArray(r.files)) {
      let keep = null;
      if (overwrite) {
        keep = { overwrite: new Set(), refused: typeof r.keepError === 'string' ? r.keepError : '' };
        overwrite.set(item.id, keep.overwrite);
      }
      for (const text of removedTexts(r)) sec.append(el('p', 'pv-removed', text));
      for (const f of r.files) sec.append(fileEl(f, room, keep));
      if (!r.files.length) sec.append(el('p', 'pv-none', '没有写入任何文件'));
    } else {
      sec.append(el('p', 'pv-err', r ? String(r.error ?? '') : '无响应'));
    }
    all.append(sec);
  }
  all.querySelector('h4')?.setAttribute('elementtiming', 'preview');
  $('pvBody').replaceChildren(all);
  $('pvBody').scrollTop = 0;
  const pv = $('pv');
  requestAnimationFrame(() => setTimeout(() => performance.mark('preview:drawn')));
  return modal(pv, $('pvNo'), $('pvYes'), {
    stops: () => [...pv.querySelectorAll('summary, details[open] > pre.diff, .pv-keep input:not(:disabled), button')],
    back: opener,
    onClose: () => {
      $('pvBody').replaceChildren();
      diffObserver?.disconnect();
      diffObserver = null;
      slotObserver?.disconnect();
      slotObserver = null;
    },
  });
}
