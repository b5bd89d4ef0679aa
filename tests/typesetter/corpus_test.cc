// Every novel of the corpus, typeset and read back: no line longer than its
// capacity (a hanging character aside), no kinsoku character at a line start
// or end where the rules could move it, every character of the text in its
// place, and one ruby element per brace group.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>

#include "tests/typesetter/book_reader.h"
#include "typesetter/displaytext.h"
#include "typesetter/engine.h"
#include "typesetter/notation.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Decodes CP932 with the C library's iconv and normalises CR LF to LF.
std::u32string decodeCp932(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(bytes.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  std::u32string text = decodeUtf8(out);
  std::u32string normalised;
  normalised.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
    normalised += text[i];
  }
  return normalised;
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
    if (publish && line.size() >= 1 && line[0] == U'#') {
      size_t marks = 0;
      while (marks < line.size() && marks < 6 && line[marks] == U'#') ++marks;
      if (marks == 1 && line.size() > 1) continue;  // a title line (a close enough test here)
    }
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
    const std::u32string text = decodeCp932(readFile(file));
    ASSERT_FALSE(text.empty()) << file;
    for (const Variant& v : variants) {
      SCOPED_TRACE(file.filename().string() + " / " + v.name);
      const Layout layout(v.settings);
      const std::u32string converted = convertNotation(text, v.settings);
      const EngineResult r = typesetDocument(layout, converted, "題", "著者");
      const Book book = readBook(r.pages, v.settings.endofpara, v.settings.cpl);
      const std::vector<std::string> faults = checkBook(book, layout, converted);
      EXPECT_EQ(faults.size(), 0u);
      for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
      EXPECT_EQ(book.rubyCount, braceGroups(converted, v.settings.publishmode != 0));
      EXPECT_GT(book.rubyCount, 0);
      long long chars = 0;
      for (const Paragraph* p : book.paragraphs()) chars += p->chars;
      EXPECT_EQ(chars, r.charcount);
      EXPECT_EQ(r.pagecnt, book.pages.back().id);
      size_t lines = 0;
      for (const Paragraph* p : book.paragraphs()) lines += p->lines.size();
      std::cout << file.filename().string() << " / " << v.name << ": " << text.size()
                << " characters, " << r.pagecnt << " pages, " << book.paragraphs().size()
                << " paragraph fragments, " << lines << " lines, " << book.rubyCount
                << " ruby groups\n";
    }
  }
}

}  // namespace
}  // namespace typesetter::testing
