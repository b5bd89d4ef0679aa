// Real novels through the whole run up to the preview document: every novel
// of the corpus, its UTF-8 copies and the same novel in the other encodings.
#include <iconv.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <system_error>

#include "tests/support/test_support.h"
#include "typesetter/bytetext.h"
#include "typesetter/run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using typesetter::Preview;

// Fixed at build time; SetUp skips every test when it is not a directory.
const fs::path kCorpus = VIEWER_CORPUS_DIR;

// The text converted with iconv, as a user converts a file.
std::string convert(const std::string& bytes, const char* from, const char* to) {
  // iconv_open takes the target encoding first.
  const iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::system_error(errno, std::generic_category(), "iconv_open");
  // Room for four output bytes per input byte, as UTF-32 needs for each ASCII byte, plus 16 for
  // the closing reset; iconv reports an error rather than writing past `oleft`.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inleft = bytes.size();
  char* o = out.data();
  size_t oleft = out.size();
  // The second call, with no input, flushes any shift state, such as the return to ASCII that
  // ISO-2022-JP ends with.
  const bool ok = ::iconv(cd, &in, &inleft, &o, &oleft) != static_cast<size_t>(-1) &&
                  ::iconv(cd, nullptr, nullptr, &o, &oleft) != static_cast<size_t>(-1);
  ::iconv_close(cd);
  if (!ok) throw std::runtime_error(std::string("cannot convert to ") + to);
  // Keeps only the bytes iconv wrote.
  out.resize(out.size() - oleft);
  return out;
}

class Corpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCorpus))
      GTEST_SKIP() << "no corpus at " << kCorpus << " (set VIEWER_CORPUS_DIR)";
  }

  // A nonzero status fails the test with both outputs shown, but the preview is still returned so
  // later checks can run.
  static Preview typeset(const fs::path& file) {
    std::ostringstream out, err;
    Preview preview;
    const std::vector<std::string> args = {file.string()};
    const auto status = typesetter::preparePreview(args, out, err, preview);
    EXPECT_FALSE(status) << file << ": " << out.str() << err.str();
    return preview;
  }

  // The pages of a preview: what the article holds, the page script's table
  // of the later sections, and their contents from the payload (zlib data as
  // text), read back with zlib.
  static std::string pages(const std::string& html) {
    // Only the page parts are compared, so differences elsewhere in the document, such as the
    // title or the detected encoding, do not affect equality.
    const size_t from = html.find("<article>\n"), to = html.find("</article>");
    if (from == std::string::npos || to == std::string::npos) return "";
    std::string out = html.substr(from, to - from);
    const size_t table = html.find("var laterTable = ");
    if (table != std::string::npos) out += html.substr(table, html.find('\n', table) - table);
    const std::string tag = "<script type=\"text/plain\" id=\"laterpages\" data-length=\"";
    const size_t payload = html.find(tag);
    if (payload == std::string::npos) return out;
    // `data-length` is the uncompressed size of the later pages.
    const size_t size = std::stoul(html.substr(payload + tag.size()));
    const size_t bytesAt = html.find("data-bytes=\"", payload);
    EXPECT_NE(bytesAt, std::string::npos);
    const size_t text = html.find('>', payload) + 1;
    // The text between the script tag's `>` and the next `<` is decoded back into `data-bytes`
    // bytes of zlib data.
    const std::optional<std::string> bytes =
        typesetter::bytesOfText(std::string_view(html).substr(text, html.find('<', text) - text),
                                std::stoul(html.substr(bytesAt + 12)));
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return out;
    // The buffer is exactly the announced size; uncompress must fill it completely, which the
    // check on `length` below confirms.
    std::string later(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(later.data()), &length,
                         reinterpret_cast<const Bytef*>(bytes->data()), bytes->size()),
              Z_OK);
    EXPECT_EQ(length, size);
    return out + later;
  }

  // The novel saved under one name in a folder of its own, so that the title
  // taken from the file name is the same for every copy.
  Preview typesetAs(const std::string& bytes, const std::string& folder) {
    // Each copy gets its own folder but the same file name, so only the bytes differ between runs.
    fs::create_directory(work_ / folder);
    write_file(work_ / (folder + "/novel.txt"), bytes);
    return typeset(work_ / (folder + "/novel.txt"));
  }

  test_support::TempFolder work_;
};

TEST_F(Corpus, EveryNovelIsDetectedAndTypesetWhole) {
  int novels = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    const std::string name = entry.path().filename();
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(name);
    ++novels;
    const Preview preview = typeset(entry.path());
    // Files whose names contain ".utf8." must be detected as UTF-8; every other file as cp932.
    EXPECT_EQ(preview.encoding, name.find(".utf8.") != std::string::npos ? "utf8" : "cp932");
    const std::string whole = pages(preview.html);
    // U+FFFD appears where a byte sequence could not be decoded.
    EXPECT_EQ(whole.find("\uFFFD"), std::string::npos) << "a character was lost in decoding";
    EXPECT_EQ(preview.warnings, "");
    // The pages carry mark-up around all of the text, so they must be larger than the source file.
    EXPECT_GT(whole.size(), entry.file_size());
  }
  EXPECT_GT(novels, 0);
}

// A Shift_JIS and a UTF-8 copy of the same novel must yield identical pages.
TEST_F(Corpus, ShiftJisAndUtf8CopiesGiveTheSamePages) {
  for (const char* novel : {"rashomon", "kumonoito"}) {
    SCOPED_TRACE(novel);
    const std::string sjis = read_file(kCorpus / (std::string(novel) + ".sjis.txt"));
    const std::string utf8 = read_file(kCorpus / (std::string(novel) + ".utf8.txt"));
    EXPECT_EQ(pages(typesetAs(sjis, "sjis").html), pages(typesetAs(utf8, "utf8").html));
  }
}

TEST_F(Corpus, OtherEncodingsWithoutByteOrderMarkGiveTheSamePages) {
  const std::string original = read_file(kCorpus / "rashomon.sjis.txt");
  const std::string expected = pages(typesetAs(original, "original").html);
  ASSERT_FALSE(expected.empty());
  // Each iconv charset name is paired with the encoding name the preview is expected to report for
  // it.
  const struct {
    const char* charset;
    const char* encoding;
  } cases[] = {
      {"EUC-JP", "euc-jp"},     {"ISO-2022-JP", "7bit-jis"}, {"UTF-16LE", "UTF-16LE"},
      {"UTF-16BE", "UTF-16BE"}, {"UTF-32LE", "UTF-32LE"},    {"UTF-32BE", "UTF-32BE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    const Preview preview = typesetAs(convert(original, "CP932", c.charset), c.charset);
    EXPECT_EQ(preview.encoding, c.encoding);
    EXPECT_EQ(pages(preview.html), expected);
  }
}

// Sixty lines of plain ASCII ahead of the Shift_JIS text must not change the detection to an
// ASCII-compatible reading: the encoding stays cp932 and the Japanese title and author appear
// undamaged.
TEST_F(Corpus, LongAsciiPreambleKeepsTheJapaneseTextIntact) {
  std::string preamble;
  for (int i = 1; i <= 60; ++i) preamble += "Licence line " + std::to_string(i) + ": plain ASCII.\r\n";
  const Preview preview = typesetAs(preamble + read_file(kCorpus / "rashomon.sjis.txt"), "preamble");
  EXPECT_EQ(preview.encoding, "cp932");
  EXPECT_EQ(preview.html.find("\uFFFD"), std::string::npos);
  EXPECT_NE(preview.html.find("Licence"), std::string::npos);
  EXPECT_NE(preview.html.find("羅生門"), std::string::npos);
  EXPECT_NE(preview.html.find("芥川龍之介"), std::string::npos);
}

}  // namespace
}  // namespace e2e
