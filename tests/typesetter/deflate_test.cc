#include "typesetter/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace typesetter {
namespace {

// zlib's own reader, as the browser's DecompressionStream("deflate") is.
std::string inflateWithZlib(const std::string& compressed, size_t size) {
  std::string out(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
  EXPECT_EQ(status, Z_OK);
  out.resize(length);
  return out;
}

// Bytes whose counts halve from one value to the next: a Huffman tree of
// them is deeper than a code may be long.
std::string skewed(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) {
    int value = 0;
    while (value < 40 && (random() & 1)) ++value;
    c = static_cast<char>('A' + value);
  }
  return out;
}

std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

TEST(Deflate, ZlibReadsBackWhatItWrites) {
  std::string markup;
  for (int i = 0; i < 3000; ++i)
    markup += "<p data-dscr=\"" + std::to_string(i % 17 + 1) + "行目 / " + std::to_string(i * 7 % 300) +
              "文字\">吾輩は猫である。<ruby>名前<rt>なまえ</rt></ruby>はまだ無い。&nbsp;<br></p>\n";
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"shorter than a match", "ab"},
      {"a run of the longest match and more", std::string(258 * 3 + 7, 'x')},
      {"matches across the window's end", noise(40000, 1) + noise(40000, 1) + noise(33000, 2).substr(0, 100)},
      {"noise, no matches, in several blocks", noise(200000, 3)},
      {"literal counts deeper than a code may be long", skewed(300000, 4)},
      {"mark-up far past the window", markup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string compressed = zlibCompress(c.data);
    EXPECT_EQ(inflateWithZlib(compressed, c.data.size() + 16), c.data);
  }
  // Mark-up shrinks to well under a third, about as far as zlib's own
  // compressor takes it.
  EXPECT_LT(zlibCompress(markup).size(), markup.size() / 3);
  uLongf bound = compressBound(markup.size());
  std::string byZlib(bound, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(byZlib.data()), &bound, reinterpret_cast<const Bytef*>(markup.data()),
                      markup.size(), 6),
            Z_OK);
  EXPECT_LT(zlibCompress(markup).size(), bound * 6 / 5);
}

}  // namespace
}  // namespace typesetter
