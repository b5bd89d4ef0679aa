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
// letter of a table from which the page script makes its empty section of
// full size, and its content in one compressed payload that the page script
// builds from: the parser then reads a long novel in about the time of a short
// story.
constexpr size_t kShownSections = 16;

// Between two pages' contents in the payload; the mark-up never holds it,
// since every "<" of a text is escaped.
constexpr std::string_view kPageSeparator = "</>";

// The later sections, as the page script makes them: page numbers one up from
// `first`; for each, an index into `kinds`: a section's classes, and whether
// the spread's rule follows the line feed after its closing tag.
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

// The table of pages at `places`, or one that keeps them as mark-up when they
// are not one page number after the other, side by side in the buffer.
SectionTable tableOf(std::span<const PagePlace> places) {
  SectionTable table;
  for (size_t k = 0; k < places.size(); ++k) {
    const PagePlace& place = places[k];
    if (k > 0 && (place.number != places[k - 1].number + 1 || place.begin != places[k - 1].end)) return {};
    const std::pair<std::string, bool> kindOfPlace{place.classes, place.rule};
    size_t kind = 0;
    while (kind < table.kinds.size() && table.kinds[kind] != kindOfPlace) ++kind;
    if (kind == table.kinds.size()) table.kinds.push_back(kindOfPlace);
    table.pages.push_back(kind);
  }
  // Letters from 'A' up stay letters for a few dozen kinds.
  if (places.empty() || table.kinds.size() > 26) return {};
  table.first = places.front().number;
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

// Takes the contents of the sections after the first kShownSections out of
// `pages` and returns them. The emptied sections leave `pages` for the
// returned table, or, when no table holds them, stay there empty with their
// ids and classes.
LaterPages takeLaterPages(std::string& pages, std::span<const PagePlace> places) {
  LaterPages later;
  if (places.size() <= kShownSections) return later;
  const std::span<const PagePlace> emptied = places.subspan(kShownSections);
  later.from = static_cast<int>(kShownSections);
  size_t contentSize = 0;
  for (const PagePlace& place : emptied) contentSize += place.contentEnd - place.contentBegin + kPageSeparator.size();
  later.content.reserve(contentSize);
  for (const PagePlace& place : emptied) {
    if (&place != &emptied.front()) later.content += kPageSeparator;
    later.content.append(pages, place.contentBegin, place.contentEnd - place.contentBegin);
  }
  later.table = tableOf(emptied);
  // What stays of the sections from the first emptied one on.
  std::string kept;
  size_t copied = emptied.front().begin;
  if (later.table.first < 0) {
    for (const PagePlace& place : emptied) {
      kept.append(pages, copied, place.contentBegin - copied);
      copied = place.contentEnd;
    }
  } else {
    copied = emptied.back().end;
  }
  kept.append(pages, copied);
  pages.resize(emptied.front().begin);
  pages += kept;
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

std::string previewDocument(const Layout& layout, const PreviewContent& in, std::string pages,
                            std::span<const PagePlace> places) {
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
  const LaterPages later = takeLaterPages(pages, places);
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
