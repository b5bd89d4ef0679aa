// Shared helpers of the browser tests: headless Chromium through
// playwright-core, preview documents opened the way a reader opens them.
import { existsSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

export const executablePath = '/usr/bin/chromium';

// The browser, or a reason to skip: the tests need Debian's chromium and the
// npm packages that `scripts/install-deps --test` installs.
export async function launchChromium() {
  if (!existsSync(executablePath)) return { skip: `${executablePath} is missing (scripts/install-deps --test)` };
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch {
    return { skip: 'playwright-core is missing: run scripts/install-deps --test' };
  }
  // launch() gives every browser a fresh temporary profile. These machines
  // have no network and run as root: without these switches Chromium stalls on
  // refused connections or will not start.
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--no-first-run'],
  });
  return { browser };
}

// Opens `file` in a new context. Dialogs are recorded and answered by
// `answer(dialog)` (accept by default); script errors are recorded;
// `initScript` runs before the document's own scripts.
export async function openPreview(browser, file, { answer = (d) => d.accept(), initScript, ...contextOptions } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...contextOptions });
  const page = await context.newPage();
  if (initScript) await page.addInitScript(initScript);
  const dialogs = [];
  const errors = [];
  page.on('dialog', (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    answer(dialog);
  });
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  return { context, page, dialogs, errors };
}

// Waits until a smooth scroll has come to rest.
export async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => {
    let last = null;
    let still = 0;
    const tick = () => {
      const now = `${window.scrollX},${window.scrollY}`;
      still = now === last ? still + 1 : 0;
      last = now;
      if (still >= 10) resolve();
      else requestAnimationFrame(tick);
    };
    tick();
  }));
}

// Checks a screenshot of a spread the way a reader looks at a book: two pages
// of paper side by side, and in the right-hand one text set in vertical lines.
// Returns what it measured, for the assertion messages.
export async function measureSpread(browser, png) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const figures = await page.evaluate(async (dataUrl) => {
    const image = new Image();
    image.src = dataUrl;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    const { data, width, height } = g.getImageData(0, 0, image.width, image.height);
    const grey = (x, y) => {
      const i = (y * width + x) * 4;
      return (data[i] + data[i + 1] + data[i + 2]) / 3;
    };
    // Runs of white paper along a row: the first row, from the top, that
    // crosses paper (above the running heads, so no text breaks the runs).
    const paperRuns = (row) => {
      const runs = [];
      for (let x = 0, start = -1; x <= width; ++x) {
        const white = x < width && grey(x, row) > 245;
        if (white && start < 0) start = x;
        if (!white && start >= 0) {
          if (x - start > 100) runs.push({ left: start, right: x });
          start = -1;
        }
      }
      return runs;
    };
    let papers = [];
    for (let row = 0; row < height / 4 && papers.length === 0; ++row) papers = paperRuns(row);
    if (papers.length !== 2) return { papers };
    // The right-hand page: columns of ink across the text body, and how much
    // of its height each column covers.
    const page = papers[1];
    const top = Math.floor(height * 0.2);
    const bottom = Math.floor(height * 0.8);
    const inkRuns = [];
    for (let x = page.left + 5, run = null; x < page.right - 5; ++x) {
      let inked = 0;
      for (let y = top; y < bottom; ++y) if (grey(x, y) < 140) ++inked;
      if (inked > 0) {
        if (!run) inkRuns.push((run = { from: x, rows: new Set() }));
        for (let y = top; y < bottom; ++y) if (grey(x, y) < 140) run.rows.add(Math.floor(y / 4));
      } else {
        run = null;
      }
    }
    // A line of text runs down the page; readings beside it are short.
    const coverage = inkRuns.map((r) => (r.rows.size * 4) / (bottom - top)).filter((c) => c > 0.25)
      .sort((a, b) => a - b);
    return { papers, lines: coverage.length, medianCoverage: coverage[Math.floor(coverage.length / 2)] };
  }, `data:image/png;base64,${png.toString('base64')}`);
  await context.close();
  return figures;
}

// The lines of the text body of page `n`, in reading order: where each
// begins and ends, counted in character positions (ems of the body text)
// from the head of the column, what it says, the character that stands last
// down it (units are added to the text after the rest), whether it is set in
// a justified box (a line that is not its paragraph's last) and whether it
// belongs to a heading. Readings and small characters are left out of the
// text; pages out of view are laid out for the question.
export async function linesOf(page, n) {
  return page.evaluate((n) => {
    const all = [];
    for (const column of document.querySelectorAll(`#page${n} .column`)) {
      const box = column.getBoundingClientRect();
      const scale = box.height / column.offsetHeight;
      const em = parseFloat(getComputedStyle(column).fontSize) * scale;
      const keyOf = (r) => Math.round((box.right - (r.left + r.right) / 2) / (em / 2));
      const lines = new Map();
      const add = (key, r, text, element) => {
        const line = lines.get(key) ?? { start: Infinity, end: 0, text: '', last: '', boxed: false, heading: false };
        if (text && (r.bottom - box.top) / em >= line.end) line.last = text.at(-1);
        line.start = Math.min(line.start, (r.top - box.top) / em);
        line.end = Math.max(line.end, (r.bottom - box.top) / em);
        line.text += text;
        line.boxed ||= !!element.closest('.ln');
        line.heading ||= !!element.closest('p[class]');
        lines.set(key, line);
      };
      // Small characters stand beside their line, off its middle, as readings
      // do: they take their place along the nearest line, but not its text.
      const small = [];
      const walker = document.createTreeWalker(column, NodeFilter.SHOW_TEXT);
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        // The blank that closes a paragraph is no character of the line.
        const length = text.data.replace(/[\s\u00a0]+$/, '').length;
        if (length === 0 || text.parentElement.closest('rt')) continue;
        const range = document.createRange();
        range.setStart(text, 0);
        range.setEnd(text, length);
        // A ruby group widened to its reading takes its box, spacing and all.
        const spread = text.parentElement.closest('ruby.spread');
        const rects = spread ? [spread.getBoundingClientRect()] : range.getClientRects();
        const beside = !!text.parentElement.closest('.smallup, .smalldown');
        // An upright unit is centred on its own box, which may be narrower
        // than its line's: it too takes the nearest line, with its text.
        const unit = !!text.parentElement.closest('.tcy');
        // A squeezed mark's em box reaches half an em past the room it takes.
        const trimStart = text.parentElement.closest('.sqs') ? em / 2 : 0;
        const trimEnd = text.parentElement.closest('.sqe') ? em / 2 : 0;
        let first = true;
        for (const rect of rects) {
          if (rect.height === 0) continue;
          const r = { left: rect.left, right: rect.right, top: rect.top + trimStart, bottom: rect.bottom - trimEnd };
          if (beside || unit) {
            small.push({ r, element: text.parentElement, text: unit && first ? text.data.slice(0, length) : '' });
            first = false;
            continue;
          }
          add(keyOf(r), r, first ? text.data.slice(0, length).replace(/^\n+/, '') : '', text.parentElement);
          first = false;
        }
      }
      for (const { r, element, text } of small) {
        const key = keyOf(r);
        const near = [...lines.keys()].filter((k) => Math.abs(k - key) <= 2);
        near.sort((a, b) => Math.abs(a - key) - Math.abs(b - key));
        add(near.length > 0 ? near[0] : key, r, text, element);
      }
      all.push(...[...lines.entries()].sort((a, b) => a[0] - b[0]).map(([, line]) => line));
    }
    return all;
  }, n);
}

// Where each line of page `n` ends (see linesOf).
export async function lineEnds(page, n) {
  return (await linesOf(page, n)).map((line) => line.end);
}

// The font families Chromium drew the text of `selector` with, and how many
// glyphs each.
export async function fontsUsed(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
  const families = {};
  for (const nodeId of nodeIds) {
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    for (const f of fonts) families[f.familyName] = (families[f.familyName] ?? 0) + f.glyphCount;
  }
  await cdp.detach();
  return families;
}
