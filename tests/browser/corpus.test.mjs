// Previews of real manuscripts, made by the typeset program as a user runs it,
// opened in Chromium: every novel of the corpus loads without a script error,
// the longest one can be read to its end, zoomed and printed whole, and the
// first spread of the sample manuscript looks like a book.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { fontsUsed, launchChromium, lineEnds, linesOf, measureSpread, openPreview, settle } from './chromium.mjs';
import { privateHomeRunner, privateHomeUnavailable } from './private_home.mjs';

const typesetBin = process.env.TYPESET_BIN;
const corpus = process.env.VIEWER_CORPUS_DIR;
const sample = path.join(process.env.VIEWER_SOURCE_DIR ?? '.', 'examples', 'sample.txt');
const out = process.env.BROWSER_TEST_OUT ?? os.tmpdir();

let browser;
let skip;
let work;
let runWithHome;

before(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), 'viewer-corpus-'));
  runWithHome = privateHomeRunner(work);
  ({ browser, skip } = await launchChromium());
  skip ??= privateHomeUnavailable();
});
after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

// Runs typeset on `file` with a fresh folder as its home directory; returns
// the preview it wrote.
function typeset(file, name) {
  const home = path.join(work, name);
  const run = runWithHome(typesetBin, [file], home);
  assert.equal(run.status, 0, `${file}: ${run.stderr}`);
  assert.match(run.stdout.toString(), /プレビュー書出終了/);
  return path.join(home, 'Tosaqua.html');
}

// Writes a manuscript of `lines` as NAME.txt, typesets it and opens the
// preview for the test `t` (closed when the test ends).
async function openManuscript(t, name, lines) {
  const manuscript = path.join(work, `${name}.txt`);
  writeFileSync(manuscript, lines.join('\n') + '\n');
  const opened = await openPreview(browser, typeset(manuscript, name));
  t.after(() => opened.context.close());
  return opened;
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
  // Page 1 is the title page, page 2 its blank back and page 3 the first
  // chapter's title; the text begins on the spread of pages 4 (right) and 5 (left).
  await page.evaluate(() => pagejump(4));
  await settle(page);
  const [right, left] = await page.evaluate(() => ['page4', 'page5'].map((id) => {
    const element = document.getElementById(id);
    const r = element.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, side: element.className };
  }));
  assert.equal(right.side, 'rightpage');
  assert.equal(left.side, 'leftpage');
  assert.ok(left.right <= right.left && Math.abs(left.top - right.top) < 1, 'side by side, page 4 on the right');
  const png = await page.screenshot({
    clip: { x: left.left - 20, y: left.top - 10, width: right.right - left.left + 40, height: left.bottom - left.top + 20 },
  });
  writeFileSync(path.join(out, 'sample-first-spread.png'), png);
  const figures = await measureSpread(browser, png);
  assert.equal(figures.papers.length, 2, `two pages of paper: ${JSON.stringify(figures.papers)}`);
  assert.ok(figures.lines >= 8, `${figures.lines} lines of ink on the right page`);
  assert.ok(figures.medianCoverage > 0.3, `lines cover ${figures.medianCoverage} of the height`);
});

// Pages after the first spreads come as empty sections and are built from
// a payload when near the window, and all in idle time: a jump, zoom and
// printing must find every page with its text before that, and the browser's
// find-in-page every page after it. Pages out of view are not laid out until
// they come into view either.
// The longest novel's preview, or null when the test is skipped.
function nekoPreview(t, name) {
  const novel = corpus && path.join(corpus, 'neko.sjis.txt');
  const why = skip ?? (novel && existsSync(novel) ? null : `no corpus at ${corpus} (set VIEWER_CORPUS_DIR)`);
  if (why) {
    t.skip(why);
    return null;
  }
  return typeset(novel, name);
}

// The first line of page `n`'s text, where the reader sees it: inside the
// window, and what stands there is that page's text.
function firstLineShown(page, n) {
  return page.evaluate((n) => {
    const body = document.querySelector(`#page${n} .secbody`);
    if (!body) return { built: false };
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT,
      { acceptNode: (node) => (node.data.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP) });
    const text = walker.nextNode();
    const range = document.createRange();
    range.selectNodeContents(text);
    const r = range.getClientRects()[0];
    const x = r.left + r.width / 2;
    const y = r.top + Math.min(r.height / 2, 5);
    const hit = document.elementFromPoint(x, y);
    return {
      built: true,
      inWindow: x > 0 && x < window.innerWidth && y > 0 && y < window.innerHeight,
      onPage: !!hit && hit.closest('section')?.id === `page${n}`,
      text: text.data.trim().slice(0, 10),
    };
  }, n);
}

test('the longest novel, before its idle build: printing right after the load gives every page, a jump shows any page, zoom keeps it in view',
  async (t) => {
    const preview = nekoPreview(t, 'neko');
    if (!preview) return;
    // The idle build never comes: what the reader sees is built on demand.
    const open = async () => {
      const opened = await openPreview(browser, preview, { initScript: () => { window.requestIdleCallback = () => 0; } });
      t.after(() => opened.context.close());
      return opened;
    };
    const empty = (page) => page.evaluate(() => [...document.querySelectorAll('article section')].filter((s) => !s.firstChild).length);

    // Printed right after the load: one sheet of the book's size for every
    // page, and the text of the first page of text and of the last pages on them.
    const printing = await open();
    const last = Number(await printing.page.locator('#jumpto').getAttribute('max'));
    assert.ok(last > 500, `${last} pages`);
    const pdf = path.join(work, 'neko.pdf');
    writeFileSync(pdf, await printing.page.pdf({ preferCSSPageSize: true }));
    assert.equal(await empty(printing.page), 0, 'printing built every page');
    const info = execFileSync('pdfinfo', [pdf]).toString();
    assert.equal(Number(info.match(/^Pages:\s+(\d+)/m)[1]), last);
    const [, width, height] = info.match(/^Page size:\s+([\d.]+) x ([\d.]+) pts/m).map(Number);
    assert.ok(Math.abs(width / 72 * 25.4 - 105) < 0.5 && Math.abs(height / 72 * 25.4 - 148) < 0.5,
      `sheets of ${width} x ${height} pt`);
    // -raw keeps the order in which the lines are drawn, top to bottom in each.
    const printed = execFileSync('pdftotext', ['-raw', pdf, '-'], { maxBuffer: 64 << 20 }).toString()
      .replace(/\s/g, '');
    for (const n of [2, last - 1, last]) {
      const text = await printing.page.evaluate((n) => {
        const body = document.querySelector(`#page${n} .secbody`);
        const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (node.data.trim().length >= 4) return node.data.replace(/\s/g, '').slice(0, 8);
        }
        return '';
      }, n);
      assert.ok(text.length > 0 && printed.includes(text), `page ${n} (${text}) is printed`);
    }
    assert.deepEqual(printing.errors, []);

    const { page, errors } = await open();
    assert.ok(await empty(page) > 400, `${await empty(page)} pages wait for their content`);
    for (const n of [last, 200, 17]) {
      await page.evaluate((n) => pagejump(n), n);
      await settle(page);
      const shown = await firstLineShown(page, n);
      assert.ok(shown.built && shown.inWindow && shown.onPage && shown.text.length > 0,
        `after the jump to ${n}: ${JSON.stringify(shown)}`);
    }
    await page.evaluate((n) => pagejump(n), last);
    await settle(page);
    for (const zoom of ['50', '150', '100']) {
      await page.locator('#expandto').fill(zoom);
      const shown = await firstLineShown(page, last);
      assert.ok(shown.inWindow && shown.onPage, `at ${zoom}%: ${JSON.stringify(shown)}`);
    }
    assert.equal(await page.evaluate(() => laterBuiltAt), null, 'the idle build was held');
    assert.deepEqual(errors, []);

    // A jump while the document is still loading, before the later sections
    // are made.
    const early = await openPreview(browser, preview, {
      initScript: () => {
        window.requestIdleCallback = () => 0;
        document.addEventListener('DOMContentLoaded', () => {
          const n = Number(document.getElementById('jumpto').max);
          window.jumpedEarly = { made: !!document.getElementById(`page${n}`), state: document.readyState };
          pagejump(n);
        });
      },
    });
    t.after(() => early.context.close());
    assert.deepEqual(await early.page.evaluate(() => window.jumpedEarly), { made: false, state: 'interactive' });
    await settle(early.page);
    const shown = await firstLineShown(early.page, last);
    assert.ok(shown.built && shown.inWindow && shown.onPage, `after a jump before the load: ${JSON.stringify(shown)}`);
    assert.deepEqual(early.errors, []);
  });

// The pages' contents as built: the same from the browser's inflater, in idle
// time, and from the page script's own, where the browser has none.
test('the longest novel is built whole in idle time, find-in-page finds its last page, and a browser without DecompressionStream gets the same pages',
  async (t) => {
    const preview = nekoPreview(t, 'neko-built');
    if (!preview) return;
    const pagesOf = async (opened) => {
      t.after(() => opened.context.close());
      await opened.page.waitForFunction(() => laterBuiltAt !== null, null, { timeout: 120000 });
      assert.deepEqual(opened.errors, []);
      return opened.page.evaluate(() => [...document.querySelectorAll('article section')].map((s) => s.innerHTML));
    };
    const idle = await openPreview(browser, preview);
    const built = await pagesOf(idle);
    assert.ok(built.every((html) => html.length > 0), 'every page has its content');

    const last = Number(await idle.page.locator('#jumpto').getAttribute('max'));
    const phrase = await idle.page.evaluate((n) => {
      const texts = [...document.querySelectorAll(`#page${n} .secbody p`)].map((p) => p.textContent);
      return texts.map((text) => text.match(/[\u3040-\u30ff\u4e00-\u9fff]{8,}/)?.[0]).find((m) => m);
    }, last);
    assert.ok(phrase, `a phrase of page ${last}`);
    const found = await idle.page.evaluate((phrase) => {
      const hit = window.find(phrase);
      const node = window.getSelection().anchorNode;
      return { hit, page: node && node.parentElement.closest('section')?.id };
    }, phrase);
    assert.deepEqual(found, { hit: true, page: `page${last}` }, phrase);

    const plain = await openPreview(browser, preview, { initScript: () => { delete window.DecompressionStream; } });
    assert.deepEqual(await pagesOf(plain), built);
  });

// The type of a paperback: a Mincho face draws everything on the page, and
// what is drawn takes the room the line filler counted, so that no line runs
// past the foot of its column (a hanging mark aside).
test('a Mincho face draws the pages, and no line of dates, times or Latin runs past the column', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = await openManuscript(t, 'dates', [
    '# 日付と時刻 [試験]', '## 記録',
    '　2024年12月15日、午後3時45分にMeetingがあった。Version 10.2.1をinstallした。1999年9月17日公開、2018年2月5日修正。',
    '　「あいう」「かきく」、「さしす」。（たちつ）『なにぬ』、あ──い……う──────え……おかきくけこさしすせそたちつてとなに',
    '　http://www.example.jp/ でABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 を見た。',
    '　１２３ＡＢＣ！？と全角で書き、12:30から18:45まで、第3版の10章を読む。本当か!?　嘘だ!!',
    '　あ──い……う────え',
  ]);
  const last = Number(await page.locator('#jumpto').getAttribute('max'));
  for (let n = 2; n <= last; ++n) {
    for (const end of await lineEnds(page, n)) assert.ok(end <= 43.15, `page ${n}: a line ends at ${end} of 42`);
  }
  const families = await fontsUsed(page, 'section p, section .sechead, section .secfoot');
  assert.deepEqual(Object.keys(families), ['Noto Serif CJK JP'], JSON.stringify(families));

  // One or two digits, or two of ! and ?, stand upright in one em; every such
  // run of the manuscript is set so. A dash or leader run is one em a character.
  const { upright, runs } = await page.evaluate(() => {
    // Lengths in ems of the page as set, before the screen's scaling.
    const em = (element) => {
      const section = element.closest('section');
      return parseFloat(getComputedStyle(element).fontSize) * section.getBoundingClientRect().height
        / section.offsetHeight;
    };
    const upright = [...document.querySelectorAll('section .tcy')].map((element) => ({
      text: element.textContent,
      combine: getComputedStyle(element).textCombineUpright,
      // Justification spreads the lines that are not a paragraph's last.
      long: element.closest('.ln') ? null : element.getBoundingClientRect().height / em(element),
    }));
    const runs = [...document.querySelectorAll('section .nobreak')].map((element) => (
      { text: element.textContent, long: element.getBoundingClientRect().height / em(element) }));
    return { upright, runs };
  });
  assert.deepEqual(upright.map((u) => u.text).sort(),
    ['12', '15', '3', '45', '9', '17', '2', '5', '3', '10', '!?', '!!'].sort());
  for (const u of upright) {
    assert.ok(u.combine === 'all' && (u.long === null || Math.abs(u.long - 1) < 0.05), `${u.text}: ${JSON.stringify(u)}`);
  }
  assert.ok(upright.some((u) => u.long !== null));
  const dashes = runs.filter((r) => /^[─…]+$/.test(r.text)).slice(-3);
  assert.equal(dashes.length, 3);
  for (const r of dashes) assert.ok(Math.abs(r.long - r.text.length) < 0.05, `${r.text}: ${r.long} em`);
  await page.evaluate(() => document.querySelector('#page2').scrollIntoView());
  writeFileSync(path.join(out, 'dates-page.png'), await page.screenshot());
});

// Readings never collide: a group takes the room of its reading when that is
// the longer, side by side and across the ends of lines.
test('long readings of short bases neither overlap nor leave their line', async (t) => {
  if (skip) return t.skip(skip);
  const groups = '｜己《おのれ》｜志《こころざし》｜躊躇《ちゅうちょ》｜逡巡《しゅんじゅん》｜私《わたくし》';
  const lines = ['# 読みの長い語 [試験]', '## 一'];
  for (let lead = 30; lead <= 42; ++lead) lines.push('　' + '漢'.repeat(lead - 1) + groups + groups);
  lines.push('　' + groups.repeat(6));
  const { page } = await openManuscript(t, 'ruby', lines);
  const last = Number(await page.locator('#jumpto').getAttribute('max'));
  const faults = [];
  let readings = 0;
  for (let n = 2; n <= last; ++n) {
    const found = await page.evaluate((n) => {
      const out = { boxes: [], faults: [] };
      for (const column of document.querySelectorAll(`#page${n} .column`)) {
        const c = column.getBoundingClientRect();
        const em = parseFloat(getComputedStyle(column).fontSize) * c.height / column.offsetHeight;
        for (const rt of column.querySelectorAll('rt')) {
          const r = rt.getBoundingClientRect();
          const base = rt.parentElement.getBoundingClientRect();
          // The base's em box: a plain group's box is as wide as the face's
          // ascent and descent.
          const right = (base.left + base.right) / 2 + em / 2;
          const where = `${rt.textContent} at ${((r.top - c.top) / em).toFixed(2)}`;
          if (r.top < c.top - 0.05 * em || r.bottom > c.bottom + 0.05 * em) out.faults.push(`${where}: outside the column`);
          if (r.left < right - 1 || r.right > right + 0.75 * em) out.faults.push(`${where}: not beside its base`);
          // It may overhang a character on either side by half an em.
          if (r.top < base.top - 0.55 * em || r.bottom > base.bottom + 0.55 * em)
            out.faults.push(`${where}: longer than its group and half an em on either side`);
          out.boxes.push({ text: rt.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom });
        }
      }
      return out;
    }, n);
    faults.push(...found.faults.map((f) => `page ${n}: ${f}`));
    readings += found.boxes.length;
    const b = found.boxes;
    for (let i = 0; i < b.length; ++i) {
      for (let j = i + 1; j < b.length; ++j) {
        const x = Math.min(b[i].right, b[j].right) - Math.max(b[i].left, b[j].left);
        const y = Math.min(b[i].bottom, b[j].bottom) - Math.max(b[i].top, b[j].top);
        if (x > 0.5 && y > 0.5) faults.push(`page ${n}: ${b[i].text} and ${b[j].text} overlap`);
      }
    }
    if (n === 2) {
      await page.evaluate(() => document.querySelector('#page2').scrollIntoView());
      writeFileSync(path.join(out, 'ruby-page.png'), await page.screenshot());
    }
  }
  assert.deepEqual(faults, []);
  assert.equal(readings, 10 * 13 + 30);
});

// The brackets and marks of the line-breaking tables, each where the line
// ends: no line begins with one that may not begin a line, and none ends
// with one that may not end a line.
test('each bracket of the line-breaking tables breaks where the rules say', async (t) => {
  if (skip) return t.skip(skip);
  const noStart = [...'）］｝〕〉》】〙〗)]}〜゠ヽヾ'];
  const noEnd = [...'（［｛〔〈《【〘〖(['];
  const lines = ['# 括弧 [試験]', '## 一'];
  for (const c of noStart) lines.push('漢'.repeat(41) + 'ね' + c + 'あ');
  for (const c of noEnd) lines.push('漢'.repeat(41) + c + 'あ');
  const { page } = await openManuscript(t, 'brackets', lines);
  const last = Number(await page.locator('#jumpto').getAttribute('max'));
  const seen = [];
  // The text begins on page 4, after the title page, its back and the chapter's page.
  for (let n = 4; n <= last; ++n) {
    for (const line of await linesOf(page, n)) seen.push(line.text);
  }
  const second = seen.filter((text) => !text.startsWith('漢'));
  assert.deepEqual(second, [...noStart.map((c) => `ね${c}あ`), ...noEnd.map((c) => `${c}あ`)]);
  assert.ok(seen.filter((text) => text.startsWith('漢')).every((text) => text === '漢'.repeat(41)));
});

// A paperback's foot is straight: every line of a paragraph but its last ends
// at the foot of the column, or one em beyond it with a hanging mark; no line
// runs past it.
test('over the first 120 pages of the longest novel no line runs past the column, and every line but a paragraph\'s last ends flush', async (t) => {
  if (skip) return t.skip(skip);
  const novel = corpus && path.join(corpus, 'neko.sjis.txt');
  if (!novel || !existsSync(novel)) return t.skip(`no corpus at ${corpus} (set VIEWER_CORPUS_DIR)`);
  const { context, page } = await openPreview(browser, typeset(novel, 'neko-lines'));
  t.after(() => context.close());
  const over = [];
  const ragged = [];
  let boxed = 0;
  let hanging = 0;
  for (let n = 1; n <= 120; ++n) {
    for (const line of await linesOf(page, n)) {
      if (line.end > 43.15) over.push(`page ${n}: ${line.end.toFixed(2)}`);
      if (!line.boxed || line.heading) continue;
      ++boxed;
      const hangs = Math.abs(line.end - 43) <= 0.15 && /[、。，．]/.test(line.last);
      if (hangs) ++hanging;
      if (!hangs && Math.abs(line.end - 42) > 0.15) ragged.push(`page ${n}: ${line.end.toFixed(2)} ${line.text}`);
    }
  }
  assert.deepEqual(over, []);
  assert.deepEqual(ragged, []);
  t.diagnostic(`${boxed} lines set flush, ${hanging} of them hanging`);
  assert.ok(boxed > 1000 && hanging > 50, `${boxed} lines set flush, ${hanging} of them hanging`);
});

test('lines of an indent block of the Aozora notation begin two positions lower on the page', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = await openManuscript(t, 'indent', [
    '# 字下げ [試験]',
    'あいうえお。',
    '［＃ここから２字下げ］',
    '二字下げの段落は折り返した行も二字下がる。'.repeat(3),
    'かきくけこ［＃「かきくけこ」に傍点］。',
    '［＃ここで字下げ終わり］',
    '［＃地付き］署名',
    'さしすせそ。',
  ]);
  const lines = (await linesOf(page, 2)).map(({ start, end }) => [Math.round(start * 4) / 4, Math.round(end * 4) / 4]);
  // Two lines of 40 characters and one of 3 under the block, then one of 6.
  assert.deepEqual(lines, [[0, 6], [2, 42], [2, 25], [2, 8], [40, 42], [0, 6]], JSON.stringify(lines));
});


test('an indented line is a shorter box after its blank head: it holds its units and side lines and ends flush at the foot', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = await openManuscript(t, 'boxes', [
    '# 字下げと行の箱 [試験]',
    '［＃ここから２字下げ］',
    'あ'.repeat(30) + '１２［＃「１２」は縦中横］' + 'い'.repeat(5) + '線を引く［＃「線を引く」に傍線］' +
      'う'.repeat(30) + 'Ｔ１［＃「１」は下付き小文字］' + 'え'.repeat(30) + '。',
    '［＃ここで字下げ終わり］',
    '［＃ここから改行天付き、折り返して３字下げ］',
    'か'.repeat(60),
    '［＃ここで字下げ終わり］',
    '［＃地付き］' + 'さ'.repeat(45),
  ]);
  const lines = (await linesOf(page, 2)).map(({ start, end, boxed }) => [Math.round(start * 4) / 4, Math.round(end * 4) / 4, boxed]);
  // Under the indent lines of 40 positions: the first full, the second 39.5
  // (the half position left takes no full character) spread over its box,
  // then the last 23. Then a line at the head and one of 18 three positions
  // lower; then a full line and one at the foot.
  assert.deepEqual(lines, [[2, 42, true], [2, 42, true], [2, 25, false], [0, 42, true], [3, 21, false],
                           [0, 42, true], [39, 42, false]], JSON.stringify(lines));
});

// The title page (扉) of three manuscripts: a title too long for one line,
// a text that opens with a chapter, and an Aozora text whose first
// annotation is a chapter heading. Page 1 is the title page: title and
// author set vertically, the title about 2 em and the author about 1.1 em in
// regular weight, the whole block inside the page's body, no page number;
// and printing puts it on the first sheet.
test('the title page is vertical, unnumbered, inside its page and printed, also for a long title and a text that opens with a chapter', async (t) => {
  if (skip) return t.skip(skip);
  const cases = [
    { name: 'title-long', title: '長い題名' + 'の長い題名'.repeat(14), author: '試験太郎',
      lines: ['# 長い題名' + 'の長い題名'.repeat(14) + ' [試験太郎]', '', '本文です。'] },
    { name: 'title-chapter', title: 'こころ', author: '夏目漱石',
      lines: ['# こころ [夏目漱石]', '', '## 上　先生と私', '', '### 一', '私はその人を常に先生と呼んでいた。'] },
    { name: 'title-aozora', title: 'こころ', author: '夏目漱石',
      lines: ['こころ', '夏目漱石', '', '-'.repeat(55), '【テキスト中に現れる記号について】', '', '《》：ルビ', '-'.repeat(55), '', '［＃２字下げ］上　先生と私［＃「上　先生と私」は大見出し］', '',
              '［＃５字下げ］一［＃「一」は中見出し］', '', '　私はその人を常に先生と呼んでいた。'] },
  ];
  for (const c of cases) {
    const { page, errors } = await openManuscript(t, c.name, c.lines);
    await page.evaluate(() => pagejump(1));
    await settle(page);
    const f = await page.evaluate(() => {
      const section = document.getElementById('page1');
      const p = section.querySelector('p.h1');
      const author = p.querySelector('.author');
      const body = section.querySelector('.secbody').getBoundingClientRect();
      const box = p.getBoundingClientRect();
      const titleRange = document.createRange();
      titleRange.setStart(p, 0);
      titleRange.setEndBefore(author);
      const lines = [...titleRange.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
      const bodySize = parseFloat(getComputedStyle(document.querySelector('article')).fontSize);
      return {
        cls: section.className,
        page0: document.getElementById('page0')?.textContent.trim(),
        foot: section.querySelector('.secfoot').textContent,
        mode: getComputedStyle(p).writingMode,
        text: p.textContent,
        inside: box.left >= body.left - 1 && box.right <= body.right + 1 && box.top >= body.top - 1 &&
          box.bottom <= body.bottom + 1,
        tallest: Math.max(...lines.map((r) => r.height / r.width)),
        titleEm: parseFloat(getComputedStyle(p).fontSize) / bodySize,
        authorEm: parseFloat(getComputedStyle(author).fontSize) / bodySize,
        authorWeight: getComputedStyle(author).fontWeight,
        authorLeftOfTitle: author.getBoundingClientRect().right <= Math.min(...lines.map((r) => r.left)) + 1,
        last: Number(document.getElementById('jumpto').max),
      };
    });
    const why = `${c.name}: ${JSON.stringify(f)}`;
    assert.equal(f.cls, 'leftpage tobirapage', why);
    assert.equal(f.page0, '', why);
    assert.equal(f.foot, '', why);
    assert.equal(f.mode, 'vertical-rl', why);
    assert.equal(f.text, c.title + c.author, why);
    assert.ok(f.inside, why);
    assert.ok(f.tallest > 2, `the title's lines stand upright: ${why}`);
    assert.ok(Math.abs(f.titleEm - 2) < 0.05 && Math.abs(f.authorEm - 1.1) < 0.05, why);
    assert.equal(f.authorWeight, '400', why);
    assert.ok(f.authorLeftOfTitle, why);
    const pdf = path.join(work, `${c.name}.pdf`);
    writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true }));
    const sheets = Number(execFileSync('pdfinfo', [pdf]).toString().match(/^Pages:\s+(\d+)/m)[1]);
    assert.equal(sheets, f.last, `${c.name}: a sheet for every page but the blank page 0`);
    const first = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-raw', pdf, '-']).toString().replace(/\s/g, '');
    assert.ok(first.includes(c.title.slice(0, 6)) && first.includes(c.author), `${c.name}: sheet 1 reads ${first}`);
    assert.deepEqual(errors, []);
  }
});

// An annotation's section heading runs on in a block of three lines and an
// item heading in one of two, each centred in its block: the heading's
// middle stands two line pitches (one and a half) after the line before,
// and the line after the block as far again after it.
test('a run-on heading stands centred in its block of lines, also at the head of a page', async (t) => {
  if (skip) return t.skip(skip);
  const section = '［＃５字下げ］一［＃「一」は中見出し］';
  const item = '［＃３字下げ］甲［＃「甲」は小見出し］';
  // After two lines on page 2, or after a page the text filled: the block
  // begins page 3 and keeps its lines there.
  const cases = [
    { name: 'block-section', note: section, heading: '一', half: 2, before: ['本文一。', '本文二。'], page: 'page2' },
    { name: 'block-item', note: item, heading: '甲', half: 1.5, before: ['本文一。', '本文二。'], page: 'page2' },
    { name: 'block-section-head', note: section, heading: '一', half: 2, before: Array(17).fill('本文。'), page: 'page3' },
    { name: 'block-item-head', note: item, heading: '甲', half: 1.5, before: Array(17).fill('本文。'), page: 'page3' },
  ];
  for (const c of cases) {
    const { page } = await openManuscript(t, c.name, [...c.before, '', c.note, '', '三行目。', '四行目。']);
    await page.evaluate((id) => document.getElementById(id).scrollIntoView(), c.page);
    const x = await page.evaluate((id) => {
      const centre = (p) => {
        const r = document.createRange();
        r.selectNodeContents(p);
        const box = [...r.getClientRects()].find((b) => b.width > 0);
        return box.left + box.width / 2;
      };
      return [...document.querySelectorAll(`#${id} p`)].filter((p) => p.textContent.trim()).map((p) => [p.textContent.trim(), centre(p)]);
    }, c.page);
    const texts = x.map(([text]) => text.replace(/\u00a0/g, ''));
    const onPage = c.page === 'page2' ? [...c.before, c.heading] : [c.heading];
    assert.deepEqual(texts, [...onPage, '三行目。', '四行目。'], c.name);
    const centres = x.map(([, centre]) => centre);
    const [h, after, last] = centres.slice(-3);
    const pitch = after - last;
    assert.ok(Math.abs((h - after) / pitch - c.half) < 0.05, `${c.name}: pitch ${pitch}, heading ${(h - after) / pitch} before the next line`);
    if (c.page === 'page2') {
      const b = centres[centres.length - 4];
      assert.ok(Math.abs((b - h) / pitch - c.half) < 0.05, `${c.name}: heading ${(b - h) / pitch} after the line before`);
    }
    await page.screenshot({ path: path.join(out, `${c.name}.png`) });
  }
});

// Punctuation as a bunko sets it: every full-width sign one em (never a
// half-width form), two marks that meet one and a half ems, an opening
// bracket that begins a wrapped line half an em and flush with the head, a
// full-width space after ！ there dropped, and one digit upright in one em.
test('full-width signs take an em, pairs of marks one and a half, a wrapped opening bracket half an em at the head', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = await openManuscript(t, 'punctuation', [
    '# 約物 [試験]', '## 一',
    '漢（漢）漢［漢］漢｛漢｝漢：漢；漢〜漢！漢？漢－漢＝漢＜漢＞漢',
    'あ」「い、「う』」。え',
    '漢'.repeat(41) + '「あいう」',
    '漢'.repeat(40) + 'え！　お',
    '第3版の10章',
    '漢」「' + '漢'.repeat(37) + '・漢漢',
  ]);
  // The text begins on page 4, after the title page, its back and the chapter's page.
  const found = await page.evaluate(() => {
    const column = document.querySelector('#page4 .column');
    const c = column.getBoundingClientRect();
    const em = parseFloat(getComputedStyle(column).fontSize) * c.height / column.offsetHeight;
    const paragraphs = [...column.querySelectorAll('p')];
    // Each character's room on the line: from its top to the next one's.
    const rooms = (p) => {
      const chars = [];
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        for (let i = 0; i < text.data.length; ++i) {
          if (/\s|\u00a0/.test(text.data[i])) continue;
          const range = document.createRange();
          range.setStart(text, i);
          range.setEnd(text, i + 1);
          const r = range.getBoundingClientRect();
          if (r.height > 0) chars.push({ c: text.data[i], top: r.top, left: r.left });
        }
      }
      return chars.map((x, k) => ({ c: x.c, room: k + 1 < chars.length && chars[k + 1].left === x.left
        ? (chars[k + 1].top - x.top) / em : null, head: (x.top - c.top) / em }));
    };
    const digit = column.querySelector('.latin.tcy');
    return {
      signs: rooms(paragraphs[0]),
      pairs: rooms(paragraphs[1]),
      wrapped: rooms(paragraphs[2]).filter((x) => x.head < 1.5 && x.c !== '漢'),
      space: rooms(paragraphs[3]).filter((x) => x.head < 1.5 && x.c !== '漢'),
      digit: { text: digit.textContent, combine: getComputedStyle(digit).textCombineUpright,
               long: digit.getBoundingClientRect().height / em },
      dot: rooms(paragraphs[5]),
    };
  });
  const signs = found.signs.filter((x) => x.c !== '漢');
  assert.equal(signs.length, 15);
  for (const x of signs) assert.ok(Math.abs(x.room - 1) < 0.05, `${x.c}: ${x.room} em`);
  const pairs = Object.fromEntries(found.pairs.filter((x) => x.room !== null).map((x, k) => [`${k}${x.c}`, Math.round(x.room * 4) / 4]));
  // 」「 and 、「 take one and a half ems, 』」。 two.
  assert.deepEqual(pairs, { '0あ': 1, '1」': 0.5, '2「': 1, '3い': 1, '4、': 0.5, '5「': 1, '6う': 1, '7』': 0.5, '8」': 0.5, '9。': 1 },
    JSON.stringify(found.pairs));
  // The bracket's glyph stands in the second half of its em: its box begins
  // half an em above the head, and the next character half an em below it.
  assert.equal(found.wrapped[0].c, '「');
  assert.ok(Math.abs(found.wrapped[0].head + 0.5) < 0.05 && Math.abs(found.wrapped[1].head - 0.5) < 0.05,
    JSON.stringify(found.wrapped));
  assert.ok(found.space[0].c === 'お' && Math.abs(found.space[0].head) < 0.05, JSON.stringify(found.space));
  assert.ok(found.digit.text === '3' && found.digit.combine === 'all' && Math.abs(found.digit.long - 1) < 0.05,
    JSON.stringify(found.digit));
  // Pushing in: the last character, which would not fit in the half em the
  // pair leaves, stays on the line; the quarters around the middle dot give
  // it room (the dot and the character before it take one and a half ems).
  const dot = found.dot.findIndex((x) => x.c === '・');
  const last = found.dot[found.dot.length - 1];
  assert.ok(found.dot.slice(0, -1).every((x) => x.room !== null) && Math.abs(last.head - 41) < 0.05 &&
    Math.abs(found.dot[dot - 1].room + found.dot[dot].room - 1.5) < 0.05, JSON.stringify(found.dot.slice(dot - 2)));
});

// Readings overhang kana and punctuation beside their base instead of
// widening it; every reading touches its base.
test('neko: few groups widened, every reading at one distance from its base, kokoro\'s and neko\'s lines seldom stretched', async (t) => {
  if (skip) return t.skip(skip);
  const figures = {};
  for (const name of ['neko', 'kokoro']) {
    const novel = corpus && path.join(corpus, `${name}.sjis.txt`);
    if (!novel || !existsSync(novel)) return t.skip(`no corpus at ${corpus} (set VIEWER_CORPUS_DIR)`);
    const { context, page } = await openPreview(browser, typeset(novel, `${name}-ruby`));
    t.after(() => context.close());
    // Every page, not only the first spreads: wait for the idle build.
    await page.waitForFunction(() => laterBuiltAt !== null, null, { timeout: 120000 });
    figures[name] = await page.evaluate(() => {
      // Every page laid out, and lines set as they come (not justified):
      // a line whose text ends short of its box is stretched on the page.
      const style = document.createElement('style');
      style.textContent = 'section { content-visibility: visible !important }' +
        ' p .ln { text-align: start !important; text-align-last: start !important }';
      document.head.appendChild(style);
      const emOf = (element) => {
        const column = element.closest('.column');
        return parseFloat(getComputedStyle(column).fontSize) * column.getBoundingClientRect().height / column.offsetHeight;
      };
      const distances = [];
      const rubies = [...document.querySelectorAll('section p ruby')];
      for (const ruby of rubies.slice(0, 4000)) {
        const rt = ruby.querySelector('rt');
        const text = [...ruby.childNodes].find((node) => node.nodeType === 3);
        if (!rt || !text) continue;
        const range = document.createRange();
        range.selectNodeContents(text);
        const r = range.getBoundingClientRect();
        const em = emOf(ruby);
        distances.push((rt.getBoundingClientRect().left - ((r.left + r.right) / 2 + em / 2)) / em);
      }
      let boxed = 0;
      let stretched = 0;
      for (const ln of document.querySelectorAll('section p .ln')) {
        const box = ln.getBoundingClientRect();
        const em = emOf(ln);
        let bottom = -Infinity;
        const walker = document.createTreeWalker(ln, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (node.parentElement.closest('rt')) continue;
          const spread = node.parentElement.closest('ruby.spread');
          const trim = node.parentElement.closest('.sqe') ? em / 2 : 0;
          const range = document.createRange();
          range.selectNodeContents(node);
          for (const q of spread ? [spread.getBoundingClientRect()] : range.getClientRects())
            if (q.height > 0) bottom = Math.max(bottom, q.bottom - trim);
        }
        if (!Number.isFinite(bottom)) continue;
        ++boxed;
        if ((box.bottom - bottom) / em > 0.1) ++stretched;
      }
      return { groups: rubies.length, widened: document.querySelectorAll('section p ruby.spread').length,
               nearest: Math.min(...distances), farthest: Math.max(...distances), boxed, stretched };
    });
  }
  t.diagnostic(JSON.stringify(figures));
  // The seed widened 1,442 of neko's 10,319 groups.
  assert.ok(figures.neko.widened <= 1442 / 3, JSON.stringify(figures.neko));
  for (const f of Object.values(figures)) assert.ok(f.farthest - f.nearest <= 0.05, JSON.stringify(f));
  // The seed stretched 15 % of kokoro's full lines. Overhanging readings,
  // and pushing in (squeezing the line's punctuation for whatever does not
  // fit in the room left) before spacing out, leave about 1.2 % of kokoro's
  // and 2.3 % of neko's: mostly one-character push-outs where the line has
  // less than an em of punctuation to squeeze.
  for (const name of ['kokoro', 'neko'])
    assert.ok(figures[name].stretched / figures[name].boxed <= 0.03, JSON.stringify(figures[name]));
});
