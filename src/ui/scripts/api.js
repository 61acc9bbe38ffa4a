// Requests to the program.

async function api(path, opts) {
  const res = await fetch(path, opts);
  const body = await res.text();
  if (!res.ok) throw new Error(body.trim() || 'HTTP ' + res.status);
  if (body.trim() === '') return null;
  return JSON.parse(body);
}

function post(path, value) {
  return api(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
  });
}

function beacon(path) {
  try { if (navigator.sendBeacon) navigator.sendBeacon(path); } catch (_) { /* nothing to do */ }
}
