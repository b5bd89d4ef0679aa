// Every novel of the corpus, typeset and read back: no line longer than its
// capacity (a hanging character aside), no kinsoku character at a line start
// or end where the rules could move it, every character of the text in its
// place, and one ruby element per brace group.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "tests/typesetter/book_reader.h"
#include "typesetter/displaytext.h"
#include "typesetter/encoding.h"
#include "typesetter/engine.h"
#include "typesetter/file_io.h"
#include "typesetter/heading.h"
#include "typesetter/notation.h"
#include "typesetter/run.h"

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

// Brace groups in the lines that are set (title lines of publish mode are
// dropped; a heading line is set as its text).
int braceGroups(std::u32string_view text, bool publish) {
  int groups = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(U'\n', start);
    if (end == std::u32string_view::npos) end = text.size();
    std::u32string_view line = text.substr(start, end - start);
    start = end + 1;
    std::u32string_view heading;
    if (publish && parseHeading(line, &heading) == 1) continue;
    BraceScanner braces(line);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != U'{') continue;
      const size_t pipe = braces.pipeFor(i);
      if (pipe == std::u32string_view::npos) continue;
      ++groups;
      i = line.find(U'}', pipe + 1);
    }
    if (end == text.size()) break;
  }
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
      const std::u32string converted = convertNotation(text, v.settings);
      const EngineResult r = typesetDocument(layout, converted, U"題", U"著者");
      const Book book = readBook(r.pages, v.settings.endofpara);
      const std::vector<std::string> faults = checkBook(book, layout, converted);
      EXPECT_EQ(faults.size(), 0u);
      for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
      EXPECT_EQ(book.rubyCount, braceGroups(converted, v.settings.publishmode != 0));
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

}  // namespace
}  // namespace typesetter::testing
