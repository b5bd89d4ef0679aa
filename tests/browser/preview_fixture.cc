// Writes the preview documents that the browser tests open: `setHtmlcode`
// around small hand-written page buffers in the mark-up the engine writes.
//
//   preview_fixture OUTDIR   writes spread.html, single.html and warnings.html
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "typesetter/charclass.h"
#include "typesetter/context.h"
#include "typesetter/markup.h"
#include "typesetter/preview.h"

namespace {

using typesetter::IndexEntry;
using typesetter::Layout;
using typesetter::Settings;

// Text of one line, one full column line of 42 positions (a ruby group and a
// latin run on some of them).
std::string line(int page, int n) {
  static const char* const lines[] = {
      "雨の降る晩、古い書店の奥で一冊の帳面を見つけた。表紙には何も書かれていないが、",
      "頁を繰ると細かな字がびっしりと並んでいる。<ruby>灯火<rt>ともしび</rt></ruby>に透かすと、墨の色はまだ新しい。",
      "店主は首を振って、そんな本は仕入れた覚えがないと言う。私は代金を置いて店を出た。",
      "帰り道、傘の下で帳面を開くと、最初の頁に今日の日付と<span class=\"latin\">Tokyo</span>の文字があった。",
  };
  return lines[(page + n) % 4];
}

// The pages are closed by the engine's own `setSection`, with the running
// heads of a book titled 帳面の話 whose chapter is 第一章　雨の書店.
struct Book {
  explicit Book(Layout l) : layout(std::move(l)), classes(layout.settings), x(layout, classes) {
    x.doctitleMarkup = "帳面の話";
    x.sectitleMarkup = "第一章　雨の書店";
  }
  Book(const Book&) = delete;  // `x` refers to this book's layout
  Layout layout;
  typesetter::CharClasses classes;
  typesetter::Context x;  // the document buffer holds the pages, `pagecnt` the last one
};

// One page as the mark-up closes it; `option` is "h2", "blank" or empty.
void addPage(Book& book, int n, std::string_view option, const std::string& content) {
  book.x.tmptext4 += typesetter::setSection(book.x, n, content, option);
  book.x.pagecnt = n;
}

std::string bodyColumn(int page, int lpp) {
  std::string p = "<p data-dscr=\"1〜" + std::to_string(lpp) + "行目(計" + std::to_string(lpp) +
                  "行) / 680文字\" onmouseover=\"pon(this);\" onmouseout=\"poff(this);\">";
  for (int n = 1; n <= lpp; ++n) p += line(page, n) + (n < lpp ? "<br>\n" : "&nbsp;<br>");
  return "<div class=\"column columnof1\">\n" + p + "</p>\n</div>\n";
}

void write(const std::string& dir, const std::string& name, const Book& book, std::vector<IndexEntry> index) {
  std::string wrn = book.layout.pageSizeWarnings();
  if (!wrn.empty() && wrn.back() == '\n') wrn.pop_back();
  std::string docinfo = "680文字／全" + std::to_string(book.x.pagecnt) + "頁（42文字 × 17行）";
  typesetter::PreviewContent content;
  content.pages = book.x.tmptext4;
  content.filename = "帳面.txt";
  content.filepath = "/home/writer/帳面.txt";
  content.doctitle = "帳面の話";
  content.author = "試験 太郎";
  content.docinfo = docinfo;
  content.pagecnt = book.x.pagecnt;
  content.index = index;
  content.wrn = wrn;
  content.time.tm_year = 2024 - 1900;
  content.time.tm_mday = 1;
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << typesetter::setHtmlcode(book.layout, content);
  if (!out.flush()) {
    std::perror((dir + "/" + name).c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: preview_fixture OUTDIR\n";
    return 2;
  }
  const std::string dir = argv[1];

  // Publish mode, facing pages, left start: page 0, the title page 1, a blank
  // page 2, the chapter title page 3 and body pages 4 to 12.
  Book spread{Layout(Settings{})};
  spread.x.tmptext4 =
      "<section id=\"page0\" class=\"rightpage\">&nbsp;</section>\n"
      "<section id=\"page1\" class=\"leftpage tobirapage\">\n"
      "<div class=\"sechead\" onClick=\"pagejump(-1)\">&nbsp;</div>\n"
      "<div class=\"secbody\" onClick=\"pagejump(1)\">\n"
      "<div class=\"column columnof1 fullheight\">\n"
      "<p class=\"h1\">帳面の話<br><span class=\"author\">試験 太郎</span></p>\n"
      "</div>\n</div>\n"
      "<div class=\"secfoot\" onClick=\"pagejump(2)\">1</div>\n"
      "</section>\n<hr>\n";
  // The chapter title page must be a left page: a blank page goes before it.
  addPage(spread, 2, "blank", "&nbsp;<!--blankpage for h2-->");
  addPage(spread, 3, "h2",
          "<div class=\"column columnof1 fullheight\">\n<p class=\"h2\" data-dscr=\"1行目 / 6文字\" "
          "onmouseover=\"pon(this);\" onmouseout=\"poff(this);\">第一章　雨の書店&nbsp;<br></p>\n</div>\n");
  for (int n = 4; n <= 12; ++n) addPage(spread, n, "", bodyColumn(n, 17));
  write(dir, "spread.html", spread, {{" 第一章　雨の書店", 3}, {" - 帳面", 6}, {" - - 日付", 9}});

  // Single pages, no publish mode: no classes, no running heads, no index.
  Book single{Layout(Settings{.spreadmode = 0, .publishmode = 0})};
  for (int n = 1; n <= 6; ++n) addPage(single, n, "", bodyColumn(n, 17));
  write(dir, "single.html", single, {});

  // A page too small in both directions: both page-size warnings.
  Book small{Layout(Settings{.column = 2, .pagewidth = 90})};
  for (int n = 1; n <= 2; ++n) addPage(small, n, "", bodyColumn(n, 17));
  write(dir, "warnings.html", small, {});
  return 0;
}
