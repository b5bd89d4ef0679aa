// Every novel of the corpus, typeset and read back: no line longer than its
// capacity (a hanging character aside), no kinsoku character at a line start
// or end where the rules could move it, every character of the text in its
// place, and one ruby element per brace group.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "tests/typesetter/book_reader.h"
#include "typesetter/aozora.h"
#include "typesetter/encoding.h"
#include "typesetter/engine.h"
#include "typesetter/file_io.h"
#include "typesetter/heading.h"
#include "typesetter/lines.h"
#include "typesetter/manuscript.h"
#include "typesetter/notation.h"
#include "typesetter/run.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {
namespace {

namespace fs = std::filesystem;

// The novel's text as the run reads it: decoded as cp932, line ends normalised.
std::u32string readNovel(const fs::path& path) {
  std::string bytes;
  if (!typesetter::readFile(path.string(), bytes).empty()) return {};
  std::u32string text = decodeText(bytes, kCp932);
  normalizeLineEnds(text);
  return text;
}

// Ruby and emphasis groups in the paragraphs that are set (title lines of
// publishing mode are dropped).
int groupsOf(const std::vector<Inline>& inlines) {
  int groups = 0;
  for (const Inline& in : inlines)
    groups += (in.kind == Inline::Kind::kRuby || in.kind == Inline::Kind::kEmphasis) + groupsOf(in.children);
  return groups;
}
int rubyGroups(const Document& d, bool publish) {
  int groups = 0;
  for (const auto* part : {&d.body, &d.colophon})
    for (const typesetter::Paragraph& p : *part)
      if (!(publish && part == &d.body && p.level == 1)) groups += groupsOf(p.inlines);
  return groups;
}

std::vector<fs::path> novels() {
  std::vector<fs::path> out;
  const fs::path dir = VIEWER_CORPUS_DIR;
  if (!fs::is_directory(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().string().ends_with(".sjis.txt")) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A novel set as the run sets it: the Aozora notation read first, with the
// book's own, the colophon on its own page at the end.
struct SetNovel {
  AozoraBook aozora;
  std::u32string converted;  // the lines that are set: body, then colophon
  EngineResult result;
};

SetNovel setAsTheRun(const std::u32string& text, const Layout& layout) {
  SetNovel n;
  n.aozora = readAozora(text, layout.settings);
  n.result = typesetBook(layout, n.aozora.document, U"題", U"著者");
  n.converted = setTextOf(n.aozora.document, layout.settings);
  return n;
}

struct Variant {
  const char* name;
  Settings settings;
};

TEST(Corpus, EveryNovelSetsCleanly) {
  const auto files = novels();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VIEWER_CORPUS_DIR;
  Settings twoColumns{.spreadmode = 0};
  twoColumns.column = 2;
  const Variant variants[] = {
      {"defaults", Settings{}},
      {"publish mode off", Settings{.publishmode = 0}},
      {"two columns, single pages", twoColumns},
  };
  for (const fs::path& file : files) {
    const std::u32string text = readNovel(file);
    ASSERT_FALSE(text.empty()) << file;
    for (const Variant& v : variants) {
      SCOPED_TRACE(file.filename().string() + " / " + v.name);
      const Layout layout(v.settings);
      const SetNovel novel = setAsTheRun(text, layout);
      const std::u32string& converted = novel.converted;
      const EngineResult& r = novel.result;
      const Book book = readBook(r.pages, v.settings.endofpara);
      const std::vector<std::string> faults = checkBook(book, layout, converted, true, false, /*plainLines=*/true);
      EXPECT_EQ(faults.size(), 0u);
      for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
      EXPECT_EQ(book.rubyCount, rubyGroups(novel.aozora.document, v.settings.publishmode != 0));
      EXPECT_GT(book.rubyCount, 0);
      long long chars = 0;
      for (const Paragraph* p : book.paragraphs()) chars += p->chars;
      EXPECT_EQ(chars, r.charCount);
      EXPECT_EQ(r.pageCount, book.pages.back().id);
      size_t lines = 0;
      for (const Paragraph* p : book.paragraphs()) lines += p->lines.size();
      std::cout << file.filename().string() << " / " << v.name << ": " << text.size()
                << " characters, " << r.pageCount << " pages, " << book.paragraphs().size()
                << " paragraph fragments, " << lines << " lines, " << book.rubyCount
                << " ruby groups\n";
    }
  }
}

// Every novel's pages are well-formed mark-up, every reading stands over
// its base, and each index entry jumps to the page that shows its heading.
TEST(Corpus, MarkupReadingsAndIndexHold) {
  const auto files = novels();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VIEWER_CORPUS_DIR;
  const Layout layout{Settings{}};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const SetNovel novel = setAsTheRun(readNovel(file), layout);
    const Book book = readBook(novel.result.pages, layout.settings.endofpara);
    for (const auto& faults : {checkMarkup(novel.result.pages), checkRubyBases(book), checkIndex(book, novel.result.index)})
      for (size_t i = 0; i < faults.size() && i < 10; ++i) ADD_FAILURE() << faults[i];
  }
}

// The Aozora notation of every novel is set, not printed: no annotation in
// the preview, the header's title and author on the title page, every
// heading annotation in the page index, a new page after every 改ページ.
TEST(Corpus, AozoraNotationIsSetNotPrinted) {
  const auto files = novels();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VIEWER_CORPUS_DIR;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string args[] = {file.string()};
    std::ostringstream out, err;
    Preview preview;
    ASSERT_EQ(preparePreview(args, out, err, preview), std::nullopt) << err.str();
    EXPECT_EQ(preview.html.find("［＃"), std::string::npos);
    EXPECT_EQ(preview.html.find("※［＃"), std::string::npos);

    const std::u32string text = readNovel(file);
    const std::vector<std::u32string_view> lines = splitLines(text);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_NE(preview.html.find(toUtf8(lines[0]) + "<br><span class=\"author\">" + toUtf8(lines[1]) + "</span>"),
              std::string::npos);

    // Heading annotations, after the header (whose explanation shows examples).
    const size_t bodyFrom = std::find_if(lines.begin() + 1, lines.end(), [](std::u32string_view l) {
                              return l.starts_with(U"-------");
                            }) - lines.begin() + 1;
    int headings = 0;
    for (size_t i = bodyFrom; i < lines.size(); ++i) {
      for (std::u32string_view kind : {U"」は大見出し］", U"」は中見出し］", U"」は小見出し］"}) {
        const size_t end = lines[i].find(kind);
        if (end == std::u32string_view::npos) continue;
        const size_t open = lines[i].rfind(U"［＃「", end);
        ASSERT_NE(open, std::u32string_view::npos);
        const std::string target = toUtf8(lines[i].substr(open + 3, end - open - 3));
        EXPECT_NE(preview.html.find(" " + target + "</option>"), std::string::npos) << target;
        ++headings;
      }
    }

    // The first text after each 改ページ begins a page.
    const Layout layout{Settings{}};
    const SetNovel novel = setAsTheRun(text, layout);
    const Book book = readBook(novel.result.pages);
    std::vector<std::u32string> pageStarts;
    for (const Page& page : book.pages)
      if (!page.columns.empty() && !page.columns[0].paragraphs.empty())
        pageStarts.push_back(page.columns[0].paragraphs[0].text());
    int breaks = 0;
    const std::vector<typesetter::Paragraph>& body = novel.aozora.document.body;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i].layout.breakBefore != PageBreak::kPage) continue;
      ++breaks;
      size_t k = i;
      while (k < body.size() && isEmpty(body[k])) ++k;
      ASSERT_LT(k, body.size());
      std::u32string expected = plainText(body[k].inlines);
      for (char32_t& c : expected)
        if (c == U'\u2014' || c == U'\u2015') c = U'\u2500';
      EXPECT_TRUE(std::any_of(pageStarts.begin(), pageStarts.end(), [&](const std::u32string& start) {
        return !start.empty() && expected.starts_with(start);
      })) << toUtf8(expected);
    }
    std::cout << file.filename().string() << ": " << headings << " heading annotations, " << breaks
              << " page breaks, " << novel.aozora.leftOut.size() << " annotations left out\n";
  }
}

}  // namespace
}  // namespace typesetter::testing
