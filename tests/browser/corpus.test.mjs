// Previews of real manuscripts, made by the typeset program as a user runs it,
// opened in Chromium: every novel of the corpus loads without a script error,
// and the first spread of the sample manuscript looks like a book.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, realpathSync, rmSync, writeFileSync }
  from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchChromium, measureSpread, openPreview, settle } from './chromium.mjs';

const typesetBin = process.env.TYPESET_BIN;
const corpus = process.env.VIEWER_CORPUS_DIR;
const sample = path.join(process.env.VIEWER_SOURCE_DIR ?? '.', 'examples', 'sample.txt');
const out = process.env.BROWSER_TEST_OUT ?? os.tmpdir();

let browser;
let skip;
let work;

before(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), 'viewer-corpus-'));
  // A browser command that does nothing, so that no desktop browser starts.
  mkdirSync(path.join(work, 'bin'));
  writeFileSync(path.join(work, 'bin', 'xdg-open'), '#!/bin/sh\nexit 0\n');
  chmodSync(path.join(work, 'bin', 'xdg-open'), 0o755);
  ({ browser, skip } = await launchChromium());
  if (!skip && spawnSync('unshare', ['-m', 'true']).status !== 0) {
    skip = 'needs a private mount namespace (unshare -m, as root) so that the real ~/Tosaqua.html stays untouched';
  }
});
after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

// Runs typeset on `file` with a fresh folder as its home directory; returns
// the preview it wrote.
function typeset(file, name) {
  const home = path.join(work, name);
  mkdirSync(home);
  const realHome = realpathSync(os.userInfo().homedir);
  const run = spawnSync('unshare', ['-m', 'sh', '-c', 'mount --bind "$1" "$2" || exit 97; shift 2; exec "$@"',
                                    'sh', home, realHome, typesetBin, file],
                        { env: { ...process.env, PATH: `${path.join(work, 'bin')}:${process.env.PATH}` } });
  assert.equal(run.status, 0, `${file}: ${run.stderr}`);
  assert.match(run.stdout.toString(), /プレビュー書出終了/);
  return path.join(home, 'Tosaqua.html');
}

const novels = corpus && existsSync(corpus) ? readdirSync(corpus).filter((f) => f.endsWith('.txt')).sort() : [];

test('every novel of the corpus gives a preview that loads without a script error', async (t) => {
  if (skip) return t.skip(skip);
  if (novels.length === 0) return t.skip(`no corpus at ${corpus} (set VIEWER_CORPUS_DIR)`);
  for (const novel of novels) {
    const preview = typeset(path.join(corpus, novel), novel);
    const { context, page, dialogs, errors } = await openPreview(browser, preview);
    try {
      assert.deepEqual(errors, [], novel);
      assert.deepEqual(dialogs, [], novel);
      const { last, pages } = await page.evaluate(() => ({
        last: Number(document.getElementById('jumpto').max),
        pages: document.querySelectorAll('section').length,
      }));
      assert.ok(last > 1 && pages >= last, `${novel}: ${pages} pages, jump box up to ${last}`);
      await page.evaluate((n) => pagejump(n), last);
      await settle(page);
      assert.equal(await page.locator('#jumpto').inputValue(), String(last));
    } finally {
      await context.close();
    }
  }
});

test('the first spread of text of the sample is laid out as a book', async (t) => {
  if (skip) return t.skip(skip);
  const { context, page, errors } = await openPreview(browser, typeset(sample, 'sample'));
  t.after(() => context.close());
  assert.deepEqual(errors, []);
  // Page 0 carries the title and page 1 the first chapter's title; the text
  // begins on the spread of pages 2 (right) and 3 (left).
  await page.evaluate(() => pagejump(2));
  await settle(page);
  const [right, left] = await page.evaluate(() => ['page2', 'page3'].map((id) => {
    const element = document.getElementById(id);
    const r = element.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, side: element.className };
  }));
  assert.equal(right.side, 'rightpage');
  assert.equal(left.side, 'leftpage');
  assert.ok(left.right <= right.left && Math.abs(left.top - right.top) < 1, 'side by side, page 2 on the right');
  const png = await page.screenshot({
    clip: { x: left.left - 20, y: left.top - 10, width: right.right - left.left + 40, height: left.bottom - left.top + 20 },
  });
  writeFileSync(path.join(out, 'sample-first-spread.png'), png);
  const figures = await measureSpread(browser, png);
  assert.equal(figures.papers.length, 2, `two pages of paper: ${JSON.stringify(figures.papers)}`);
  assert.ok(figures.lines >= 8, `${figures.lines} lines of ink on the right page`);
  assert.ok(figures.medianCoverage > 0.3, `lines cover ${figures.medianCoverage} of the height`);
});
