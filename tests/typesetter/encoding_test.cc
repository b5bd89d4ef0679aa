/*
 * Tests how manuscript bytes are detected and decoded. detectionSample takes the first fifty
 * lines, detectEncoding turns the bytes into an encoding verdict or a failure, and decodeText
 * decodes them under that verdict with U+FFFD for bad input. decodeShiftJis reads path names, and
 * encodeCp932 turns UTF-8 into bytes for the console. A caller guesses first and then decodes the
 * whole file with the verdict the guess gives, as AsciiPreambleKeepsTheJapaneseTextAfterIt does.
 */
#include "typesetter/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace typesetter {
namespace {

using namespace std::string_literals;

std::string repeatLine(const std::string& line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line;
  return out;
}

TEST(Encoding, DetectionSampleIsTheFirstFiftyLines) {
  const std::string fifty = repeatLine("x\n", 50);
  // Each of the fifty lines ends in "\n". The sample stops right after the fiftieth line feed, so
  // "tail" is left out.
  EXPECT_EQ(detectionSample(fifty + "tail"), fifty);
  EXPECT_EQ(detectionSample("a\r\nb"), "a\r\nb");  // fewer lines: whole
  EXPECT_EQ(detectionSample(""), "");
}

TEST(Encoding, Verdicts) {
  // A byte-order mark gives the verdict kUtf32Bom or kUtf16Bom whichever order it marks, and the
  // decoder reads the order from the mark. FF FE 00 00 is taken as UTF-32 even though it begins
  // like the UTF-16LE mark. The undecidable case 00 41 41 00 reads as "A" big-endian in its first
  // unit and as "A" little-endian in its second.
  const struct {
    const char* name;
    std::string bytes;
    std::string_view encoding;
    // Defaults to kNone, so cases that succeed need to name only the encoding.
    GuessFailure failure = GuessFailure::kNone;
  } cases[] = {
      {"empty file", "", ""},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF# t\n", kUtf8},
      {"UTF-32BE byte-order mark", "\x00\x00\xFE\xFF\x00\x00\x30\x42"s, kUtf32Bom},
      {"UTF-32LE byte-order mark", "\xFF\xFE\x00\x00\x42\x30\x00\x00"s, kUtf32Bom},
      {"UTF-16BE byte-order mark", "\xFE\xFF\x30\x42", kUtf16Bom},
      {"UTF-16LE byte-order mark", "\xFF\xFE\x42\x30", kUtf16Bom},
      {"UTF-16LE", "\x42\x30\x44\x30\x41\x00\x0A\x00"s, kUtf16Le},
      {"UTF-16BE", "\x30\x42\x30\x44\x00\x41\x00\x0A"s, kUtf16Be},
      // Two zero bytes across two units are no UTF-32 character.
      {"UTF-16LE, U+3000 after a line feed", "A\x00\x0A\x00\x00\x30\x42\x30"s, kUtf16Le},
      {"UTF-16BE, 一 before a letter", "\x4E\x00\x00\x61\x00\x0A"s, kUtf16Be},
      {"UTF-32LE", "\x42\x30\x00\x00\x41\x00\x00\x00\x0A\x00\x00\x00"s, kUtf32Le},
      {"UTF-32BE", "\x00\x00\x30\x42\x00\x00\x00\x41"s, kUtf32Be},
      {"byte order undecidable", "\x00\x41\x41\x00"s, "", GuessFailure::kByteOrderUndecidable},
      {"Shift_JIS hiragana on the first line", "\x82\xA0\x82\xA2\r\nabc\r\n", kCp932},
      {"UTF-8 Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", kUtf8},
      {"EUC-JP kanji", "\xC6\xFC\xCB\xDC\xB8\xEC\n", kEucJp},
      {"ISO-2022-JP", "abc\n\x1B$B$3$s\x1B(B\n", kSevenBitJis},
      {"unknown escape sequence", "\x1B$A0!\x1B(B\n", "", GuessFailure::kNoEncodingFits},
      {"no encoding fits", "ok\n\xFF\xFF\n", "", GuessFailure::kNoEncodingFits},
      // あ in EUC-JP is two half-width katakana in cp932.
      {"more than one fits", "\xA4\xA2\n", "", GuessFailure::kSeveralEncodingsFit},
      {"plain ASCII", "# title\r\nbody\rmore\n", kAscii},
      {"50 ASCII lines, then Shift_JIS", repeatLine("License line.\r\n", 60) + "\x82\xA0\r\n", kCp932},
      {"50 ASCII lines, then ISO-2022-JP", repeatLine("-\n", 50) + "\x1B$B$3\x1B(B\n", kSevenBitJis},
      {"50 ASCII lines, then ESC-free ASCII", repeatLine("-\n", 50) + "tail\n", kAscii},
  };
  // The last three cases show that an all-ASCII sample does not settle the verdict. In each, the
  // bytes after the sample choose between cp932, ISO-2022-JP and ASCII.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodingGuess guess = detectEncoding(c.bytes);
    EXPECT_EQ(guess.encoding, c.encoding);
    // describe puts the failure into words in the failure message.
    EXPECT_EQ(guess.failure, c.failure) << describe(guess.failure);
  }
}

TEST(Encoding, OnlyTheSampleDecidesOnceItHasDecided) {
  // The sample settles on cp932; UTF-8 later in the file does not matter.
  const std::string file = "\x82\xA0\n" + repeatLine("-\n", 60) + "\xE3\x81\x82\n";
  // The UTF-8 あ lies after the sixty-first line, past the fifty-line sample.
  EXPECT_EQ(detectEncoding(file).encoding, kCp932);
}

TEST(Encoding, Decoding) {
  // Each bad byte or unassigned pair costs one U+FFFD. A lone 0x80, 0xA0 or 0xFD gives one each. A
  // cp932 lead byte followed by a space gives one and keeps the space. In cp932, the bytes 5C and
  // 7E stay as backslash and tilde.
  const struct {
    const char* name;
    std::string_view encoding;
    std::string bytes;
    std::u32string text;
  } cases[] = {
      {"UTF-8, byte-order mark dropped", kUtf8, "\xEF\xBB\xBF# \xE3\x81\x82", U"# あ"},
      {"UTF-8, one bad byte costs one character", kUtf8, "\xE3\x81\x82\xFF\xE3\x81\x84", U"あ\uFFFDい"},
      {"ASCII with high bytes", kAscii, "a\x82\xA0z", U"a\uFFFD\uFFFDz"},
      {"cp932 with Windows extensions", kCp932, "\x82\xA0\x87\x40\x5C\x7E\xFA\x40", U"あ①\\~ⅰ"},
      {"cp932, unassigned pair", kCp932, "\x85\x40x", U"\uFFFDx"},
      {"cp932, lead before ASCII", kCp932, "\x82 a", U"\uFFFD a"},
      {"cp932, bytes without characters", kCp932, "a\x80\xA0\xFD" "b", U"a\uFFFD\uFFFD\uFFFDb"},
      {"cp932, truncated at the end", kCp932, "a\x82", U"a\uFFFD"},
      {"EUC-JP, kana and JIS X 0212", kEucJp, "\xA4\xA2\x8E\xB1\x8F\xB0\xA1", U"あｱ丂"},
      {"EUC-JP, unassigned pair", kEucJp, "\xA9\xA1" "a", U"\uFFFDa"},
      {"ISO-2022-JP", kSevenBitJis, "a\x1B$B$\"$$\x1B(Bb", U"aあいb"},
      {"ISO-2022-JP, unassigned pair", kSevenBitJis, "\x1B$B)!$\"\x1B(B", U"\uFFFDあ"},
      {"UTF-16 little-endian mark", kUtf16Bom, "\xFF\xFE\x42\x30\x0A\x00"s, U"あ\n"},
      {"UTF-16 big-endian mark", kUtf16Bom, "\xFE\xFF\x30\x42"s, U"あ"},
      {"UTF-16LE, lone surrogate", kUtf16Le, "\x00\xD8\x41\x00"s, U"\uFFFDA"},
      {"UTF-16BE, odd byte at the end", kUtf16Be, "\x30\x42\x30"s, U"あ\uFFFD"},
      {"UTF-32 little-endian mark", kUtf32Bom, "\xFF\xFE\x00\x00\x00\xF6\x01\x00"s, U"\U0001F600"},
      {"UTF-32BE, past U+10FFFF", kUtf32Be, "\x00\x11\x00\x00\x00\x00\x30\x42"s, U"\uFFFDあ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeText(c.bytes, c.encoding), c.text);
  }
}

TEST(Encoding, DecodingGrowsPastItsFirstEstimate) {
  // Mostly one byte a character, where two are expected.
  const std::string bytes = std::string(10000, 'a') + "\x82\xA0" + std::string(10000, 'b') + "\xFF";
  EXPECT_EQ(decodeText(bytes, kCp932), std::u32string(10000, U'a') + U"あ" + std::u32string(10000, U'b') + U"\uFFFD");
}

TEST(Encoding, AsciiPreambleKeepsTheJapaneseTextAfterIt) {
  // Sixty ASCII lines push the Japanese line past the sample. The last five characters, 吾輩は
  // followed by CR and LF, must come through as cp932.
  const std::string file = repeatLine("Licence text, line by line.\r\n", 60) + "\x8C\xE1\x94\x79\x82\xCD\r\n";
  const EncodingGuess guess = detectEncoding(file);
  ASSERT_EQ(guess.encoding, kCp932);
  const std::u32string text = decodeText(file, guess.encoding);
  EXPECT_EQ(text.substr(text.size() - 5), U"吾輩は\r\n");
}

TEST(Encoding, ShiftJisOfPaths) {
  // The path decoder reads a 0x5C after a lead byte as part of the character, so 95 5C gives 表. It
  // gives one U+FFFD for each NEC extension, IBM extension or user-defined pair.
  const struct {
    const char* name;
    std::string bytes;
    std::u32string text;
  } cases[] = {
      {"backslash and tilde are ASCII", "C:\\a~b\\", U"C:\\a~b\\"},
      {"trail byte 0x5C", "\x95\x5C\x5C", U"表\\"},
      {"JIS X 0208 wave dash", "\x81\x60", U"〜"},
      {"NEC extension", "\\\x87\x40\\", U"\\\uFFFD\\"},
      {"IBM extension", "\xFA\x40", U"\uFFFD"},
      {"user-defined area", "\xF0\x40", U"\uFFFD"},
      {"half-width katakana", "\xB1", U"ｱ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeShiftJis(c.bytes), c.text);
  }
}

TEST(Encoding, Cp932Console) {
  // The input is UTF-8. あ, the bytes E3 81 82, becomes the cp932 pair 82 A0, and ASCII passes
  // through.
  EXPECT_EQ(encodeCp932("[Error!] \xE3\x81\x82"), "[Error!] \x82\xA0");
  EXPECT_EQ(encodeCp932("a\xC3\xA9z"), "a?z");  // é has no cp932 form
}

}  // namespace
}  // namespace typesetter
