/*
 * Tests for the HTML preview built around the engine's page buffer: its head, header line,
 * controls, style sheet and page script. build() fills a fixed PreviewContent around a one-page
 * buffer and hands in no page places, which makes it a short book. BookPages builds a buffer and a
 * matching place list the way the engine lays pages side by side. The later-page tests use it to
 * check that from page 16 on, sections move into a compressed payload described by a table in the
 * script, or stay as emptied sections when the table cannot describe them.
 */
#include "typesetter/preview.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "typesetter/bytetext.h"
#include "typesetter/deflate.h"
#include "typesetter/stylesheet.h"

namespace typesetter {
namespace {

// tm_year counts from 1900 and tm_mon from zero, so tm_mon 4 shows as month 5. The header prints
// the fields without zero padding, as "9:5:7".
std::tm mayThird() {
  std::tm t{};
  t.tm_year = 2018 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return t;
}

// One left page with its rule after it: the whole buffer that build() passes.
const std::string kPages = "<section id=\"page1\" class=\"leftpage\">x</section>\n<hr>\n";

// An empty place list is passed, so no page is moved out of the article. Only the author, index
// and warnings vary between tests.
std::string build(const Layout& layout, std::string_view author, std::span<const IndexEntry> index = {},
                  std::string_view warnings = "") {
  PreviewContent content;
  content.filename = "story.txt";
  content.filepath = "/home/a/story.txt";
  content.doctitle = "作品";
  content.author = author;
  content.docinfo = "812文字／全12頁（42文字 × 17行）";
  content.pageCount = 12;
  content.index = index;
  content.warnings = warnings;
  content.time = mayThird();
  return previewDocument(layout, content, std::string(kPages), {});
}

// Pages as the engine leaves them: the buffer and where each page stands.
struct BookPages {
  std::string pages;
  std::vector<PagePlace> places;

  // Offsets are taken as the text is appended. begin is taken before the opening tag, contentBegin
  // after it, contentEnd after the content, and end after the closing tag and the optional rule.
  // Numbers and classes are used as given, so a test can break the rules on purpose.
  void add(int number, const std::string& classes, std::string_view content, bool rule) {
    PagePlace place{.number = number, .begin = pages.size(), .classes = classes, .rule = rule};
    pages += "<section id=\"page" + std::to_string(number) + "\"" +
             (classes.empty() ? "" : " class=\"" + classes + "\"") + ">";
    place.contentBegin = pages.size();
    pages += content;
    place.contentEnd = pages.size();
    pages += rule ? "</section>\n<hr>\n" : "</section>\n";
    place.end = pages.size();
    places.push_back(place);
  }
  std::string document() const {
    PreviewContent content;
    // The page count is the last place's number, or zero with no places.
    content.pageCount = places.empty() ? 0 : places.back().number;
    return previewDocument(Layout(), content, pages, places);
  }
};

bool contains(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

TEST(Preview, TitleAndHeaderLine) {
  // The author is followed by two spaces before the time, and with no author only one space
  // remains. With donotusepathflag 0, the title names the file and the path follows the author in
  // brackets.
  const struct {
    const char* name;
    Settings settings;
    std::string_view author;
    std::string_view title, header;
  } cases[] = {
      {"path hidden, author", Settings{}, "作者", "<title>作品</title>", "<h1>作品</h1>作者  (2018/5/3 9:5:7)</div>"},
      {"path hidden, no author", Settings{}, "", "<title>作品</title>", "<h1>作品</h1> (2018/5/3 9:5:7)</div>"},
      {"path shown", Settings{.donotusepathflag = 0}, "作者", "<title>Preview : story.txt</title>",
       "<h1>作品</h1>作者 [/home/a/story.txt]  (2018/5/3 9:5:7)</div>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = build(Layout(c.settings), c.author);
    EXPECT_TRUE(contains(doc, c.title));
    EXPECT_TRUE(contains(doc, c.header));
  }
}

TEST(Preview, SkeletonHoldsThePagesUnchangedAndTheControls) {
  const std::string doc = build(Layout(), "");
  // The document must start with exactly this head opening.
  EXPECT_EQ(doc.rfind("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n", 0), 0u);
  // The page buffer sits inside the article byte for byte.
  EXPECT_TRUE(contains(doc, "<article>\n" + kPages + "</article>"));
  EXPECT_TRUE(contains(doc, "<div id=\"footcont\">812文字／全12頁（42文字 × 17行）</div>"));
  // The page-number input's maximum is the page count, 12.
  EXPECT_TRUE(contains(doc, "<input type=\"number\" id=\"jumpto\" name=\"jumpto\" value=\"1\" min=\"1\" max=\"12\">"));
  EXPECT_TRUE(contains(doc, "<span id=\"exprst\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;▶︎</span>"));
  EXPECT_FALSE(contains(doc, "<select"));  // no heading, no index list
  // Head: style sheet and title, no script; the page script ends the body.
  const size_t style = doc.find("<style"), title = doc.find("<title>");
  EXPECT_LT(style, title);
  EXPECT_LT(title, doc.find("</head>"));
  EXPECT_GT(doc.find("<script"), doc.find("</head>"));
  EXPECT_LT(doc.find("</footer>"), doc.find("var step = "));
  // A short book is mark-up all through: no payload.
  EXPECT_TRUE(contains(doc, "var laterFrom = -1;"));
  EXPECT_FALSE(contains(doc, "id=\"laterpages\""));
}

// A long book: the first sixteen sections as they are, every later one in the
// page script's table, and what they held in the payload after the script.
TEST(Preview, LaterPagesGoIntoThePayload) {
  // Page 0 and pages 1 to 20 make 21 sections, so places[16] is page 16 and "shown" is everything
  // before it. "contents" is the content of pages 16 to 20, joined with "</>". The escaped
  // "&lt;br&gt;" has to survive the round trip.
  BookPages book;
  book.add(0, "rightpage", "<p>題</p>", false);
  std::string contents;
  for (int n = 1; n <= 20; ++n) {
    const std::string content = "\n<div class=\"secbody\">\n<p data-dscr=\"1行目 / 3文字\">第" + std::to_string(n) +
                                "頁&lt;br&gt;</p>\n</div>\n";
    book.add(n, n % 2 ? "leftpage" : "rightpage", content, n % 2);
    if (n >= 16) contents += (n == 16 ? "" : "</>") + content;
  }
  const std::string shown = book.pages.substr(0, book.places[16].begin);
  const std::string doc = book.document();
  EXPECT_TRUE(contains(doc, "<article>\n" + shown + "</article>"));
  EXPECT_TRUE(contains(doc, "var laterFrom = 16;"));
  // The table holds the first moved page, the kinds as class and rule pairs, and one letter per
  // page naming its kind. Page 16 is a right page with no rule, kind A, and page 17 is a left page
  // with a rule, kind B, so pages 16 to 20 read "ABABA".
  EXPECT_TRUE(contains(doc, "var laterTable = [16, [['rightpage', 0], ['leftpage', 1]], 'ABABA'];"));
  const std::string compressed = zlibCompress(contents);
  // data-length is the size before compression and data-bytes the size after. The payload must
  // come after the script's laterFrom and end right at "</body>".
  const std::string payload = "<script type=\"text/plain\" id=\"laterpages\" data-length=\"" +
                              std::to_string(contents.size()) + "\" data-bytes=\"" +
                              std::to_string(compressed.size()) + "\">" + bytesAsText(compressed) + "</script>\n";
  EXPECT_GT(doc.find(payload), doc.find("var laterFrom"));
  EXPECT_EQ(doc.find(payload) + payload.size(), doc.find("</body>"));
}

// The table holds later pages one page number after the other, side by side
// in the buffer, in at most 26 kinds (classes and rule); other later pages all
// stay in the article as empty sections, with what stands between them.
TEST(Preview, LaterSectionsTheTableCannotHoldStayMarkUp) {
  const struct {
    const char* name;
    int pages;
    std::string (*classes)(int n);
    int numberOf18;
    std::string_view between17And18;
    std::string table;  // "null": they stay mark-up
  } cases[] = {
      {"single pages, no class", 20, [](int) { return std::string(); }, 18, "", "[16, [['', 0]], 'AAAA']"},
      {"a page number left out", 20, [](int) { return std::string("p"); }, 99, "", "null"},
      {"something between two pages", 20, [](int) { return std::string("p"); }, 18, "<!-- x -->\n", "null"},
      {"more kinds than letters", 50, [](int n) { return "k" + std::to_string(n); }, 18, "", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookPages book;
    std::string emptied;
    for (int n = 0; n < c.pages; ++n) {
      if (n == 18) book.pages += c.between17And18;
      const int number = n == 18 ? c.numberOf18 : n;
      book.add(number, c.classes(n), "<p>" + std::to_string(n) + "</p>", false);
      // The expected article tail: each page from 16 on becomes an empty section with its class
      // attribute, and any text between pages 17 and 18 is kept in place.
      if (n >= 16)
        emptied += std::string(n == 18 ? c.between17And18 : "") + "<section id=\"page" + std::to_string(number) +
                   "\" class=\"" + c.classes(n) + "\"></section>\n";
    }
    const std::string doc = book.document();
    EXPECT_TRUE(contains(doc, "var laterTable = " + c.table + ";"));
    // The emptied form must appear exactly when the table is null.
    EXPECT_EQ(contains(doc, emptied + "</article>"), c.table == "null");
    EXPECT_TRUE(contains(doc, "id=\"laterpages\""));
  }
}

TEST(Preview, IndexListOnlyInPublishMode) {
  // Each entry becomes an option whose value is its page. The text keeps its leading spaces and is
  // escaped, and the list stands just before the page-number input.
  const std::vector<IndexEntry> index = {{" 第一章", 1}, {" - 一 <a&b>", 4}};
  const std::string doc = build(Layout(), "", index);
  EXPECT_TRUE(contains(doc,
                       "<select id=\"index\" name=\"index\" onChange=\"pagejump(this.value);\">\n"
                       "<option value=\"1\"> 第一章</option>\n"
                       "<option value=\"4\"> - 一 &lt;a&amp;b&gt;</option>\n"
                       "</select>\n"
                       "<input type=\"number\""));
  // Outside publish mode no index list is written, even with entries.
  EXPECT_FALSE(contains(build(Layout(Settings{.publishmode = 0}), "", index), "<select"));
}

TEST(Preview, DisplayTextsAreEscaped) {
  // Every display text is HTML-escaped, the double quote included. Without the path flag, the
  // title shows the document title instead of the file name.
  PreviewContent content;
  content.doctitle = "A<b>&\"c";
  content.author = "<i>";
  content.filename = "<f>.txt";
  content.filepath = "/x/<f>.txt";
  content.docinfo = "<d>";
  const std::string doc = previewDocument(Layout(Settings{.donotusepathflag = 0}), content, "", {});
  EXPECT_TRUE(contains(doc, "<title>Preview : &lt;f&gt;.txt</title>"));
  EXPECT_TRUE(contains(doc, "<h1>A&lt;b&gt;&amp;&quot;c</h1>&lt;i&gt; [/x/&lt;f&gt;.txt]  ("));
  EXPECT_TRUE(contains(doc, "<div id=\"footcont\">&lt;d&gt;</div>"));
  EXPECT_TRUE(contains(previewDocument(Layout(), content, "", {}), "<title>A&lt;b&gt;&amp;&quot;c</title>"));
}

// Sizes are written at the expansion's scale and undone by a scale or zoom of one over it. The
// default page of 210mm by 296mm at zoom 0.5 prints as 105mm by 148mm. Expansion 4 doubles the
// defaults: width 400%, scale 0.25, and the 5.5mm font grows to 11mm.
TEST(Preview, StyleSheetValues) {
  const struct {
    const char* name;
    Settings settings;
    std::vector<std::string_view> pieces;
  } cases[] = {
      {"defaults",
       Settings{},
       {"main #expadjust { overflow: hidden; width: 200%; min-width: 456.8mm; height: 200%; line-height: 200%; "
        "transform: scale3d(0.5, 0.5, 1);",
        "article { width: 456.8mm; left: 0; right: 0; margin: auto; font-size: 5.5mm; font-family: 'Noto Serif CJK JP', "
        "'Noto Serif JP', 'IPAexMincho', 'IPAMincho', 'YuMincho', 'Yu Mincho', serif; "
        "text-spacing-trim: space-all; }",
        "width: 210mm; height: 296mm; margin: 8mm; padding: 8mm 8mm; overflow: hidden; content-visibility: auto; "
        "contain-intrinsic-size: 210mm 296mm; }",
        "margin: 24.5mm 3.5mm; padding: 0; width: 187mm; height: 231mm;",
        "margin: 0 0 27.5mm 0;",
        "padding: 0 8mm; font-size: 4.125mm; text-align: center; width: 187mm;",
        "border-bottom: dotted 1px white;",
        "line-height: 11mm; }",
        "rt { position: absolute; margin: 0; padding: 0; font-size: 2.75mm; line-height: 2.75mm; top: 50%; "
        "left: calc(50% + 2.75mm); transform: translateY(-50%); }",
        "ruby.ob rt { top: calc(50% - 1.375mm); }",
        ".latin, .tcy { font-feature-settings: \"hwid\"; }",
        ".sqs { margin-inline-start: -0.5em; }",
        "p.h6 { font-size: 0.9em; }",
        "p.h3 { font-size: 1.5em; font-weight: bold; }",
        "article { width: auto; margin: 0; padding: 0; zoom: 0.5; }",
        "section { float: none; display: block; margin: 0; box-shadow: none; border: none; break-inside: avoid; "
        "break-after: page; content-visibility: visible; }",
        "@page { size: 105mm 148mm; margin: 0; }"}},
      {"single pages", Settings{.spreadmode = 0}, {"min-width: 230.4mm;", "article { width: 230.4mm;"}},
      {"no colours",
       Settings{.colormode = 0},
       {"body { position: static; background-color: transparent; }",
        "color: unset; background-color: transparent; border: none; box-shadow: 0 .5mm 2mm rgba(0,0,0,.3);"}},
      {"expansion 4", Settings{.expansion = 4}, {"width: 400%;", "scale3d(0.25, 0.25, 1)", "font-size: 11mm;", "zoom: 0.25;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sheet = styleSheet(Layout(c.settings));
    for (std::string_view piece : c.pieces) EXPECT_TRUE(contains(sheet, piece)) << piece;
  }
}

TEST(Preview, PageScriptValues) {
  // step is the number of pages one turn moves: 2 for spreads and 1 for single pages. The regular
  // expression catches any "@name@" placeholder left in the script. With no warnings, no alert is
  // written.
  const std::string spread = pageScript(Layout(), "");
  EXPECT_TRUE(contains(spread, "var step = 2;"));
  EXPECT_TRUE(contains(spread, "mmtopx(4)"));
  EXPECT_TRUE(contains(spread, "offsetHeight / 2 + footerHeight"));
  EXPECT_TRUE(contains(spread, "eleHeadtgl.style.color = show ? 'white' : '#001133';"));
  EXPECT_TRUE(contains(spread, "window.location.href = 'https://"));
  EXPECT_FALSE(contains(spread, "alert("));
  EXPECT_FALSE(std::regex_search(spread, std::regex("@[a-z0-9]+@"))) << "a value was not filled in";
  EXPECT_TRUE(contains(pageScript(Layout(Settings{.spreadmode = 0}), ""), "var step = 1;"));

  // Warning lines reach the alert as one string literal, with the newline written as "\n".
  const std::string warned = pageScript(Layout(), "[Warning!] 幅\n[Warning!] 高さ");
  EXPECT_TRUE(contains(warned, "window.alert(\"[Warning!] 幅\\n[Warning!] 高さ\");"));
  // Inside the literal, a quote becomes \", the "<" of "</script" becomes \x3C so the text cannot
  // close the script element, and a backslash is doubled.
  EXPECT_TRUE(contains(pageScript(Layout(), "a\"</script>\\"), "\"a\\\"\\x3C/script>\\\\\""));
}

}  // namespace
}  // namespace typesetter
