// What the writer waits for between the preview key and the first page:
//
//   Chromium opening the preview of neko (the longest corpus novel) and of
//   rashomon (a short story), each figure from the navigation's start:
//   first paint   the first contentful paint
//   hit-testable  the first paragraph of the first page answers a hit test
//                 in the window (what a click or a selection needs)
//   ready         the page script is there: a key in the jump box turns the
//                 spread
//   load          the load event
//   last page     a jump right after the load to the book's last page, until
//                 that page stands still in the window with its text
//   built         every page built (the later pages are built from their
//                 payload in idle time; a preview without one is built at load)
//   and, once built, the document's nodes and the script heap
//   warm / cold   the program file against the plain typesetter on a
//                 one-line manuscript: the median of the differences of
//                 paired runs, and the first run on an empty cache
//
// Rounds take turns (neko and rashomon alternate, each viewer run is paired
// with a typeset run), so a change in the machine's load falls on both sides
// alike. It prints figures and gates nothing.
//
//   node bench/first_page.mjs [ROUNDS] [--previews-only]
//   (build/bin/first_page_bench sets the paths; --previews-only leaves out
//   the program file)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchChromium } from '../tests/browser/chromium.mjs';
import { privateHomeRunner } from '../tests/browser/private_home.mjs';

const typesetBin = process.env.TYPESET_BIN;
const viewerBin = process.env.VIEWER_BIN;
const corpus = process.env.VIEWER_CORPUS_DIR;
const previewsOnly = process.argv.includes('--previews-only');
const rounds = Number(process.argv.slice(2).find((a) => !a.startsWith('--')) ?? 5);
const pairs = Math.max(20, rounds * 4);

const work = mkdtempSync(path.join(os.tmpdir(), 'viewer-first-page-'));
const runWithHome = privateHomeRunner(work);

// Runs `program file` with `home` over the home directory and `tempBase` as
// TMPDIR; returns the wall time in milliseconds.
function runProgram(program, file, home, tempBase) {
  mkdirSync(tempBase, { recursive: true });
  const start = process.hrtime.bigint();
  const run = runWithHome(program, [file], home, { TMPDIR: tempBase });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) {
    throw new Error(`${program} ${file}: status ${run.status}: ${run.stderr}${run.status === 97 ? ' (needs root for unshare -m)' : ''}`);
  }
  return ms;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (ms) => `${ms.toFixed(1).padStart(8)} ms`;

// Watches the document as it loads: when the page script is ready (a
// mutation after it ran, since the parser goes on at once) and when the first
// paragraph can be hit, checked at each frame.
function watchLoading() {
  const seen = { ready: null, hit: null };
  window.loadingSeen = seen;
  new MutationObserver((records, observer) => {
    const box = document.getElementById('jumpto');
    if (typeof window.pagejump === 'function' && box && box.onkeydown) {
      seen.ready = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
  const frame = () => {
    const p = document.querySelector('article p');
    const r = p && p.getClientRects()[0];
    if (r && r.bottom > 0 && r.top < window.innerHeight) {
      const hit = document.elementFromPoint((r.left + r.right) / 2, r.top + Math.min(r.height / 2, 5));
      if (hit && p.contains(hit)) {
        seen.hit = performance.now();
        return;
      }
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// From the jump to the moment the last page has stood in the window, with
// text in its lines, for three frames.
async function jumpTime(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const last = Number(document.getElementById('jumpto').max);
    const target = document.getElementById('page' + last);
    const start = performance.now();
    pagejump(last);
    let still = 0;
    let before = null;
    const tick = () => {
      const r = target.getBoundingClientRect();
      const inView = r.bottom > 0 && r.top < window.innerHeight && r.right > 0 && r.left < window.innerWidth;
      const at = `${window.scrollX},${window.scrollY}`;
      still = inView && at === before && target.innerText.trim().length > 0 ? still + 1 : 0;
      before = at;
      if (still >= 3) resolve(performance.now() - start);
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }));
}

// One opening of `file`: the figures above, in milliseconds.
async function openOnce(browser, file) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(watchLoading);
    await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
    const jump = await jumpTime(page);
    await page.waitForFunction(() => typeof laterBuiltAt === 'undefined' || laterBuiltAt !== null,
      null, { timeout: 120000 });
    await page.waitForFunction(() => window.loadingSeen.hit !== null && performance.getEntriesByName('first-contentful-paint').length > 0);
    const figures = await page.evaluate(() => {
      const load = performance.getEntriesByType('navigation')[0].loadEventStart;
      return {
        paint: performance.getEntriesByName('first-contentful-paint')[0].startTime,
        hit: window.loadingSeen.hit,
        ready: window.loadingSeen.ready,
        load,
        built: typeof laterBuiltAt === 'undefined' ? load : Math.max(laterBuiltAt, load),
        pages: Number(document.getElementById('jumpto').max),
      };
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const metric = (name) => metrics.find((m) => m.name === name).value;
    return { ...figures, jump, nodes: metric('Nodes'), heap: metric('JSHeapUsedSize') / 1048576 };
  } finally {
    await context.close();
  }
}

async function main() {
  if (!typesetBin || (!viewerBin && !previewsOnly) || !corpus) {
    console.error('first_page: set TYPESET_BIN, VIEWER_BIN and VIEWER_CORPUS_DIR (build/bin/first_page_bench does)');
    process.exit(2);
  }
  const { browser, skip } = await launchChromium();
  if (skip) {
    console.error(`first_page: ${skip}`);
    process.exit(2);
  }
  const previews = {};
  for (const novel of ['neko', 'rashomon']) {
    const home = path.join(work, `home-${novel}`);
    runProgram(typesetBin, path.join(corpus, `${novel}.sjis.txt`), home, path.join(work, 'tmp'));
    previews[novel] = path.join(home, 'Tosaqua.html');
  }

  const runs = { neko: [], rashomon: [] };
  const loadBefore = os.loadavg();
  // One opening of each first, not counted: the browser's own first start.
  for (const novel of ['neko', 'rashomon']) await openOnce(browser, previews[novel]);
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 === 0 ? ['neko', 'rashomon'] : ['rashomon', 'neko'];
    for (const novel of order) runs[novel].push(await openOnce(browser, previews[novel]));
  }
  await browser.close();

  const of = (novel, key) => median(runs[novel].map((run) => run[key]));
  const pageCount = (novel) => runs[novel][0].pages;
  const loadAverage = (l) => l.map((x) => x.toFixed(1)).join(' ');
  console.log(`preview in Chromium, median of ${rounds} interleaved rounds, ms from the navigation's start`);
  console.log(`(load average ${loadAverage(loadBefore)} before, ${loadAverage(os.loadavg())} after)`);
  console.log(`                          neko (${pageCount('neko')} p.)  rashomon (${pageCount('rashomon')} p.)   ratio`);
  for (const [key, label] of [['paint', 'first contentful paint'], ['hit', 'first page hit-testable'],
                              ['ready', 'page script ready'], ['load', 'load event'],
                              ['jump', 'jump to the last page'], ['built', 'every page built']]) {
    const neko = of('neko', key);
    const rashomon = of('rashomon', key);
    console.log(`  ${label.padEnd(24)}${fmt(neko)}   ${fmt(rashomon)}   ${(neko / rashomon).toFixed(2).padStart(6)}`);
  }
  console.log(`  once built                ${String(Math.round(of('neko', 'nodes'))).padStart(8)} nodes ` +
              `${of('neko', 'heap').toFixed(1).padStart(6)} MB heap   ${String(Math.round(of('rashomon', 'nodes'))).padStart(6)} nodes ` +
              `${of('rashomon', 'heap').toFixed(1).padStart(5)} MB heap`);
  if (previewsOnly) return;

  const line = path.join(work, 'line.txt');
  writeFileSync(line, '吾輩は猫である。\n');
  const home = path.join(work, 'home-line');
  const warmBase = path.join(work, 'warm');
  runProgram(viewerBin, line, home, warmBase);  // fills the cache
  const differences = [];
  const typesetTimes = [];
  for (let i = 0; i < pairs; ++i) {
    const typeset = runProgram(typesetBin, line, home, warmBase);
    const viewer = runProgram(viewerBin, line, home, warmBase);
    typesetTimes.push(typeset);
    differences.push(viewer - typeset);
  }
  const colds = [];
  for (let i = 0; i < Math.max(3, Math.floor(rounds / 2)); ++i) {
    const coldBase = path.join(work, `cold-${i}`);
    const typeset = runProgram(typesetBin, line, home, coldBase);
    colds.push(runProgram(viewerBin, line, home, coldBase) - typeset);
    rmSync(coldBase, { recursive: true, force: true });
  }

  console.log(`program file on a one-line manuscript, median of ${pairs} paired runs`);
  console.log(`  typeset                               ${fmt(median(typesetTimes))}`);
  console.log(`  viewer warm, over typeset             ${fmt(median(differences))}`);
  console.log(`  viewer cold first run, over typeset   ${fmt(median(colds))}`);
}

try {
  await main();
} finally {
  rmSync(work, { recursive: true, force: true });
}
