// The theme is settled before the first paint so the page never flashes light.
// Order: ?theme=, then what the native window injected, then the system preference.
(function () {
  var q = new URLSearchParams(location.search).get('theme');
  var w = window.__orvelTheme;
  var t = q === 'dark' || q === 'light' ? q
        : w === 'dark' || w === 'light' ? w
        : window.matchMedia && matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  document.documentElement.setAttribute('data-theme', t);
})();
