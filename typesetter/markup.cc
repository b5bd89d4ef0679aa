#include "typesetter/markup.h"

#include "typesetter/measure.h"

namespace typesetter {

std::string setTmplinefrom(int from, int to) {
  if (from == to) return std::to_string(to) + "行目";
  return std::to_string(from) + "〜" + std::to_string(to) + "行目(計" +
         std::to_string(to - from + 1) + "行)";
}

bool isLeftPage(const Settings& s, int page) {
  const bool odd = page % 2 != 0;
  return s.startpageisleft ? odd : !odd;
}

std::string setClassforspread(const Settings& s, int page, std::string_view ownclass) {
  if (!s.spreadmode) return {};
  std::string value = isLeftPage(s, page) ? "leftpage" : "rightpage";
  if (!ownclass.empty()) {
    value += ' ';
    value += ownclass;
  }
  return " class=\"" + value + "\"";
}

std::string setHashiratext(const Context& x, int page) {
  if (!x.settings.spreadmode) return {};
  if (page % 2 != 0) return x.doctitleMarkup + "&nbsp;";
  return "&nbsp;" + x.sectitleMarkup;
}

std::string setHrforspread(const Settings& s, int page) {
  if (s.spreadmode && page != 0 && isLeftPage(s, page)) return "<hr>\n";
  return {};
}

int previousPage(const Settings& s, int page) {
  const int odd = page % 2 != 0 ? 1 : 0;
  if (!s.spreadmode) return page - 1;
  return s.startpageisleft ? page - 1 - odd : page - 1 - (1 - odd);
}

int nextPage(const Settings& s, int page) {
  const int odd = page % 2 != 0 ? 1 : 0;
  if (!s.spreadmode) return page + 1;
  return s.startpageisleft ? page + 1 + (1 - odd) : page + 1 + odd;
}

std::string setParagraph(Context& x) {
  checkCharsub(x);
  std::string p;
  p.reserve(x.tmptext.size() + 160);
  p += "<p";
  p += x.pclasscode;
  p += " data-dscr=\"";
  p += setTmplinefrom(x.tmplinefrom, x.linecnt);
  p += " / ";
  p += std::to_string(x.charcnt);
  p += "文字\" onmouseover=\"pon(this);\" onmouseout=\"poff(this);\">";
  p += x.tmptext;
  p += x.settings.endofpara;
  p += "</p>\n";
  return p;
}

namespace {

// What closing a column empties and resets; closing a page does the same and
// more. `content` may be one of these buffers: the mark-up is built first.
void resetColumn(Context& x) {
  x.tmptext.clear();
  x.tmptext2.clear();
  x.tmpcnt = 0;
  x.charcnt = 0;
  x.linecnt = 0;
  x.tmplinefrom = 1;
}

}  // namespace

std::string setColumn(Context& x, int number, const std::string& content,
                      std::string_view option) {
  std::string div = "<div class=\"column columnof" + std::to_string(number);
  if (option == "h2") div += " fullheight";
  div += "\">\n";
  div += content;
  div += "</div>\n";
  resetColumn(x);
  return div;
}

std::string setSection(Context& x, int page, const std::string& content,
                       std::string_view option) {
  const Settings& s = x.settings;
  std::string_view ownclass;
  if (option == "h2") ownclass = "tobirapage";
  if (option == "blank") ownclass = "blankpage";
  const std::string num = std::to_string(page);
  std::string out;
  out.reserve(content.size() + 400);
  out += "<section id=\"page" + num + "\"" + setClassforspread(s, page, ownclass) + ">\n";
  out += "<div class=\"sechead\" onClick=\"pagejump(" + std::to_string(previousPage(s, page)) +
         ")\">" + setHashiratext(x, page) + "</div>\n";
  out += "<div class=\"secbody\">\n";
  out += content;
  out += "</div>\n";
  out += "<div class=\"secfoot\" onClick=\"pagejump(" + std::to_string(nextPage(s, page)) +
         ")\">" + num + "</div>\n";
  out += "</section>\n";
  out += setHrforspread(s, page);
  resetColumn(x);
  x.tmptext3.clear();
  x.columncnt = 0;
  return out;
}

void closeFragment(Context& x) {
  x.tmptext2 += setParagraph(x);
  x.numofchars += x.charcnt;
}

void pageBreak(Context& x) {
  ++x.columncnt;
  ++x.pagecnt;
  x.tmptext3 += setColumn(x, x.columncnt, x.tmptext2);
  x.tmptext4 += setSection(x, x.pagecnt, x.tmptext3);
}

void columnOrPageBreak(Context& x) {
  if (x.columncnt + 1 < x.settings.column) {
    ++x.columncnt;
    x.tmptext3 += setColumn(x, x.columncnt, x.tmptext2);
  } else {
    pageBreak(x);
  }
}

}  // namespace typesetter
