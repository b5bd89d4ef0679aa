// The project's decoders against the C library's iconv, whose tables they
// carry: every sequence of one character decodes as iconv decodes it, what
// iconv refuses becomes U+FFFD, and the cp932 console encodes as iconv does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "typesetter/encoding.h"
#include "typesetter/iconv_reference.h"
#include "typesetter/utf8.h"

namespace typesetter {
namespace {

using iconv_reference::Converter;

// Decodes through iconv into code points; nothing when iconv refuses the
// bytes or finds them cut short.
class IconvDecoder {
 public:
  // Converts from the named charset into UTF-32LE bytes, which fromUtf32Le then turns into code
  // points.
  explicit IconvDecoder(const char* charset) : cd_("UTF-32LE", charset) {}
  std::optional<std::u32string> decode(std::string_view bytes) {
    const Converter::Result r = cd_.convert(bytes);
    // Anything but a complete conversion, whether iconv refused the bytes or found them cut short,
    // gives nullopt, and the comparison then asks for a U+FFFD instead.
    if (r.kind != Converter::Kind::kComplete) return std::nullopt;
    return iconv_reference::fromUtf32Le(r.output);
  }

 private:
  Converter cd_;
};

// Compares one decoder with iconv over `inputs`; names the first mismatches.
template <typename Decode>
void expectAsIconv(const char* charset, const std::vector<std::string>& inputs, Decode decode) {
  IconvDecoder reference(charset);
  int mismatches = 0;
  for (const std::string& bytes : inputs) {
    const std::optional<std::u32string> expected = reference.decode(bytes);
    const std::u32string got = decode(bytes);
    // Where iconv decodes, the project's output must match it exactly. Where iconv refuses, it is
    // enough that the output holds at least one U+FFFD somewhere.
    const bool same = expected ? got == *expected : got.find(U'\uFFFD') != std::u32string::npos;
    // Every mismatch is counted, but only the first five are reported, so one broken table does
    // not flood the log.
    if (!same && ++mismatches <= 5) ADD_FAILURE() << charset << ": " << iconv_reference::hexBytes(bytes) << " decodes otherwise";
  }
  EXPECT_EQ(mismatches, 0) << charset;
}

// Every `prefix` + one byte + one byte (+ `suffix`).
std::vector<std::string> pairs(const std::string& prefix = "", const std::string& suffix = "") {
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) inputs.push_back(prefix + static_cast<char>(a) + static_cast<char>(b) + suffix);
  return inputs;
}

std::vector<std::string> singlesAndPairs() {
  std::vector<std::string> inputs = pairs();
  // Adds the 256 single bytes, for 65792 inputs in all.
  for (int a = 0; a < 256; ++a) inputs.push_back(std::string(1, static_cast<char>(a)));
  return inputs;
}

TEST(EncodingAgainstIconv, EverySequenceOfOneCharacter) {
  const auto by = [](std::string_view verdict) {
    return [verdict](const std::string& bytes) { return decodeText(bytes, verdict); };
  };
  expectAsIconv("CP932", singlesAndPairs(), by(kCp932));
  // EUC-JP also gets every triple led by 0x8F, the lead of its three-byte form.
  std::vector<std::string> eucJp = singlesAndPairs(), triples = pairs("\x8F");
  eucJp.insert(eucJp.end(), triples.begin(), triples.end());
  expectAsIconv("EUC-JP", eucJp, by(kEucJp));
  // Each pair is wrapped between ESC $ B or the older ESC $ @ and a return to ASCII with ESC ( B.
  // Each single byte is also tried under ESC ( J.
  std::vector<std::string> jis = pairs("\x1B$B", "\x1B(B"), older = pairs("\x1B$@", "\x1B(B");
  jis.insert(jis.end(), older.begin(), older.end());
  for (int a = 0; a < 256; ++a) jis.push_back("\x1B(J" + std::string(1, static_cast<char>(a)) + "\x1B(B");
  expectAsIconv("ISO-2022-JP", jis, by(kSevenBitJis));
  // Shift_JIS of paths, whose yen sign and overline are read as ASCII.
  expectAsIconv("SHIFT_JIS", singlesAndPairs(), [](const std::string& bytes) {
    // Only the single bytes 0x5C and 0x7E give these two.
    std::u32string text = decodeShiftJis(bytes);
    // Every backslash and tilde in the output becomes the yen sign and overline, the way iconv's
    // SHIFT_JIS reads those two bytes.
    for (char32_t& c : text) c = c == U'\\' ? U'\u00A5' : c == U'~' ? U'\u203E' : c;
    return text;
  });
}

TEST(EncodingAgainstIconv, UnicodeFormsAtTheirEdges) {
  std::vector<std::string> units = singlesAndPairs();
  // Each of the units 0xD800, 0xDBFF and 0xDC00 is followed by every two bytes, so high surrogates
  // meet every possible next unit and a low surrogate comes first.
  for (const char* high : {"\xD8\x00", "\xDB\xFF", "\xDC\x00"})
    for (std::string low : pairs()) units.push_back(high + low);
  // Every pair is followed by one byte 0xD8, an odd byte left at the end.
  for (std::string& u : pairs()) units.push_back(u + std::string(1, '\xD8'));
  const auto by = [](std::string_view verdict) {
    return [verdict](const std::string& bytes) { return decodeText(bytes, verdict); };
  };
  expectAsIconv("UTF-16BE", units, by(kUtf16Be));
  std::vector<std::string> little;
  // Reversing each whole input swaps the bytes of each unit and also reverses the order of the
  // units. Both decoders still see the same bytes, but the surrogate cases now come low unit
  // first.
  for (const std::string& u : units) little.push_back(std::string(u.rbegin(), u.rend()));
  expectAsIconv("UTF-16LE", little, by(kUtf16Le));
  std::vector<std::string> wide;
  for (unsigned plane : {0x00u, 0x01u, 0x10u, 0x11u, 0xFFu})
    for (unsigned unit : {0x0000u, 0x3042u, 0xD7FFu, 0xD800u, 0xDFFFu, 0xE000u, 0xFFFFu}) {
      // Big-endian four-byte units made of a zero byte, a plane byte and a 16-bit unit. For
      // example, plane 0x01 with unit 0x3042 gives 00 01 30 42, which is U+13042. Planes 0x11 and
      // 0xFF lie past U+10FFFF, and 0xD800 and 0xDFFF fall in the surrogate range.
      const std::string big{0, static_cast<char>(plane), static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
      wide.push_back(big);
      // The first three bytes alone, a unit cut short.
      wide.push_back(big.substr(0, 3));
    }
  expectAsIconv("UTF-32BE", wide, by(kUtf32Be));
}

TEST(EncodingAgainstIconv, JisX0213Cells) {
  IconvDecoder reference("EUC-JISX0213");
  int mismatches = 0;
  for (int plane = 1; plane <= 2; ++plane)
    for (int row = 1; row <= 94; ++row)
      for (int cell = 1; cell <= 94; ++cell) {
        const std::string bytes = iconv_reference::eucJisX0213Bytes(plane, row, cell);
        // A cell that iconv refuses is expected to come back from decodeJisX0213 as an empty
        // string.
        const std::u32string expected = reference.decode(bytes).value_or(U"");
        if (decodeJisX0213(plane, row, cell) != expected && ++mismatches <= 5)
          ADD_FAILURE() << "plane " << plane << " row " << row << " cell " << cell;
      }
  EXPECT_EQ(mismatches, 0);
}

TEST(EncodingAgainstIconv, Cp932ConsoleForEveryCodePoint) {
  Converter reference("CP932", "UTF-8");
  int mismatches = 0;
  for (char32_t c = 1; c < 0x110000; ++c) {
    // Surrogates are skipped because they are not scalar values and have no UTF-8 form to encode.
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string utf8 = toUtf8(std::u32string(1, c));
    const Converter::Result r = reference.convert(utf8);
    // Where iconv cannot convert the character, encodeCp932 must give a single "?" for it.
    if (encodeCp932(utf8) != (r.kind == Converter::Kind::kComplete ? r.output : "?") && ++mismatches <= 5)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace typesetter
