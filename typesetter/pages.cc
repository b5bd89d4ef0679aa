#include "typesetter/pages.h"

namespace typesetter {

std::string lineRangeText(int from, int to) {
  if (from == to) return std::to_string(to) + "行目";
  return std::to_string(from) + "〜" + std::to_string(to) + "行目(計" +
         std::to_string(to - from + 1) + "行)";
}

bool isLeftPage(const Settings& s, int page) {
  const bool odd = page % 2 != 0;
  return s.startpageisleft ? odd : !odd;
}

std::string pageClassAttribute(const Settings& s, int page, std::string_view ownclass) {
  if (!s.spreadmode) return {};
  std::string value = isLeftPage(s, page) ? "leftpage" : "rightpage";
  if (!ownclass.empty()) {
    value += ' ';
    value += ownclass;
  }
  return " class=\"" + value + "\"";
}

std::string runningHead(const Pages& pages, int page) {
  if (!pages.settings.spreadmode) return {};
  if (page % 2 != 0) return pages.titleMarkup + "&nbsp;";
  return "&nbsp;" + pages.sectionTitleMarkup;
}

std::string_view spreadRule(const Settings& s, int page) {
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

std::string paragraphMarkup(const Settings& s, const Fragment& f) {
  std::string p;
  p.reserve(f.content.size() + 160);
  p += "<p";
  p += f.classAttribute;
  p += " data-dscr=\"";
  p += lineRangeText(f.firstLine, f.lastLine);
  p += " / ";
  p += std::to_string(f.chars);
  p += "文字\" onmouseover=\"pon(this);\" onmouseout=\"poff(this);\">";
  p += f.content;
  p += s.endofpara;
  p += "</p>\n";
  return p;
}

std::string columnMarkup(int number, std::string_view content, ColumnKind kind) {
  std::string div = "<div class=\"column columnof" + std::to_string(number);
  if (kind == ColumnKind::kFullHeight) div += " fullheight";
  div += "\">\n";
  div += content;
  div += "</div>\n";
  return div;
}

std::string pageMarkup(const PageFrame& f, std::string_view content) {
  const std::string num = std::to_string(f.number);
  std::string out;
  out.reserve(content.size() + 400);
  out += "<section id=\"page" + num + "\"" + f.classAttribute + ">\n";
  out += "<div class=\"sechead\" onClick=\"pagejump(" + std::to_string(f.previous) + ")\">" + f.head +
         "</div>\n";
  out += "<div class=\"secbody\"";
  out += f.bodyAttributes;
  out += ">\n";
  out += content;
  out += "</div>\n";
  out += "<div class=\"secfoot\" onClick=\"pagejump(" + std::to_string(f.next) + ")\">" + num + "</div>\n";
  out += "</section>\n";
  out += f.rule;
  return out;
}

PageFrame framePage(const Pages& pages, int number, PageKind kind) {
  const Settings& s = pages.settings;
  std::string_view ownclass;
  if (kind == PageKind::kChapterTitle) ownclass = "tobirapage";
  if (kind == PageKind::kBlank) ownclass = "blankpage";
  return {.number = number,
          .classAttribute = pageClassAttribute(s, number, ownclass),
          .head = runningHead(pages, number),
          .previous = previousPage(s, number),
          .next = nextPage(s, number),
          .bodyAttributes = {},
          .rule = spreadRule(s, number)};
}

void addFragment(Pages& pages, std::string_view classAttribute, int firstLine, long long chars,
                 std::string_view content) {
  pages.column += paragraphMarkup(pages.settings, {.classAttribute = classAttribute,
                                                   .firstLine = firstLine,
                                                   .lastLine = pages.columnLines,
                                                   .chars = chars,
                                                   .content = content});
  pages.charCount += chars;
}

void closeColumn(Pages& pages, ColumnKind kind) {
  ++pages.columnCount;
  pages.page += columnMarkup(pages.columnCount, pages.column, kind);
  pages.column.clear();
  pages.columnLines = 0;
}

void closePageWith(Pages& pages, std::string_view content, PageKind kind) {
  ++pages.pageCount;
  pages.document += pageMarkup(framePage(pages, pages.pageCount, kind), content);
  pages.column.clear();
  pages.page.clear();
  pages.columnLines = 0;
  pages.columnCount = 0;
}

void pageBreak(Pages& pages) {
  closeColumn(pages);
  closePageWith(pages, pages.page);
}

void columnOrPageBreak(Pages& pages) {
  if (pages.columnCount + 1 < pages.settings.column)
    closeColumn(pages);
  else
    pageBreak(pages);
}

void closeLastPage(Pages& pages) {
  if (!pages.column.empty())
    pageBreak(pages);
  else if (!pages.page.empty())
    closePageWith(pages, pages.page);
}

}  // namespace typesetter
