// The page's state and the small helpers every part uses.

// Pre-filled into the address field; a station of one's own is typed over it.
const DEFAULT_BASE = 'https://api.orvel.example';

const S = {
  models: [],        // identifiers from the last good verification, station order
  catalog: [],       // catalogue items from the same verification
  rates: new Map(),  // model id -> credits text
  rows: [],          // last scan
  pick: new Map(),   // client id -> default model of a write
  ticks: new Map(),  // client id -> the user's own tick, kept across redraws
  drift: new Map(),  // client id -> {added, retired} of the station since our last write
  working: '',       // what the page is waiting for, shown in the note
  busy: false,       // a verification or a write is in flight
  twice: new Set(),  // models the station listed more than once (shown and written once)
  gone: false,       // the program stopped answering
  scanning: 0,       // scans under way
  scanned: '',       // the last scan's reply as text
  native: false,     // inside the native window
};

const $ = (id) => document.getElementById(id);

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Text from the station (model ids, rates) may carry direction controls: in a run of
// its own it cannot turn round what follows it. isoText does the same inside plain
// texts (tips, dialog texts).
function iso(text, cls) {
  return el('bdi', cls, String(text));
}
// Only text that holds a direction control or right-to-left letters is wrapped.
const BIDI = /[\u0590-\u08FF\u200E\u200F\u202A-\u202E\u2066-\u2069\uFB1D-\uFDFF\uFE70-\uFEFC]/;
const isoText = (text) => BIDI.test(String(text)) ? '\u2068' + String(text) + '\u2069' : String(text);

// The visible part of the window, without scroll bars.
function viewport() {
  return { w: document.documentElement.clientWidth, h: document.documentElement.clientHeight };
}

// A backup's time as the page shows it everywhere, from its record ("2026-12-16T20:37:29Z",
// "…+08:00") or its name ("20261216-203729", "-2" for a second one that second): the
// program's own local time, to the second.
function localTime(s) {
  const t = String(s ?? '');
  let m = /^(\d{4})-(\d\d)-(\d\d)[T ](\d\d):(\d\d):(\d\d)/.exec(t);
  if (m) return m[1] + '-' + m[2] + '-' + m[3] + ' ' + m[4] + ':' + m[5] + ':' + m[6];
  m = /^(\d{4})(\d\d)(\d\d)-(\d\d)(\d\d)(\d\d)(?:-(\d+))?$/.exec(t);
  if (m) return m[1] + '-' + m[2] + '-' + m[3] + ' ' + m[4] + ':' + m[5] + ':' + m[6] + (m[7] ? ' #' + m[7] : '');
  return t;
}

// The credentials of the user's that a write takes out (or holds back), in words, from a
// preview's or a write's reply: each by its setting and file, never by its value.
function removedTexts(r) {
  const list = r && Array.isArray(r.removed) ? r.removed : [];
  return list.filter((x) => x && typeof x.name === 'string' && x.name).map((x) =>
    (x.file ? '已移除 ' + isoText(x.name) + '（' + isoText(x.file) + '）' : '已拦下' + isoText(x.name))
    + '：它会把另一个密钥一起发给中转站');
}
