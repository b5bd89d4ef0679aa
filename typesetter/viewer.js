// The preview document's page script: page jumps (index list, jump box, arrow
// keys, heads and feet of pages), zoom, hideable bars, the browser check and
// the warning alert. The typesetter fills in the names between at signs when
// it writes the document; it runs at the end of the body, before the load
// event.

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
var eleMain = document.getElementsByTagName('main')[0];
var eleArticle = document.getElementsByTagName('article')[0];
var eleHeader = document.getElementById('headcont');
var eleFooter = document.getElementById('footcont');
var eleExpander = document.getElementById('expander');
var eleAdjust = document.getElementById('expadjust');
var eleHeadtgl = document.getElementById('headctrl');
var eleTip = document.getElementById('tooltip');
var eleHeadh1 = document.getElementsByTagName('h1')[0];
var headerHeight = eleHeader.offsetHeight;
var footerHeight = eleFooter.offsetHeight;
var formexp = document.forms['expander'];
var formjmp = document.forms['jumper'];

// The bars count as hidden only once a toggle has set the opacity to 0.
function barshidden() {
  return eleHeader.style.opacity === '0';
}

function pagejump(n) {
  var page = document.getElementById('page' + n);
  if (!page) {
    return;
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
  eleTip.innerHTML = formexp.expandto.value + '%';
};
formexp.expandto.onmouseover = function () {
  eleTip.style.opacity = '0.7';
};
formexp.expandto.onmouseout = function () {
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
