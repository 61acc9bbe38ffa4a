// The native window's title bar and resize zones.

// Asks the program to act on its window. Only inside the native window; the reply
// and any failure are of no interest to the page.
function winAction(action, edge) {
  if (!S.native) return;
  post('/api/win/action', { action, edge: edge || '' }).catch(() => {});
}

// Inside the native window: mark the root so the layout leaves room for the
// title bar, put in the title bar and the resize zones, and hang the window
// gestures on them. The system moves or sizes the window once it has the press.
function initChrome() {
  document.documentElement.classList.add('native');
  document.body.prepend($('chromeTpl').content.cloneNode(true));
  const bar = $('titlebar');
  bar.addEventListener('mousedown', (e) => {
    // The window's own buttons take no focus, from the page or from an open box.
    if (e.target.closest('.light')) e.preventDefault();
    if (e.button !== 0 || e.target.closest('button')) return;
    e.preventDefault();
    winAction('drag');
  });
  bar.addEventListener('dblclick', (e) => {
    if (!e.target.closest('button')) winAction('maximize');
  });
  for (const b of bar.querySelectorAll('.light')) b.addEventListener('click', () => winAction(b.dataset.act));
  $('rescan').addEventListener('click', () => scan(false));
  for (const zone of document.querySelectorAll('.rz')) {
    zone.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      winAction('resize', zone.dataset.edge);
    });
  }
}
