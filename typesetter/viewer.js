// The preview document's page script: page jumps (index list, jump box, arrow
// keys, heads and feet of pages), zoom, hideable bars, the browser check, the
// warning alert, and the building of the later pages from their payload. The
// typesetter fills in the names between at signs when it writes the document.
// It runs right after the bars, before the pages are parsed, so that the keys
// and the jump box work from the start; pagesParsed() takes up the pages once
// they are there, before the payload is read.

var step = @step@;  // pages per turn: a spread or a single page

function getPPI() {
  var probe = document.createElement('div');
  probe.style.width = '1in';
  document.body.appendChild(probe);
  var width = parseFloat(window.getComputedStyle(probe).width);
  document.body.removeChild(probe);
  return width;
}

function mmtopx(mm) {
  return mm / 25.4 * ppi;
}

var ppi = getPPI();
var eleBody = document.getElementsByTagName('body')[0];
// The pages and the tooltip come after this script: null until pagesParsed().
var eleMain = null;
var eleArticle = null;
var eleAdjust = null;
var eleTip = null;
var eleHeader = document.getElementById('headcont');
var eleFooter = document.getElementById('footcont');
var eleExpander = document.getElementById('expander');
var eleHeadtgl = document.getElementById('headctrl');
var eleHeadh1 = document.getElementsByTagName('h1')[0];
// Measured again at the load, when the pages stand beside the bars.
var headerHeight = eleHeader.offsetHeight;
var footerHeight = eleFooter.offsetHeight;
var formexp = document.forms['expander'];
var formjmp = document.forms['jumper'];

// The bars count as hidden only once a toggle has set the opacity to 0.
function barshidden() {
  return eleHeader.style.opacity === '0';
}

// Pages after the first spreads come as empty sections of their full size,
// made here from a table when the document has loaded (the parser need not
// read them, and the first spreads are drawn without them), so that the
// scroll extent, the jumps and the index are right from then on; a jump or
// printing before makes them at once. Their content comes in one compressed
// payload after the pages. A page is built when it comes near the window or
// is jumped to, and all of them in idle time after the first paint, in slices
// short enough for input to go on; printing builds whatever is left. A browser
// without the means gets every page built as soon as the payload is read.
var laterFrom = @laterfrom@;  // index of the first section built from the payload; -1: none
// [first page number, [[class attribute, 1 when the spread's rule follows], ...],
// one letter per section from 'A': its kind]; null when the sections are mark-up
// or made
var laterTable = @latertable@;
var laterSections = [];       // those sections, in order
var laterHtml = null;         // their contents once read; an entry is null once built
var laterLeft = 0;            // sections not built yet
var laterWanted = [];         // indexes asked for before the contents were read
var laterNext = 0;            // where the idle build goes on
var laterObserver = null;
var laterBuiltAt = null;      // when the last was built, in ms from the navigation's start

// The pages are parsed: the elements after this script. Sections that are
// mark-up are taken up now; those of the table wait for makeLaterSections().
function pagesParsed() {
  eleMain = document.getElementsByTagName('main')[0];
  eleArticle = document.getElementsByTagName('article')[0];
  eleAdjust = document.getElementById('expadjust');
  eleTip = document.getElementById('tooltip');
  if (!laterTable) {
    takeLaterSections();
  }
}

// Makes the empty later sections from their table, once: at the load, so
// that laying out some hundred pages does not hold up the first spreads and
// the load, or at once when a jump or printing needs them before that.
function makeLaterSections() {
  if (!laterTable || !eleArticle) {
    return;
  }
  // As the parser would have made them, line feeds between them included.
  var made = document.createDocumentFragment();
  var kinds = laterTable[1];
  var letters = laterTable[2];
  for (var k = 0; k < letters.length; ++k) {
    var kind = kinds[letters.charCodeAt(k) - 65];
    var section = document.createElement('section');
    section.id = 'page' + (laterTable[0] + k);
    if (kind[0]) {
      section.className = kind[0];
    }
    made.appendChild(section);
    made.appendChild(document.createTextNode('\n'));
    if (kind[1]) {
      made.appendChild(document.createElement('hr'));
      made.appendChild(document.createTextNode('\n'));
    }
  }
  laterTable = null;
  eleArticle.appendChild(made);
  takeLaterSections();
}

function takeLaterSections() {
  var sections = eleArticle.getElementsByTagName('section');
  for (var i = Math.max(laterFrom, 0); laterFrom >= 0 && i < sections.length; ++i) {
    sections[i].laterIndex = laterSections.length;
    laterSections.push(sections[i]);
  }
  laterLeft = laterSections.length;
  if (laterLeft === 0) {
    laterBuiltAt = 0;
  }
}

function buildLater(i) {
  if (!laterHtml || i < 0 || i >= laterSections.length || laterHtml[i] === null) {
    return;
  }
  laterSections[i].innerHTML = laterHtml[i];
  laterHtml[i] = null;
  if (laterObserver) {
    laterObserver.unobserve(laterSections[i]);
  }
  if (--laterLeft === 0) {
    laterBuiltAt = performance.now();
  }
}

function wantLater(i) {
  if (laterHtml) {
    buildLater(i);
  } else {
    laterWanted.push(i);
  }
}

function takeLaterHtml(text) {
  if (laterHtml) {
    return;
  }
  laterHtml = text.split('@pageseparator@');
  for (var k = 0; k < laterWanted.length; ++k) {
    buildLater(laterWanted[k]);
  }
  laterWanted = [];
}

// The payload's bytes, fifteen bits in each character from U+4E00 up, piece
// by piece: the returned function gives the next `n` bytes, fewer at the end.
function payloadPieces() {
  var payload = document.getElementById('laterpages');
  var text = payload.textContent;
  var left = Number(payload.dataset.bytes);
  var bits = 0;
  var count = 0;
  var i = 0;
  return function (n) {
    var bytes = new Uint8Array(Math.max(0, Math.min(n, left, Math.floor(((text.length - i) * 15 + count) / 8))));
    for (var at = 0; at < bytes.length; ++at) {
      if (count < 8) {
        bits = (bits << 15 | (text.charCodeAt(i++) - 0x4E00)) & 0x3FFFFF;
        count += 15;
      }
      count -= 8;
      bytes[at] = bits >> count & 255;
    }
    left -= bytes.length;
    return bytes;
  };
}

function payloadBytes() {
  return payloadPieces()(Infinity);
}

// Reads the payload without the browser's help: zlib data in blocks of
// Huffman codes, fixed or dynamic, as the typesetter writes it. For browsers
// without DecompressionStream, and for printing before the stream is done.
function inflate(bytes, length) {
  var lengthBase = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
                    131, 163, 195, 227, 258];
  var lengthExtra = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
  var distanceBase = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
                      2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
  var distanceExtra = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
                       13, 13];
  var order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
  // A canonical code as a table by the next `bits` bits as they come (first
  // bit lowest): symbol << 4 | the code's length.
  function table(lengths) {
    var bits = 1;
    var count = new Uint16Array(16);
    for (var k = 0; k < lengths.length; ++k) {
      count[lengths[k]]++;
      bits = Math.max(bits, lengths[k]);
    }
    count[0] = 0;
    var next = new Uint16Array(16);
    for (var n = 1, code = 0; n < 16; ++n) {
      code = (code + count[n - 1]) << 1;
      next[n] = code;
    }
    var entries = new Uint32Array(1 << bits);
    for (var symbol = 0; symbol < lengths.length; ++symbol) {
      var length = lengths[symbol];
      if (length === 0) {
        continue;
      }
      var c = next[length]++;
      var reversed = 0;
      for (var b = 0; b < length; ++b) {
        reversed |= (c >> b & 1) << (length - 1 - b);
      }
      for (var high = reversed; high < 1 << bits; high += 1 << length) {
        entries[high] = symbol << 4 | length;
      }
    }
    return {entries: entries, bits: bits};
  }
  var fixedLengths = [];
  for (var v = 0; v < 288; ++v) {
    fixedLengths.push(v < 144 ? 8 : v < 256 ? 9 : v < 280 ? 7 : 8);
  }
  var fixedDistances = [];
  for (var d = 0; d < 30; ++d) {
    fixedDistances.push(5);
  }
  var out = new Uint8Array(length);
  var at = 0;
  var next = 2;  // past the zlib header
  var buffer = 0;
  var count = 0;
  function need(n) {
    while (count < n) {
      buffer |= (next < bytes.length ? bytes[next++] : 0) << count;
      count += 8;
    }
  }
  function take(n) {
    need(n);
    var bits = buffer & ((1 << n) - 1);
    buffer >>>= n;
    count -= n;
    return bits;
  }
  function decode(code) {
    need(code.bits);
    var entry = code.entries[buffer & ((1 << code.bits) - 1)];
    take(entry & 15);
    return entry >> 4;
  }
  for (var last = 0; !last;) {
    last = take(1);
    var type = take(2);
    var literals;
    var distances;
    if (type === 1) {
      literals = table(fixedLengths);
      distances = table(fixedDistances);
    } else if (type === 2) {
      var literalCount = take(5) + 257;
      var distanceCount = take(5) + 1;
      var orderCount = take(4) + 4;
      var lengthLengths = new Uint8Array(19);
      for (var k = 0; k < orderCount; ++k) {
        lengthLengths[order[k]] = take(3);
      }
      var lengthsCode = table(lengthLengths);
      var lengths = [];
      while (lengths.length < literalCount + distanceCount) {
        var symbol = decode(lengthsCode);
        if (symbol < 16) {
          lengths.push(symbol);
        } else {
          var repeat = symbol === 16 ? 3 + take(2) : symbol === 17 ? 3 + take(3) : 11 + take(7);
          var value = symbol === 16 ? lengths[lengths.length - 1] : 0;
          while (repeat-- > 0) {
            lengths.push(value);
          }
        }
      }
      literals = table(lengths.slice(0, literalCount));
      distances = table(lengths.slice(literalCount));
    } else {
      throw new Error('the payload has a block of a kind the typesetter does not write');
    }
    for (;;) {
      var s = decode(literals);
      if (s < 256) {
        out[at++] = s;
      } else if (s === 256) {
        break;
      } else {
        var n = lengthBase[s - 257] + take(lengthExtra[s - 257]);
        var code = decode(distances);
        var from = at - distanceBase[code] - take(distanceExtra[code]);
        while (n-- > 0) {
          out[at++] = out[from++];
        }
      }
    }
  }
  return new TextDecoder().decode(out);
}

function buildAll() {
  makeLaterSections();
  if (laterLeft === 0 || !document.getElementById('laterpages')) {
    return;
  }
  if (!laterHtml) {
    takeLaterHtml(inflate(payloadBytes(), Number(document.getElementById('laterpages').dataset.length)));
  }
  for (var i = 0; i < laterSections.length; ++i) {
    buildLater(i);
  }
}

function nextSlice() {
  if (window.requestIdleCallback) {
    window.requestIdleCallback(buildSlice);
  } else {
    setTimeout(buildSlice, 0);
  }
}

// Builds pages for at most 40 ms, or less when the browser expects input.
function buildSlice(deadline) {
  var start = performance.now();
  for (; laterNext < laterSections.length; ++laterNext) {
    if (performance.now() - start > 40 || (deadline && deadline.timeRemaining() < 1)) {
      break;
    }
    buildLater(laterNext);
  }
  if (laterNext < laterSections.length) {
    nextSlice();
  }
}

function startLater() {
  makeLaterSections();
  if (laterLeft === 0) {
    return;
  }
  if (!window.IntersectionObserver || !window.DecompressionStream || !window.Response || !window.ReadableStream) {
    buildAll();
    return;
  }
  // What is near the window 50 ms after a change is built: a jump's long
  // scroll does not build every page it passes.
  var near = new Set();
  var nearTimer = 0;
  laterObserver = new IntersectionObserver(function (entries) {
    for (var k = 0; k < entries.length; ++k) {
      if (entries[k].isIntersecting) {
        near.add(entries[k].target.laterIndex);
      } else {
        near.delete(entries[k].target.laterIndex);
      }
    }
    if (!nearTimer) {
      nearTimer = setTimeout(function () {
        nearTimer = 0;
        near.forEach(function (i) {
          wantLater(i);
        });
      }, 50);
    }
  }, {rootMargin: '100% 0px'});
  for (var i = 0; i < laterSections.length; ++i) {
    laterObserver.observe(laterSections[i]);
  }
  // The payload after the next frame, so that the first pages are drawn
  // before it is decoded and inflated.
  window.requestAnimationFrame(function () {
    setTimeout(readLater, 0);
  });
}

// The browser inflates the payload off the page script's way.
function readLater() {
  if (laterHtml) {
    return;
  }
  var inflated;
  try {
    // Pieces of 64 KiB, each turned into bytes and inflated in a task of its
    // own: the browser inflates on the page's own thread, and the whole
    // payload at once would hold the page for tens of milliseconds.
    var nextPiece = payloadPieces();
    var pieces = new ReadableStream({
      pull: function (controller) {
        return new Promise(function (resolve) {
          setTimeout(function () {
            var piece = nextPiece(65536);
            if (piece.length > 0) {
              controller.enqueue(piece);
            }
            if (piece.length < 65536) {
              controller.close();
            }
            resolve();
          }, 0);
        });
      },
    });
    inflated = new Response(pieces.pipeThrough(new DecompressionStream('deflate'))).text();
  } catch (e) {
    buildAll();
    return;
  }
  inflated.then(function (text) {
    takeLaterHtml(text);
    // The rest after the first paint: a frame, then a task after it.
    window.requestAnimationFrame(function () {
      setTimeout(nextSlice, 0);
    });
  }, buildAll);  // a browser that will not read it so: the page script's own reader
}
// Once the payload is read, and in a task of its own, so that the load event
// does not wait for it.
document.addEventListener('DOMContentLoaded', function () {
  setTimeout(startLater, 0);
});
window.addEventListener('beforeprint', buildAll);

function pagejump(n) {
  makeLaterSections();
  var page = document.getElementById('page' + n);
  if (!page) {
    return;
  }
  // The page and the spreads on either side, before the window gets there.
  if (page.laterIndex !== undefined) {
    for (var i = page.laterIndex - 2; i <= page.laterIndex + 3; ++i) {
      wantLater(i);
    }
  }
  var rect = page.getBoundingClientRect();
  var x = rect.left + window.pageXOffset;
  var y = rect.top + window.pageYOffset;
  if (!barshidden()) {
    y -= headerHeight + mmtopx(@pagemargin@);
  }
  window.scrollTo({left: x, top: y, behavior: 'smooth'});
  formjmp.jumpto.value = n;
  formjmp.jumpto.select();
}

// Shows hidden bars, hides shown ones. The values are set as inline styles
// both ways, so the zoom control keeps an inline opacity after a toggle.
function headtoggle() {
  if (!eleAdjust) {
    return;
  }
  var header = document.getElementsByTagName('header')[0];
  var footer = document.getElementsByTagName('footer')[0];
  var show = barshidden();
  var opacity = show ? '0.5' : '0';
  var offset = show ? '0' : '-80px';
  setTimeout(function () {
    eleHeader.style.opacity = opacity;
    header.style.top = offset;
    eleFooter.style.opacity = opacity;
    footer.style.bottom = offset;
    eleExpander.style.opacity = opacity;
    eleExpander.style.right = offset;
  }, 10);
  eleAdjust.style.marginTop = show ? headerHeight + 'px' : '0';
  eleAdjust.style.marginBottom = show ? footerHeight + 'px' : '0';
  eleHeadtgl.style.color = show ? '@headcolor1@' : '@headcolor0@';
  eleHeadtgl.style.opacity = show ? '1' : '0.5';
  eleHeadtgl.innerHTML = show ? '\u00D7' : '\u25BC';
  eleTip.style.visibility = show ? 'visible' : 'hidden';
}

// Keeps the header's title clear of the bar toggle.
function resizeh1() {
  var header = document.getElementsByTagName('header')[0];
  eleHeadh1.style.width = (header.offsetWidth - eleHeadtgl.offsetWidth - 24) + 'px';
}

document.addEventListener('mousemove', function (event) {
  if (!eleTip) {
    return;
  }
  eleTip.style.top = Math.floor(event.pageY - eleTip.offsetHeight / 2) + 'px';
  eleTip.style.left = Math.floor(event.pageX - eleTip.offsetWidth - 8) + 'px';
});

// The page the reader is at: the first whose foot is below the middle of the
// window. Pages stand in document order from top to bottom, a spread's two
// side by side, so a binary search finds it without touching every page.
function pageInView() {
  var pages = eleArticle.getElementsByTagName('section');
  var middle = window.innerHeight / 2;
  var low = 0;
  var high = pages.length - 1;
  if (high < 0) {
    return null;
  }
  while (low < high) {
    var mid = (low + high) >> 1;
    if (pages[mid].getBoundingClientRect().bottom < middle) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return pages[low];
}

// `main` scales from its top-left corner; widening it by 1 / ex keeps the
// scaled pages as wide as the window. The page at the middle of the window
// stays where it was, so that zooming deep into a book keeps the reader's place.
formexp.expandto.onchange = function () {
  if (!eleMain) {
    return;
  }
  var ex = formexp.expandto.value / 100;
  var shown = pageInView();
  var before = shown && shown.getBoundingClientRect();
  eleMain.style.margin = '0';
  eleMain.style.width = (1 / ex * 100) + '%';
  eleMain.style.lineHeight = (1 / ex * 100) + '%';
  eleMain.style.height = '100%';
  eleMain.style.transform = 'scale(' + ex + ')';
  if (shown && ex > 0) {
    var after = shown.getBoundingClientRect();
    window.scrollBy(after.left - before.left, after.top - before.top);
  }
};
formexp.expandto.onmousemove = function () {
  if (!eleTip) {
    return;
  }
  eleTip.innerHTML = formexp.expandto.value + '%';
};
formexp.expandto.onmouseover = function () {
  if (!eleTip) {
    return;
  }
  eleTip.style.opacity = '0.7';
};
formexp.expandto.onmouseout = function () {
  if (!eleTip) {
    return;
  }
  eleTip.style.opacity = '0';
};
document.getElementById('exprst').onclick = function () {
  formexp.expandto.value = 100;
  formexp.expandto.onchange();
};

formjmp.jumpto.onclick = function () {
  formjmp.jumpto.select();
};
formjmp.jumpto.onchange = function () {
  pagejump(formjmp.jumpto.value);
};
// Up and Down turn by `step` pages, Left goes forward and Right back by one;
// the box's own stepping does not happen. An empty box gives the bound.
formjmp.jumpto.onkeydown = function (event) {
  var box = formjmp.jumpto;
  var min = parseInt(box.min, 10);
  var max = parseInt(box.max, 10);
  var value = parseInt(box.value, 10);
  var next;
  switch (event.keyCode) {
    case 38: next = value - step > min ? value - step : min; break;
    case 40: next = value + step < max ? value + step : max; break;
    case 37: next = value + 1 < max ? value + 1 : max; break;
    case 39: next = value - 1 > min ? value - 1 : min; break;
    default: return true;
  }
  box.value = next;
  pagejump(next);
  return false;
};

window.addEventListener('load', function () {
  makeLaterSections();
  headerHeight = eleHeader.offsetHeight;
  footerHeight = eleFooter.offsetHeight;
  eleAdjust.style.marginTop = headerHeight + 'px';
  eleAdjust.style.marginBottom = footerHeight + 'px';
  // The height the scaled pages take on the screen, plus the footer.
  eleBody.style.height = (eleAdjust.offsetHeight / @expansion@ + footerHeight) + 'px';
  resizeh1();
  var agent = window.navigator.userAgent.toLowerCase();
  if (agent.indexOf('msie') >= 0 || agent.indexOf('trident') >= 0 || agent.indexOf('edge') >= 0) {
    if (!window.confirm('ブラウザはGoogle Chrome、またはSafariをご利用ください。')) {
      window.location.href = '@downloadpage@';
    }
  }
  @warningalert@
});
window.addEventListener('resize', resizeh1);
