// Headless Chromium for the page tests, and what they read off the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { programAt } from './harness.mjs';

// A persistent context (one profile per test file) with real scroll bars: the page
// draws its own thin ones, and the layout checks need them to take their room.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-page-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1080, height: 720 },
    ignoreDefaultArgs: ['--hide-scrollbars'],
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // As a user does: the first visit to a program goes through the address it printed,
  // which leaves the page's cookie in this profile and lands on the plain address.
  const entered = new Set();
  const newPage = context.newPage.bind(context);
  context.newPage = async () => {
    const page = await newPage();
    const goto = page.goto.bind(page);
    page.goto = async (url, options) => {
      const program = programAt(url);
      if (program && !entered.has(program.address)) {
        const res = await goto(program.address);
        if (res?.status() !== 200 || new URL(page.url()).search !== '') throw new Error(`the printed address did not lead to the page: ${page.url()}`);
        entered.add(program.address);
      }
      return goto(url, options);
    };
    return page;
  };
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Makes the page believe it runs inside the native window.
export async function asNativeWindow(page, { dark = false } = {}) {
  await page.route('**/api/win/mode', (r) => r.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ active: true, dark, window: true }) + '\n',
  }));
}

// Log lines as [text without the time stamp, kind].
export async function logLines(page) {
  return page.$$eval('#log > div', (ls) => ls.map((l) => [l.textContent.replace(/^\d\d:\d\d:\d\d {2}/, ''), l.className]));
}

export async function logLine(page, text) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('#log > div')].some((l) => l.textContent.endsWith('  ' + t)), text);
}

// Nothing spills sideways, and long texts are cut inside their boxes.
export async function assertNoOverflow(page) {
  const bad = await page.evaluate(() => {
    const out = [];
    if (document.documentElement.scrollWidth > document.documentElement.clientWidth) out.push('page is wider than the window');
    for (const e of document.querySelectorAll('.panel, .row, .chip, .applybar')) {
      const p = e.parentElement.getBoundingClientRect(), r = e.getBoundingClientRect();
      if (r.right > p.right + 0.5 && !e.classList.contains('row')) out.push(e.className + ' sticks out: ' + e.textContent);
      // A box that cuts its own text with an ellipsis is fine; anything else spilling is not.
      if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).textOverflow !== 'ellipsis') out.push(e.className + ' overflows: ' + e.textContent);
    }
    return out;
  });
  assert.deepEqual(bad, []);
}

// Waits, boundedly, until check() holds; returns its last value.
export async function until(check, { tries = 100, every = 20 } = {}) {
  let v;
  for (let i = 0; i < tries; i++) {
    v = await check();
    if (v) return v;
    await new Promise((r) => setTimeout(r, every));
  }
  return v;
}

// Element Timing entries of the page's marked elements (elementtiming="…"), kept as
// they are painted.
// Pass to page.addInitScript.
export function watchPaints() {
  window.__paints = [];
  new PerformanceObserver((list) => window.__paints.push(...list.getEntries())).observe({ type: 'element', buffered: true });
}
