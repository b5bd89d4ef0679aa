// What the writer waits for between the preview key and the first page:
//
//   load          Chromium opening a preview: navigation to the load event,
//                 then a forced layout of the whole document (neko, the
//                 longest corpus novel, against rashomon, a short story)
//   first page    navigation start to the paint of the largest text the
//                 window shows (the browser's largest contentful paint):
//                 what the writer sees, while a long book still loads
//   last page     a jump to neko's last page until that page stands still
//                 in the window with its text laid out
//   warm / cold   the program file against the plain typesetter on a
//                 one-line manuscript: the median of the differences of
//                 paired runs, and the first run on an empty cache
//
// Rounds take turns (neko and rashomon alternate, each viewer run is paired
// with a typeset run), so a change in the machine's load falls on both sides
// alike. It prints figures and gates nothing.
//
//   node bench/first_page.mjs [ROUNDS]   (build/bin/first_page_bench sets the paths)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchChromium } from '../tests/browser/chromium.mjs';
import { privateHomeRunner } from '../tests/browser/private_home.mjs';

const typesetBin = process.env.TYPESET_BIN;
const viewerBin = process.env.VIEWER_BIN;
const corpus = process.env.VIEWER_CORPUS_DIR;
const rounds = Number(process.argv[2] ?? 5);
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

async function loadTime(browser, file) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.largestPaint = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.largestPaint = entry.startTime;
    }).observe({ type: 'largest-contentful-paint', buffered: true });
  });
  const start = process.hrtime.bigint();
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  const pages = await page.evaluate(() => {
    void (document.documentElement.getBoundingClientRect().height + document.body.offsetHeight);
    return Number(document.getElementById('jumpto').max);
  });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  // A short story paints after its load event: wait for the paint, then a
  // little longer for a larger one.
  await page.waitForFunction(() => window.largestPaint > 0);
  await page.waitForTimeout(200);
  const firstPage = await page.evaluate(() => window.largestPaint);
  return { ms, firstPage, pages, context, page };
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

async function main() {
  if (!typesetBin || !viewerBin || !corpus) {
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

  const loads = { neko: [], rashomon: [] };
  const firstPages = { neko: [], rashomon: [] };
  const pageCount = {};
  const jumps = [];
  // One load of each first, not counted: the browser's own first start.
  for (const novel of ['neko', 'rashomon']) await (await loadTime(browser, previews[novel])).context.close();
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 === 0 ? ['neko', 'rashomon'] : ['rashomon', 'neko'];
    for (const novel of order) {
      const { ms, firstPage, pages, context, page } = await loadTime(browser, previews[novel]);
      loads[novel].push(ms);
      firstPages[novel].push(firstPage);
      pageCount[novel] = pages;
      if (novel === 'neko') jumps.push(await jumpTime(page));
      await context.close();
    }
  }
  await browser.close();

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

  const neko = median(loads.neko);
  const rashomon = median(loads.rashomon);
  console.log(`preview in Chromium, median of ${rounds} interleaved rounds`);
  console.log(`  neko load (${pageCount.neko} pages)${' '.repeat(17 - String(pageCount.neko).length)}${fmt(neko)}`);
  console.log(`  rashomon load (${pageCount.rashomon} pages)${' '.repeat(13 - String(pageCount.rashomon).length)}${fmt(rashomon)}`);
  console.log(`  ratio neko / rashomon                 ${(neko / rashomon).toFixed(2).padStart(8)}`);
  const nekoFirst = median(firstPages.neko);
  const rashomonFirst = median(firstPages.rashomon);
  console.log(`  neko first page painted               ${fmt(nekoFirst)}`);
  console.log(`  rashomon first page painted           ${fmt(rashomonFirst)}`);
  console.log(`  ratio neko / rashomon                 ${(nekoFirst / rashomonFirst).toFixed(2).padStart(8)}`);
  console.log(`  jump to neko's last page              ${fmt(median(jumps))}`);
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
