// What a reader does with a preview document: jumps from the index list, the
// jump box, the heads and feet of pages and the arrow keys; zoom; the bar
// toggle; the warning alert; the browser check; and the look of a spread.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { launchChromium, measureSpread, openPreview, settle } from './chromium.mjs';

const out = process.env.BROWSER_TEST_OUT ?? '/tmp/viewer-browser-test';
const fixtures = path.join(out, 'fixtures');
let browser;
let skip;

before(async () => {
  mkdirSync(fixtures, { recursive: true });
  execFileSync(process.env.PREVIEW_FIXTURE ?? 'preview_fixture', [fixtures]);
  ({ browser, skip } = await launchChromium());
});
after(async () => browser?.close());

async function open(t, name, options) {
  if (skip) {
    t.skip(skip);
    return null;
  }
  const opened = await openPreview(browser, path.join(fixtures, name), options);
  t.after(() => opened.context.close());
  return opened;
}

// Where a jump puts the page's top: below the header and the page margin
// while the bars are shown, at the window's top while they are hidden.
async function expectPageTop(page, n, { barsShown }) {
  await settle(page);
  const { top, expected } = await page.evaluate(([n, barsShown]) => ({
    top: document.getElementById(`page${n}`).getBoundingClientRect().top,
    expected: barsShown ? headerHeight + mmtopx(4) : 0,
  }), [n, barsShown]);
  assert.ok(Math.abs(top - expected) <= 1.5, `page ${n} top at ${top}, expected ${expected}`);
}

const jumpbox = (page) => page.locator('#jumpto');

describe('page jumps', () => {
  test('the index list and the jump box bring a page under the header', async (t) => {
    const { page, errors } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    await page.selectOption('#index', '6');
    await expectPageTop(page, 6, { barsShown: true });
    assert.equal(await jumpbox(page).inputValue(), '6');

    await jumpbox(page).fill('9');
    await jumpbox(page).press('Enter');
    await expectPageTop(page, 9, { barsShown: true });

    // Pages that do not exist: no scroll, the box keeps its value.
    const before = await page.evaluate(() => window.scrollY);
    for (const n of [-1, 13, 'x']) await page.evaluate((n) => pagejump(n), n);
    assert.equal(await page.evaluate(() => window.scrollY), before);
    assert.equal(await jumpbox(page).inputValue(), '9');
    assert.deepEqual(errors, []);
  });

  test('heads go back and feet go forward a spread, with the bars shown and hidden', async (t) => {
    const { page } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    await page.evaluate(() => pagejump(4));
    await settle(page);
    await page.click('#page4 .secfoot');  // page 4 is a right page: on to the spread 6-7
    await expectPageTop(page, 6, { barsShown: true });
    assert.equal(await jumpbox(page).inputValue(), '6');

    await page.click('#headctrl');
    await page.waitForFunction(() => document.getElementById('headcont').style.opacity === '0');
    await page.click('#page7 .sechead');  // back to the spread 4-5
    await expectPageTop(page, 5, { barsShown: false });
    await expectPageTop(page, 4, { barsShown: false });
    await page.click('#page5 .secfoot');
    await expectPageTop(page, 6, { barsShown: false });
  });

  test('arrow keys turn by spread and by page, and stop at the bounds', async (t) => {
    const { page } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    const box = jumpbox(page);
    await box.click();
    const steps = [
      ['ArrowDown', '3'], ['ArrowDown', '5'], ['ArrowLeft', '6'], ['ArrowRight', '5'], ['ArrowUp', '3'],
      ['ArrowUp', '1'], ['ArrowUp', '1'], ['ArrowRight', '1'],
    ];
    for (const [key, value] of steps) {
      await box.press(key);
      assert.equal(await box.inputValue(), value, `after ${key}`);
    }
    await box.fill('11');
    for (const [key, value] of [['ArrowDown', '12'], ['ArrowDown', '12'], ['ArrowLeft', '12'], ['ArrowRight', '11']]) {
      await box.press(key);
      assert.equal(await box.inputValue(), value, `after ${key}`);
    }
    for (const [key, value] of [['ArrowDown', '12'], ['ArrowLeft', '12'], ['ArrowUp', '1'], ['ArrowRight', '1']]) {
      await box.fill('');
      await box.press(key);
      assert.equal(await box.inputValue(), value, `${key} in an empty box`);
    }
    await box.fill('5');
    await box.press('ArrowDown');
    await expectPageTop(page, 7, { barsShown: true });
  });

  test('in single-page mode every arrow key turns one page', async (t) => {
    const { page } = await open(t, 'single.html') ?? {};
    if (!page) return;
    const box = jumpbox(page);
    await box.click();
    for (const [key, value] of [['ArrowDown', '2'], ['ArrowDown', '3'], ['ArrowUp', '2'], ['ArrowLeft', '3'],
                                ['ArrowRight', '2']]) {
      await box.press(key);
      assert.equal(await box.inputValue(), value, `after ${key}`);
    }
    await expectPageTop(page, 2, { barsShown: true });
    assert.equal(await page.locator('select').count(), 0);
  });
});

describe('controls', () => {
  test('the zoom slider scales the pages and the reset button restores them', async (t) => {
    const { page } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    const width = () => page.evaluate(() => document.getElementById('page4').getBoundingClientRect().width);
    const nominal = await width();
    assert.ok(Math.abs(nominal - (105 / 25.4) * 96) < 2, `page width ${nominal}px`);

    await page.locator('#expandto').fill('50');
    assert.ok(Math.abs((await width()) - nominal / 2) < 1);
    assert.deepEqual(await page.evaluate(() => [eleMain.style.transform, eleMain.style.width]), ['scale(0.5)', '200%']);

    await page.hover('#expandto');
    assert.deepEqual(await page.evaluate(() => [eleTip.innerHTML, eleTip.style.opacity]), ['50%', '0.7']);
    await page.mouse.move(10, 400);
    assert.equal(await page.evaluate(() => eleTip.style.opacity), '0');

    await page.locator('#expandto').fill('0');
    assert.equal(await width(), 0);
    await page.click('#exprst');
    assert.equal(await page.locator('#expandto').inputValue(), '100');
    assert.ok(Math.abs((await width()) - nominal) < 1);
  });

  test('the bar toggle hides and shows the bars', async (t) => {
    const { page } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    const state = () => page.evaluate(() => {
      const header = document.querySelector('header');
      const footer = document.querySelector('footer');
      return {
        head: [eleHeader.style.opacity, header.style.top],
        foot: [eleFooter.style.opacity, footer.style.bottom],
        zoom: [eleExpander.style.opacity, eleExpander.style.right],
        margins: [eleAdjust.style.marginTop, eleAdjust.style.marginBottom],
        toggle: [eleHeadtgl.textContent, getComputedStyle(eleHeadtgl).color, eleHeadtgl.style.opacity],
        tip: eleTip.style.visibility,
      };
    });
    const { headerHeight, footerHeight } = await page.evaluate(() => ({ headerHeight, footerHeight }));

    await page.click('#headctrl');
    await page.waitForFunction(() => eleExpander.style.right === '-80px');
    assert.deepEqual(await state(), {
      head: ['0', '-80px'], foot: ['0', '-80px'], zoom: ['0', '-80px'], margins: ['0px', '0px'],
      toggle: ['▼', 'rgb(0, 17, 51)', '0.5'], tip: 'hidden',
    });

    await page.click('#headctrl');
    await page.waitForFunction(() => eleExpander.style.right === '0px');
    assert.deepEqual(await state(), {
      head: ['0.5', '0px'], foot: ['0.5', '0px'], zoom: ['0.5', '0px'],
      margins: [`${headerHeight}px`, `${footerHeight}px`],
      toggle: ['×', 'rgb(255, 255, 255)', '1'], tip: 'visible',
    });
  });

  test('the header title keeps clear of the toggle', async (t) => {
    const { page } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    for (const width of [1280, 700]) {
      await page.setViewportSize({ width, height: 800 });
      // The window's resize event comes after the new size.
      await page.waitForFunction(
        () => eleHeadh1.getBoundingClientRect().right <= eleHeadtgl.getBoundingClientRect().left &&
              eleHeadh1.getBoundingClientRect().right > eleHeadtgl.getBoundingClientRect().left - 30,
        null, { timeout: 5000 });
    }
  });
});

describe('on loading', () => {
  test('both page-size warnings give one alert of two lines; none without warnings', async (t) => {
    const warned = await open(t, 'warnings.html');
    if (!warned) return;
    assert.deepEqual(warned.dialogs, [{
      type: 'alert',
      message: '[Warning!] ページ幅（ヨコ寸法）が足りません。\n[Warning!] ページ高さ（タテ寸法）が足りません。',
    }]);
    const plain = await open(t, 'spread.html');
    assert.deepEqual(plain.dialogs, []);
    assert.deepEqual([...warned.errors, ...plain.errors], []);
  });

  test('an old browser is asked to change, and sent to the download page when it declines', async (t) => {
    if (skip) return t.skip(skip);
    const oldBrowser = 'Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko';
    const question = 'ブラウザはGoogle Chrome、またはSafariをご利用ください。';

    const declined = await open(t, 'spread.html', { userAgent: oldBrowser, answer: (d) => d.dismiss() });
    await declined.context.route('https://www.google.com/**', (route) =>
      route.fulfill({ contentType: 'text/html', body: '<title>download</title>' }));
    assert.deepEqual(declined.dialogs, [{ type: 'confirm', message: question }]);
    await declined.page.waitForURL(/^https:/);

    const accepted = await open(t, 'spread.html', { userAgent: oldBrowser.replace('Trident', 'EdGe') });
    assert.deepEqual(accepted.dialogs, [{ type: 'confirm', message: question }]);
    assert.match(accepted.page.url(), /^file:/);

    const chrome = await open(t, 'spread.html');
    assert.deepEqual(chrome.dialogs, []);
  });
});

describe('the look of the book', () => {
  test('the first spread of text shows two pages side by side, right page on the right, vertical text', async (t) => {
    const { page } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    await page.evaluate(() => pagejump(4));
    await settle(page);
    const [right, left] = await page.evaluate(() => ['page4', 'page5'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    }));
    assert.ok(left.right <= right.left, 'page 5 stands left of page 4');
    assert.ok(Math.abs(left.top - right.top) < 1, 'the two pages stand side by side');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#page4 .secbody')).writingMode),
                 'vertical-rl');

    // A reading stands beside its base, on its right, touching the base's em
    // box (the group's box is as wide as the face's ascent and descent),
    // centred on it.
    const ruby = await page.evaluate(() => {
      const element = document.querySelector('#page4 ruby');
      const section = element.closest('section');
      const em = parseFloat(getComputedStyle(element).fontSize) * section.getBoundingClientRect().height
        / section.offsetHeight;
      const base = element.getBoundingClientRect();
      const reading = document.querySelector('#page4 rt').getBoundingClientRect();
      return { base: [base.left, (base.left + base.right) / 2 + em / 2, (base.top + base.bottom) / 2],
               reading: [reading.left, reading.right, (reading.top + reading.bottom) / 2] };
    });
    assert.ok(Math.abs(ruby.reading[0] - ruby.base[1]) < 1, JSON.stringify(ruby));
    assert.ok(Math.abs(ruby.reading[2] - ruby.base[2]) < 1, JSON.stringify(ruby));

    const png = await page.screenshot({
      clip: { x: left.left - 20, y: left.top - 10, width: right.right - left.left + 40, height: left.bottom - left.top + 20 },
    });
    writeFileSync(path.join(out, 'first-spread.png'), png);
    const figures = await measureSpread(browser, png);
    assert.equal(figures.papers.length, 2, `two pages of paper: ${JSON.stringify(figures.papers)}`);
    const [paperLeft, paperRight] = figures.papers;
    for (const paper of figures.papers) assert.ok(Math.abs(paper.right - paper.left - (right.right - right.left)) < 4);
    assert.ok(paperLeft.right < paperRight.left);
    // 17 lines a page, each a column of ink down most of the text body.
    assert.ok(figures.lines >= 15 && figures.lines <= 19, `${figures.lines} lines of ink`);
    assert.ok(figures.medianCoverage > 0.6, `lines cover ${figures.medianCoverage} of the height`);
  });

  test('the blank page before a chapter shows neither running head nor page number', async (t) => {
    const { page } = await open(t, 'spread.html') ?? {};
    if (!page) return;
    const shown = await page.evaluate(() => ['page2', 'page4'].map((id) => {
      const section = document.getElementById(id);
      section.scrollIntoView();
      return ['.sechead', '.secfoot'].map((part) => {
        const element = section.querySelector(part);
        return element.innerText.trim() + (element.getBoundingClientRect().height > 0 ? '' : '(no box)');
      });
    }));
    assert.equal(await page.evaluate(() => document.getElementById('page2').className), 'rightpage blankpage');
    assert.deepEqual(shown[0], ['(no box)', '(no box)']);
    assert.deepEqual(shown[1], ['第一章　雨の書店', '4']);
  });
});
