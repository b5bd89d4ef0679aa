// Document structure and pagination.
#include "typesetter/engine.h"

#include <string_view>

#include "typesetter/charclass.h"
#include "typesetter/context.h"
#include "typesetter/displaytext.h"
#include "typesetter/filetitle.h"
#include "typesetter/heading.h"
#include "typesetter/linefill.h"
#include "typesetter/markup.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

using View = std::u32string_view;
constexpr size_t npos = View::npos;

// The lines of the text, cut at every line feed.
std::vector<View> splitLines(View text) {
  std::vector<View> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(U'\n', start);
    if (end == npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool allBlanks(View line) {
  for (char32_t c : line)
    if (!isBlank(c)) return false;
  return true;
}

// Lines that begin with `marks` followed by a character other than "#" (the
// line feed that ends the line counts as such a character when another line
// follows).
bool beginsWithMarks(const std::vector<View>& lines, size_t i, size_t marks) {
  const View line = lines[i];
  if (line.size() < marks) return false;
  for (size_t k = 0; k < marks; ++k)
    if (line[k] != U'#') return false;
  if (line.size() > marks) return line[marks] != U'#';
  return i + 1 < lines.size();
}

// The title line: optional blanks, optional line feeds, "#", optional blanks,
// a character other than "#" (nor a line feed), up to a line feed that must
// follow. Sets `*title` to the title text; false when the text has none.
bool findTitleLine(View text, View* title) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  while (i < text.size() && text[i] == U'\n') ++i;
  if (i >= text.size() || text[i] != U'#') return false;
  ++i;
  const size_t blanksFrom = i;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i >= text.size() || text[i] == U'#' || text[i] == U'\n') {
    // As a pattern would: the last blank, if any, is the character.
    if (i == blanksFrom) return false;
    --i;
  }
  const size_t end = text.find(U'\n', i);
  if (end == npos) return false;
  *title = text.substr(i, end - i);
  return true;
}

// The text begins with a chapter heading: lines that are empty, blanks only
// or title lines, then a line "##" + a character other than "#", and a line
// feed after that character.
bool beginsWithChapter(const std::vector<View>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const View line = lines[i];
    const bool lineFeedAfter = i + 1 < lines.size();
    if (line.size() >= 2 && line[0] == U'#' && line[1] == U'#') {
      if (line.size() > 2) return line[2] != U'#' && lineFeedAfter;
      // "##" alone: its line feed is the character; another must follow.
      return i + 2 < lines.size();
    }
    if (!lineFeedAfter) return false;
    if (allBlanks(line)) continue;
    if (line[0] == U'#' && (line.size() == 1 || line[1] != U'#')) continue;
    return false;
  }
  return false;
}

// The title for the title page: escaped, every run of blanks a "<br>".
std::string titleForTitlePage(const std::string& doctitle) {
  const std::u32string title = decodeUtf8(doctitle);
  std::u32string out;
  bool inBlanks = false;
  std::string markup;
  for (char32_t c : title) {
    if (isBlank(c)) {
      if (!inBlanks) markup += escapeHtml(toUtf8(out)) + "<br>";
      out.clear();
      inBlanks = true;
      continue;
    }
    inBlanks = false;
    out += c;
  }
  markup += escapeHtml(toUtf8(out));
  return markup;
}

// Closes the page being filled, if it holds anything.
void closePage(Context& x) {
  if (!x.tmptext2.empty()) {
    pageBreak(x);
  } else if (!x.tmptext3.empty()) {
    ++x.pagecnt;
    x.tmptext4 += setSection(x, x.pagecnt, x.tmptext3);
  }
}

const char* const kIndexPrefix[] = {"", "", "", " -", " - -", " - - -", " - - - -"};

}  // namespace

EngineResult typesetDocument(const Layout& layout, std::u32string_view text,
                             std::string doctitle, std::string author) {
  const Settings& s = layout.settings;
  const bool publish = s.publishmode != 0;
  EngineResult result;
  const std::vector<View> allLines = splitLines(text);

  // 1. Title count.
  int titleLines = 0;
  bool hasChapter = false, hasSection = false;
  for (size_t i = 0; i < allLines.size(); ++i) {
    if (beginsWithMarks(allLines, i, 1)) ++titleLines;
    if (beginsWithMarks(allLines, i, 2)) hasChapter = true;
    if (beginsWithMarks(allLines, i, 3)) hasSection = true;
  }
  if (publish && titleLines > 1)
    result.warnings += "[Warning!] 作品タイトル（# から始まる行）が複数あります。\n";

  // 2. Running-head class.
  const bool headIsSection = !hasChapter && hasSection;

  // 3. Title line.
  View titleLine;
  if (findTitleLine(text, &titleLine)) {
    View title = titleLine, auth;
    if (splitAuthor(titleLine, AuthorBracket::kFirst, &title, &auth)) author = toUtf8(plainText(auth));
    doctitle = toUtf8(plainText(title));
  }
  result.doctitle = doctitle;
  result.author = author;

  // 4. Paragraph lines: empty lines at the very end are dropped.
  std::vector<View> lines = allLines;
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  // 5. The typesetting state.
  const CharClasses classes(s);
  Context x(layout, classes);
  x.doctitleMarkup = escapeHtml(doctitle);
  // About 4.5 bytes of mark-up per character. The title page is appended
  // below, not assigned: assigning would drop the reserved buffer.
  x.tmptext4.reserve(text.size() * 5 + 4096);

  // 6. Title page.
  if (publish && s.startpageisleft) {
    const std::string title = titleForTitlePage(doctitle);
    const std::string auth = escapeHtml(author);
    if (beginsWithChapter(allLines)) {
      x.tmptext4 += "<section id=\"page0\" class=\"rightpage\"><p>" + title +
                    "<br><span class=\"author\">" + auth + "</span></p></section>";
    } else {
      x.tmptext4 +=
          "<section id=\"page0\" class=\"rightpage\">&nbsp;</section>\n"
          "<section id=\"page1\" class=\"leftpage tobirapage\">\n"
          "<div class=\"sechead\" onClick=\"pagejump(-1)\">&nbsp;</div>\n"
          "<div class=\"secbody\" onClick=\"pagejump(1)\">\n"
          "<div class=\"column columnof1 fullheight\">\n"
          "<p class=\"h1\">" +
          title + "<br><span class=\"author\">" + auth +
          "</span></p>\n"
          "</div>\n"
          "</div>\n"
          "<div class=\"secfoot\" onClick=\"pagejump(2)\">1</div>\n"
          "</section>\n"
          "<hr>\n";
      x.pagecnt = 1;
    }
  }

  // The paragraph loop.
  for (View line : lines) {
    // 1. Skip.
    if (publish && line.empty() && (x.pclass == "h2" || x.numofchars == 0)) continue;
    // 2.
    x.pclass.clear();
    x.pclasscode.clear();
    // 3. Headings.
    View heading;
    const int level = publish ? parseHeading(line, &heading) : 0;
    if (level > 0) {
      line = heading;
      x.pclass = "h" + std::to_string(level);
      if (level == 1) continue;
      const std::u32string plain = plainText(heading);
      result.index.push_back({std::string(kIndexPrefix[level]) + " " + toUtf8(plain),
                              x.pagecnt == 0 ? 1 : x.pagecnt + 2});
      x.pclasscode = " class=\"" + x.pclass + "\"";
      if (x.linecnt > 1) {
        if (level == 2 || level == 3) pageBreak(x);
        if (level == 4) columnOrPageBreak(x);
      }
      if (level == 2) {
        const bool spread = s.spreadmode != 0;
        auto blankDue = [&] { return spread && (x.pagecnt + s.startpageisleft) % 2 == 0; };
        // A page that still holds text (one line in its column, or earlier
        // columns) is closed first: it takes the blank page's place, or it
        // would be lost under the blank page, or crowd the chapter title page.
        if ((blankDue() && !x.tmptext2.empty()) || !x.tmptext3.empty()) closePage(x);
        if (blankDue()) {
          ++x.columncnt;
          ++x.pagecnt;
          x.tmptext4 += setSection(x, x.pagecnt, "&nbsp;<!--blankpage for h2-->", "blank");
        }
        if (!headIsSection) x.sectitleMarkup = escapeHtml(toUtf8(plain));
      }
      if (level == 3 && headIsSection) x.sectitleMarkup = escapeHtml(toUtf8(plain));
    }
    // 4. Start of the paragraph.
    x.tmpcnt = 0;
    x.charcnt = 0;
    x.tmptext.clear();
    ++x.linecnt;
    if (x.linecnt > s.lpp) {
      columnOrPageBreak(x);
      ++x.linecnt;
    }
    x.tmplinefrom = x.linecnt;
    beginParagraphLine(x);
    // 5. The characters.
    setLine(x, line);
    // 6, 7. Close the paragraph and count its characters.
    closeFragment(x);
    // 8. Chapter title page.
    if (publish && x.pclass == "h2") {
      ++x.columncnt;
      ++x.pagecnt;
      x.tmptext3 += setColumn(x, x.columncnt, x.tmptext2, "h2");
      x.tmptext4 += setSection(x, x.pagecnt, x.tmptext3, "h2");
    }
  }

  // End.
  closePage(x);

  result.pages = std::move(x.tmptext4);
  result.pagecnt = x.pagecnt;
  result.charcount = x.numofchars;
  return result;
}

}  // namespace typesetter
