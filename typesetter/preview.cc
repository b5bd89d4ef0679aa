#include "typesetter/preview.h"

#include <map>
#include <utility>
#include <vector>

#include "typesetter/bytetext.h"
#include "typesetter/deflate.h"
#include "typesetter/displaytext.h"
#include "typesetter/stylesheet.h"
#include "typesetter/viewer_js.h"

namespace typesetter {
namespace {

// Where an old browser's user is sent when they decline to stay.
constexpr std::string_view kDownloadPage = "https://www.google.com/chrome/";

// Text for a JavaScript string literal in either quote; "<" is escaped so that
// no text can close the script element.
std::string escapeJs(std::string_view text) {
  static constexpr Escape kJs[] = {{'\\', "\\\\"}, {'"', "\\\""}, {'\'', "\\'"},
                                   {'\n', "\\n"},   {'\r', "\\r"},   {'<', "\\x3C"}};
  return escapeChars(text, kJs);
}

// Replaces each @name@ of `text` whose name is in `values`.
std::string fillIn(std::string_view text, const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  out.reserve(text.size() + 256);
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find('@', i);
    if (at == std::string_view::npos) break;
    const size_t close = text.find('@', at + 1);
    const auto value = close == std::string_view::npos ? values.end()
                                                        : values.find(text.substr(at + 1, close - at - 1));
    if (value == values.end()) {
      out.append(text, i, at + 1 - i);
      i = at + 1;
      continue;
    }
    out.append(text, i, at - i);
    out += value->second;
    i = close + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// The pages a reader sees first stay mark-up: eight spreads, more than a
// large window shows at half size. Every later page reaches the browser as a
// line of a table from which the page script makes its empty section of full
// size, and its content in one compressed payload that the page script builds
// from: the parser then reads a long novel in about the time of a short story,
// and the script comes right after the first spreads.
constexpr size_t kShownSections = 16;

// Between two pages' contents in the payload; the mark-up never holds it,
// since every "<" of a text is escaped.
constexpr std::string_view kPageSeparator = "</>";

// The later sections, as the page script makes them: page numbers one up from
// `first`; for each, an index into `kinds`: a section's class attribute, and
// whether the spread's rule follows the line feed after its closing tag.
struct SectionTable {
  int first = -1;  // -1: the sections stay mark-up
  std::vector<std::pair<std::string, bool>> kinds;
  std::vector<size_t> pages;
};

struct LaterPages {
  int from = -1;        // index of the first section whose content is in the payload; -1: none
  std::string content;  // the contents of that section and those after it, separated
  SectionTable table;
};

// The empty later sections of `skeleton` (each `<section id="pageN"
// class="...">`, its closing tag, a line feed and perhaps a rule, one page
// number after the other, nothing else) as a table; when they are not so, a
// table that keeps them as mark-up.
SectionTable tableOf(std::string_view skeleton) {
  SectionTable table;
  constexpr std::string_view kOpen = "<section id=\"page", kClose = "></section>\n", kRule = "<hr>\n";
  int expected = -1;
  size_t at = 0;
  while (at < skeleton.size()) {
    if (skeleton.substr(at, kOpen.size()) != kOpen) return {};
    at += kOpen.size();
    const size_t digits = skeleton.find('"', at);
    if (digits == std::string_view::npos || digits == at || digits - at > 9) return {};
    int number = 0;
    for (size_t k = at; k < digits; ++k) {
      if (skeleton[k] < '0' || skeleton[k] > '9') return {};
      number = number * 10 + (skeleton[k] - '0');
    }
    if (expected >= 0 && number != expected) return {};
    if (expected < 0) table.first = number;
    expected = number + 1;
    std::string classes;
    at = digits + 1;
    if (skeleton.substr(at, 8) == " class=\"") {
      const size_t end = skeleton.find('"', at + 8);
      if (end == std::string_view::npos) return {};
      classes = skeleton.substr(at + 8, end - at - 8);
      at = end + 1;
    }
    if (skeleton.substr(at, kClose.size()) != kClose) return {};
    at += kClose.size();
    const bool rule = skeleton.substr(at, kRule.size()) == kRule;
    if (rule) at += kRule.size();
    size_t kind = 0;
    while (kind < table.kinds.size() && table.kinds[kind] != std::pair{classes, rule}) ++kind;
    if (kind == table.kinds.size()) table.kinds.emplace_back(classes, rule);
    table.pages.push_back(kind);
  }
  return table;
}

// The table as a JavaScript value: null, or [first, [[classes, rule (0 or 1)],
// ...], 'one letter per section: its kind'].
std::string tableScript(const SectionTable& table) {
  if (table.first < 0) return "null";
  std::string out = "[" + std::to_string(table.first) + ", [";
  for (size_t k = 0; k < table.kinds.size(); ++k) {
    if (k > 0) out += ", ";
    out += "['" + escapeJs(table.kinds[k].first) + "', " + (table.kinds[k].second ? "1" : "0") + "]";
  }
  out += "], '";
  // Far fewer kinds than letters: a page has two sides and a few classes.
  for (const size_t kind : table.pages) out += static_cast<char>('A' + kind);
  return out + "']";
}

// Empties every section of `pages` after the first kShownSections and returns
// what they held. The emptied sections go into the returned table when they
// fit one, and otherwise stay in `pages` with their opening tags, so their
// ids, classes and sizes.
LaterPages takeLaterPages(std::string& pages) {
  LaterPages later;
  std::string shown;
  size_t sections = 0, copied = 0, at = 0, skeletonFrom = 0;
  while ((at = pages.find("<section", at)) != std::string::npos) {
    const size_t open = pages.find('>', at);
    const size_t close = open == std::string::npos ? open : pages.find("</section>", open);
    if (close == std::string::npos) break;
    if (sections++ >= kShownSections) {
      if (later.from < 0) {
        later.from = static_cast<int>(sections - 1);
        later.content.reserve(pages.size() - open);
        skeletonFrom = shown.size() + at - copied;
      } else {
        later.content += kPageSeparator;
      }
      shown.append(pages, copied, open + 1 - copied);
      later.content.append(pages, open + 1, close - open - 1);
      copied = close;
    }
    at = close;
  }
  if (later.from >= 0) {
    shown.append(pages, copied);
    later.table = tableOf(std::string_view(shown).substr(skeletonFrom));
    // Letters from 'A' up stay letters for a few dozen kinds.
    if (later.table.kinds.size() > 26) later.table = {};
    if (later.table.first >= 0) shown.resize(skeletonFrom);
    pages = std::move(shown);
  }
  return later;
}

std::string localTime(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + "/" + std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) +
         " " + std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec);
}

}  // namespace

std::string pageScript(const Layout& layout, std::string_view warnings, int laterFrom, std::string_view laterTable) {
  const Settings& s = layout.settings;
  return fillIn(kViewerScript,
                {
                    {"step", formatNumber(1 + s.spreadmode)},
                    {"pagemargin", formatNumber(s.pagemargin)},
                    {"expansion", formatNumber(s.expansion)},
                    {"headcolor0", escapeJs(s.headcolorarray[0])},
                    {"headcolor1", escapeJs(s.headcolorarray[1])},
                    {"downloadpage", std::string(kDownloadPage)},
                    {"laterfrom", std::to_string(laterFrom)},
                    {"latertable", std::string(laterTable)},
                    {"pageseparator", std::string(kPageSeparator)},
                    {"warningalert", warnings.empty() ? "" : "window.alert(\"" + escapeJs(warnings) + "\");"},
                });
}

std::string previewDocument(const Layout& layout, const PreviewContent& in, std::string pages) {
  const Settings& s = layout.settings;
  const std::string htmltitle =
      s.donotusepathflag ? escapeHtml(in.doctitle) : "Preview : " + escapeHtml(in.filename);
  std::string subinfo;
  if (!in.author.empty()) subinfo += escapeHtml(in.author) + " ";
  if (!s.donotusepathflag) subinfo += "[" + escapeHtml(in.filepath) + "] ";
  subinfo += " (" + localTime(in.time) + ")";

  std::string index;
  if (s.publishmode && !in.index.empty()) {
    index = "<select id=\"index\" name=\"index\" onChange=\"pagejump(this.value);\">\n";
    for (const IndexEntry& entry : in.index)
      index += "<option value=\"" + std::to_string(entry.page) + "\">" + escapeHtml(entry.title) + "</option>\n";
    index += "</select>\n";
  }

  // The bars and the page script come before the pages, so that the keys and
  // the jump box work while the pages are parsed (the bars are fixed in place,
  // each on a layer of its own); the tooltip, placed where the pointer is,
  // stays after them.
  std::string head;
  head.reserve(16 * 1024);
  head += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n";
  head += "<style type=\"text/css\">\n" + styleSheet(layout) + std::string(in.moreStyle) + "</style>\n";
  head += "<title>" + htmltitle + "</title>\n";
  head += "</head>\n<body>\n";
  head += "<header>\n<div id=\"headcont\"><h1>" + escapeHtml(in.doctitle) + "</h1>" + subinfo + "</div>\n";
  head += "<div id=\"headctrl\" onClick=\"headtoggle()\">\u00D7</div>\n</header>\n";
  head +=
      "<form id=\"expander\" name=\"expander\" onSubmit=\"return false;\">\n"
      "<span id=\"expmax\">200%</span>\n"
      "<input type=\"range\" id=\"expandto\" name=\"expandto\" value=\"100\" min=\"0\" max=\"200\">\n"
      "<span id=\"exprst\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\u25B6\uFE0E</span>\n"
      "<span id=\"expmin\">0%</span>\n"
      "</form>\n";
  head += "<footer>\n<div id=\"footcont\">" + escapeHtml(in.docinfo) + "</div>\n";
  head += "<form id=\"jumper\" name=\"jumper\" onSubmit=\"return false;\">\n" + index;
  head += "<input type=\"number\" id=\"jumpto\" name=\"jumpto\" value=\"1\" min=\"1\" max=\"" +
          std::to_string(in.pageCount) + "\">\n</form>\n</footer>\n";
  // The document is built in the pages' own buffer (the engine's has room to
  // spare): the head goes in front of the pages, the rest after them.
  const LaterPages later = takeLaterPages(pages);
  head += "<script type=\"text/javascript\">\n" + pageScript(layout, in.warnings, later.from, tableScript(later.table)) +
          "</script>\n";
  head += "<main>\n<div id=\"expadjust\">\n<article>\n";
  std::string doc = std::move(pages);
  doc.insert(0, head);
  doc += "</article>\n</div>\n</main>\n";
  doc += "<div id=\"tooltip\">&nbsp;</div>\n";
  doc += "<script type=\"text/javascript\">pagesParsed();</script>\n";
  if (later.from >= 0) {
    const std::string compressed = zlibCompress(later.content);
    doc += "<script type=\"text/plain\" id=\"laterpages\" data-length=\"" + std::to_string(later.content.size()) +
           "\" data-bytes=\"" + std::to_string(compressed.size()) + "\">" + bytesAsText(compressed) + "</script>\n";
  }
  doc += "</body>\n</html>\n";
  return doc;
}

}  // namespace typesetter
