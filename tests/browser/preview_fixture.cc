// Writes the preview documents that the browser tests open: `previewDocument`
// around small hand-written page buffers in the mark-up the engine writes.
//
//   preview_fixture OUTDIR   writes spread.html, single.html and warnings.html
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "typesetter/pages.h"
#include "typesetter/preview.h"

namespace {

using typesetter::IndexEntry;
using typesetter::Layout;
using typesetter::PageKind;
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

// The pages are closed by the engine's own `closePageWith`, with the running
// heads of a book titled 帳面の話 whose chapter is 第一章　雨の書店.
struct Book {
  explicit Book(Layout l) : layout(std::move(l)), pages(layout.settings) {
    pages.titleMarkup = "帳面の話";
    pages.sectionTitleMarkup = "第一章　雨の書店";
  }
  Book(const Book&) = delete;  // `pages` refers to this book's settings
  Layout layout;
  typesetter::Pages pages;  // the document buffer holds the pages, `pageCount` the last one
};

// One page as the engine closes it.
void addPage(Book& book, int n, PageKind kind, const std::string& content) {
  book.pages.pageCount = n - 1;
  typesetter::closePageWith(book.pages, content, kind);
}

std::string bodyColumn(int page, int lpp) {
  std::string p = "<p data-dscr=\"1〜" + std::to_string(lpp) + "行目(計" + std::to_string(lpp) +
                  "行) / 680文字\">";
  for (int n = 1; n <= lpp; ++n) p += line(page, n) + (n < lpp ? "<br>\n" : "&nbsp;<br>");
  return "<div class=\"column columnof1\">\n" + p + "</p>\n</div>\n";
}

void write(const std::string& dir, const std::string& name, const Book& book, std::vector<IndexEntry> index) {
  std::string warnings = book.layout.pageSizeWarnings();
  if (!warnings.empty() && warnings.back() == '\n') warnings.pop_back();
  std::string docinfo = "680文字／全" + std::to_string(book.pages.pageCount) + "頁（42文字 × 17行）";
  typesetter::PreviewContent content;
  content.filename = "帳面.txt";
  content.filepath = "/home/writer/帳面.txt";
  content.doctitle = "帳面の話";
  content.author = "試験 太郎";
  content.docinfo = docinfo;
  content.pageCount = book.pages.pageCount;
  content.index = index;
  content.warnings = warnings;
  content.time.tm_year = 2024 - 1900;
  content.time.tm_mday = 1;
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << typesetter::previewDocument(book.layout, content, book.pages.document, book.pages.places);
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
  spread.pages.document =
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
  addPage(spread, 2, PageKind::kBlank, "&nbsp;<!--blankpage for h2-->");
  addPage(spread, 3, PageKind::kChapterTitle,
          "<div class=\"column columnof1 fullheight\">\n<p class=\"h2\" data-dscr=\"1行目 / 6文字\">"
          "第一章　雨の書店&nbsp;<br></p>\n</div>\n");
  for (int n = 4; n <= 12; ++n) addPage(spread, n, PageKind::kBody, bodyColumn(n, 17));
  write(dir, "spread.html", spread, {{" 第一章　雨の書店", 3}, {" - 帳面", 6}, {" - - 日付", 9}});

  // Single pages, no publish mode: no classes, no running heads, no index.
  Book single{Layout(Settings{.spreadmode = 0, .publishmode = 0})};
  for (int n = 1; n <= 6; ++n) addPage(single, n, PageKind::kBody, bodyColumn(n, 17));
  write(dir, "single.html", single, {});

  // A page too small in both directions: both page-size warnings.
  Book small{Layout(Settings{.column = 2, .pagewidth = 90})};
  for (int n = 1; n <= 2; ++n) addPage(small, n, PageKind::kBody, bodyColumn(n, 17));
  write(dir, "warnings.html", small, {});
  return 0;
}
