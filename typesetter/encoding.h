// Character encodings of manuscripts: detection and decoding.
//
// A manuscript file comes in one of the encodings a Japanese text editor
// writes. `detectEncoding` looks at its first 50 lines and names the encoding
// (the verdict); `decodeText` turns the bytes into code points by a verdict.
// Decoding never fails: bytes that cannot be decoded become U+FFFD, so one bad
// byte costs one character and not the rest of the text. The decoders are the
// project's own, on tables read off the C library's iconv (encoding_tables.inc,
// written by gen_encoding_tables), so every platform gives the same text.
#ifndef TYPESETTER_ENCODING_H_
#define TYPESETTER_ENCODING_H_

#include <string>
#include <string_view>

namespace typesetter {

// Verdicts. The first five are the candidates of the elimination by lines.
inline constexpr std::string_view kAscii = "ascii";
inline constexpr std::string_view kUtf8 = "utf8";
inline constexpr std::string_view kCp932 = "cp932";  // Windows-31J
inline constexpr std::string_view kEucJp = "euc-jp";
inline constexpr std::string_view kSevenBitJis = "7bit-jis";  // ISO-2022-JP
// With a byte-order mark, which the decoding consumes.
inline constexpr std::string_view kUtf16Bom = "UTF-16";
inline constexpr std::string_view kUtf32Bom = "UTF-32";
inline constexpr std::string_view kUtf16Be = "UTF-16BE";
inline constexpr std::string_view kUtf16Le = "UTF-16LE";
inline constexpr std::string_view kUtf32Be = "UTF-32BE";
inline constexpr std::string_view kUtf32Le = "UTF-32LE";

enum class GuessFailure {
  kNone,
  kNoEncodingFits,         // every candidate failed on some line
  kSeveralEncodingsFit,    // more than one candidate decodes the whole sample
  kByteOrderUndecidable,   // UTF-16/32 with as many big- as little-endian units
};

struct EncodingGuess {
  std::string encoding;  // the verdict; empty for an empty sample or a failure
  GuessFailure failure = GuessFailure::kNone;
};

// A short English description of a failure, for the error line.
std::string_view describe(GuessFailure failure);

// The detection sample: the first 50 lines, each line ending with (and
// including) an LF byte; a file of fewer lines whole.
std::string_view detectionSample(std::string_view file);

// Detects the encoding of a whole manuscript file from its detection sample.
// When the sample is plain ASCII but the rest of the file holds bytes of 0x80
// and above (or ESC), the elimination goes on over the rest of the file, so a
// long ASCII preamble does not turn the Japanese text after it into U+FFFD.
EncodingGuess detectEncoding(std::string_view file);

// Decodes `bytes` by a verdict of `detectEncoding`. A UTF-8 byte-order mark is
// dropped; ill-formed UTF-8 is decoded with each maximal ill-formed subpart
// replaced by U+FFFD.
std::u32string decodeText(std::string_view bytes, std::string_view encoding);

// Shift_JIS as paths under the Windows conventions carry it: JIS X 0208 with
// ASCII in the low half (0x5C is the backslash); the Windows extensions and
// everything else undecodable become U+FFFD.
std::u32string decodeShiftJis(std::string_view bytes);

// The character of JIS X 0213 at plane 1 or 2, row and cell 1 to 94, through
// EUC-JISX0213 of the C library's iconv (a few cells give two code points, a
// kana and a combining mark). Empty for a cell that holds no character.
std::u32string decodeJisX0213(int plane, int row, int cell);

// Encodes UTF-8 text as cp932 for a console in that code page; a character that
// cp932 lacks becomes "?".
std::string encodeCp932(std::string_view utf8);

}  // namespace typesetter

#endif  // TYPESETTER_ENCODING_H_
