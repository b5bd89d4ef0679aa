#include "typesetter/encoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "typesetter/utf8.h"

namespace typesetter {
namespace {

// Code points in the host's byte order, so that iconv writes char32_t directly.
constexpr const char* kUtf32Host = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::system_error(errno, std::generic_category(),
                              std::string("iconv_open(") + to + ", " + from + ")");
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  iconv_t get() const { return cd_; }
  void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// How many bytes an ill-formed sequence at the head of `rest` takes, so that it
// becomes one U+FFFD. A byte that cannot belong to the sequence starts the
// next character.
using SkipRule = size_t (*)(std::string_view rest);

// A lead and a trail byte with no character behind them (a Windows extension
// under Shift_JIS) stand for one character, and so become one U+FFFD.
size_t skipShiftJis(std::string_view rest) {
  const unsigned char lead = byteAt(rest, 0);
  const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  if (!isLead || rest.size() < 2) return 1;
  const unsigned char trail = byteAt(rest, 1);
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC) ? 2 : 1;
}

size_t skipEucJp(std::string_view rest) {
  const size_t length = byteAt(rest, 0) == 0x8F ? 3 : 2;  // JIS X 0212 takes three bytes
  size_t k = 1;
  while (k < length && k < rest.size() && byteAt(rest, k) >= 0x80) ++k;
  return k;
}

size_t skipIso2022Jp(std::string_view rest) {
  // A failing graphic byte can only be the first of a two-byte character.
  const auto graphic = [&](size_t i) { return byteAt(rest, i) >= 0x21 && byteAt(rest, i) <= 0x7E; };
  return graphic(0) && rest.size() >= 2 && graphic(1) ? 2 : 1;
}

size_t skipUtf16(std::string_view rest) { return std::min<size_t>(2, rest.size()); }
size_t skipUtf32(std::string_view rest) { return std::min<size_t>(4, rest.size()); }

size_t skipUtf8Character(std::string_view rest) {
  size_t k = 1;
  while (k < rest.size() && (byteAt(rest, k) & 0xC0) == 0x80) ++k;
  return k;
}

// Runs `cd` over `bytes`, appending the output to `out` (units of `Unit`),
// with room for `estimate` units at first. Each ill-formed or truncated
// sequence becomes one `replacement`. Returns false at the first ill-formed
// sequence instead when `replacement` is absent.
template <typename Unit>
bool convert(Iconv& cd, std::string_view bytes, SkipRule skip, const Unit* replacement,
             std::basic_string<Unit>& out, size_t estimate) {
  const size_t start = out.size();
  out.resize(start + estimate + 4);
  char* in = const_cast<char*>(bytes.data());
  size_t inleft = bytes.size();
  size_t written = start;
  const auto pump = [&](char** inp, size_t* inleftp) {
    for (;;) {
      char* o = reinterpret_cast<char*>(out.data() + written);
      size_t oleft = (out.size() - written) * sizeof(Unit);
      const size_t r = iconv(cd.get(), inp, inleftp, &o, &oleft);
      const int err = errno;
      written = out.size() - oleft / sizeof(Unit);
      if (r != static_cast<size_t>(-1)) return 0;
      if (err != E2BIG) return err;
      out.resize(out.size() * 2 + 16);
    }
  };
  while (inleft > 0) {
    const int err = pump(&in, &inleft);
    if (err == 0) break;
    if (err != EILSEQ && err != EINVAL)
      throw std::system_error(err, std::generic_category(), "iconv");
    if (!replacement) {
      out.resize(start);
      return false;
    }
    if (written == out.size()) out.resize(out.size() * 2 + 16);
    out[written++] = *replacement;
    const size_t k = err == EINVAL ? inleft : skip(std::string_view(in, inleft));
    in += k;
    inleft -= k;
  }
  pump(nullptr, nullptr);  // the shift back to the initial state, if any
  out.resize(written);
  return true;
}

// `bytesPerCharacter`: about how many bytes a character of the text takes,
// so that the output is not made (and written) much larger than it needs.
std::u32string decodeWith(const char* charset, std::string_view bytes, SkipRule skip, size_t bytesPerCharacter) {
  Iconv cd(kUtf32Host, charset);
  std::u32string out;
  const char32_t replacement = 0xFFFD;
  convert(cd, bytes, skip, &replacement, out, bytes.size() / bytesPerCharacter + bytes.size() / 8);
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool isSevenBitWithoutEscape(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\x1B') return false;
  return true;
}

// The elimination by lines: which candidates still decode every line seen.
class Elimination {
 public:
  enum Candidate { kAsciiC, kUtf8C, kCp932C, kEucJpC, kJisC, kCount };
  enum class Outcome { kDecided, kNoneFits, kUndecided };

  Elimination() : cp932_(kUtf32Host, "CP932"), eucjp_(kUtf32Host, "EUC-JP"), jis_(kUtf32Host, "ISO-2022-JP") {
    alive_.fill(true);
  }

  bool alive(Candidate c) const { return alive_[c]; }
  std::string_view verdict() const {
    static constexpr std::array<std::string_view, kCount> names = {kAscii, kUtf8, kCp932, kEucJp, kSevenBitJis};
    for (int c = 0; c < kCount; ++c)
      if (alive_[c]) return names[c];
    return {};
  }

  // Examines `text` line by line (lines cut at CR LF, CR or LF) until one
  // candidate is left or none.
  Outcome run(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find_first_of("\r\n", i);
      if (end == std::string_view::npos) end = text.size();
      const Outcome outcome = examine(text.substr(i, end - i));
      if (outcome != Outcome::kUndecided) return outcome;
      i = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return Outcome::kUndecided;
  }

 private:
  Outcome examine(std::string_view line) {
    // Every candidate decodes a 7-bit line without ESC (an empty one too).
    if (isSevenBitWithoutEscape(line)) return Outcome::kUndecided;
    if (line.find('\x1B') != std::string_view::npos)
      alive_[kAsciiC] = alive_[kUtf8C] = alive_[kCp932C] = alive_[kEucJpC] = false;
    alive_[kAsciiC] = false;  // a byte of 0x80 or above, or ESC
    if (alive_[kUtf8C]) alive_[kUtf8C] = isWellFormedUtf8(line);
    if (alive_[kCp932C]) alive_[kCp932C] = decodes(cp932_, line);
    if (alive_[kEucJpC]) alive_[kEucJpC] = decodes(eucjp_, line);
    if (alive_[kJisC]) alive_[kJisC] = isSevenBitJis(line);
    const auto left = std::count(alive_.begin(), alive_.end(), true);
    if (left == 0) return Outcome::kNoneFits;
    return left == 1 ? Outcome::kDecided : Outcome::kUndecided;
  }

  bool decodes(Iconv& cd, std::string_view line) {
    cd.reset();
    scratch_.clear();
    return convert<char32_t>(cd, line, nullptr, nullptr, scratch_, line.size());
  }

  // 7-bit bytes, every escape sequence one of the designations of ISO-2022-JP
  // (the converter lets unknown ones through), and every character mapped.
  bool isSevenBitJis(std::string_view line) {
    static constexpr std::string_view designations[] = {"\x1B(B", "\x1B(J", "\x1B$@", "\x1B$B"};
    for (size_t i = 0; i < line.size(); ++i) {
      if (byteAt(line, i) >= 0x80) return false;
      if (line[i] == '\x1B' &&
          std::none_of(std::begin(designations), std::end(designations),
                       [&](std::string_view d) { return startsWith(line.substr(i), d); }))
        return false;
    }
    return decodes(jis_, line);
  }

  std::array<bool, kCount> alive_;
  Iconv cp932_, eucjp_, jis_;
  std::u32string scratch_;
};

EncodingGuess guessByteOrder(std::string_view sample) {
  // A UTF-32 character has a zero 16-bit unit; two zero bytes that straddle
  // two UTF-16 units (U+3000 after a line feed: 0A 00 00 30) do not count.
  bool zeroUnit = false;
  for (size_t i = 0; i + 1 < sample.size(); i += 2)
    if (sample[i] == 0 && sample[i + 1] == 0) {
      zeroUnit = true;
      break;
    }
  long big = 0, little = 0;
  const size_t width = zeroUnit ? 4 : 2;
  for (size_t i = 0; i + width <= sample.size(); i += width) {
    const size_t half = width / 2;
    bool highZero = true, lowZero = true;
    for (size_t k = 0; k < half; ++k) {
      highZero = highZero && sample[i + k] == 0;
      lowZero = lowZero && sample[i + half + k] == 0;
    }
    big += !lowZero;
    little += !highZero;
  }
  if (big == little) return {"", GuessFailure::kByteOrderUndecidable};
  if (zeroUnit) return {std::string(big > little ? kUtf32Be : kUtf32Le), GuessFailure::kNone};
  return {std::string(big > little ? kUtf16Be : kUtf16Le), GuessFailure::kNone};
}

}  // namespace

std::string_view describe(GuessFailure failure) {
  switch (failure) {
    case GuessFailure::kNone: return "detected";
    case GuessFailure::kNoEncodingFits: return "no encoding fits";
    case GuessFailure::kSeveralEncodingsFit: return "more than one encoding fits";
    case GuessFailure::kByteOrderUndecidable: return "the byte order is undecidable";
  }
  return "unknown failure";
}

std::string_view detectionSample(std::string_view file) {
  size_t end = 0;
  for (int line = 0; line < 50; ++line) {
    const size_t lf = file.find('\n', end);
    if (lf == std::string_view::npos) return file;
    end = lf + 1;
  }
  return file.substr(0, end);
}

EncodingGuess detectEncoding(std::string_view file) {
  const std::string_view sample = detectionSample(file);
  if (sample.empty()) return {};
  if (startsWith(sample, "\xEF\xBB\xBF")) return {std::string(kUtf8), GuessFailure::kNone};
  if (startsWith(sample, std::string_view("\x00\x00\xFE\xFF", 4)) ||
      startsWith(sample, std::string_view("\xFF\xFE\x00\x00", 4)))
    return {std::string(kUtf32Bom), GuessFailure::kNone};
  if (startsWith(sample, "\xFE\xFF") || startsWith(sample, "\xFF\xFE"))
    return {std::string(kUtf16Bom), GuessFailure::kNone};
  if (sample.find('\0') != std::string_view::npos) return guessByteOrder(sample);

  Elimination elimination;
  auto outcome = elimination.run(sample);
  if (outcome == Elimination::Outcome::kUndecided && elimination.alive(Elimination::kAsciiC)) {
    // Plain ASCII so far: look on only if the rest of the file is not.
    const std::string_view rest = file.substr(sample.size());
    if (isSevenBitWithoutEscape(rest)) return {std::string(kAscii), GuessFailure::kNone};
    outcome = elimination.run(rest);
  }
  switch (outcome) {
    case Elimination::Outcome::kDecided:
      return {std::string(elimination.verdict()), GuessFailure::kNone};
    case Elimination::Outcome::kNoneFits:
      return {"", GuessFailure::kNoEncodingFits};
    case Elimination::Outcome::kUndecided:
      break;
  }
  // Only an ASCII sample is decided by running out of lines; anything past it
  // was examined above and left more than one candidate.
  return {"", GuessFailure::kSeveralEncodingsFit};
}

std::u32string decodeText(std::string_view bytes, std::string_view encoding) {
  if (encoding == kUtf8) {
    if (startsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return decodeUtf8(bytes);
  }
  if (encoding == kAscii) {
    std::u32string out(bytes.size(), U'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = byteAt(bytes, i) < 0x80 ? byteAt(bytes, i) : 0xFFFD;
    return out;
  }
  // Japanese text takes two bytes a character in these.
  if (encoding == kCp932) return decodeWith("CP932", bytes, skipShiftJis, 2);
  if (encoding == kEucJp) return decodeWith("EUC-JP", bytes, skipEucJp, 2);
  if (encoding == kSevenBitJis) return decodeWith("ISO-2022-JP", bytes, skipIso2022Jp, 2);
  if (encoding == kUtf16Bom || encoding == kUtf32Bom) {
    const bool wide = encoding == kUtf32Bom;
    const size_t mark = wide ? 4 : 2;
    if (bytes.size() < mark) return {};
    const bool bigEndian = byteAt(bytes, 0) == 0 || byteAt(bytes, 0) == 0xFE;
    return decodeWith(wide ? (bigEndian ? "UTF-32BE" : "UTF-32LE") : (bigEndian ? "UTF-16BE" : "UTF-16LE"),
                      bytes.substr(mark), wide ? skipUtf32 : skipUtf16, mark);
  }
  if (encoding == kUtf16Be || encoding == kUtf16Le)
    return decodeWith(std::string(encoding).c_str(), bytes, skipUtf16, 2);
  if (encoding == kUtf32Be || encoding == kUtf32Le)
    return decodeWith(std::string(encoding).c_str(), bytes, skipUtf32, 4);
  throw std::invalid_argument("unknown encoding verdict: " + std::string(encoding));
}

std::u32string decodeShiftJis(std::string_view bytes) {
  // The converter's Shift_JIS has JIS X 0201 Roman in the low half; its yen
  // sign and overline come from 0x5C and 0x7E alone (JIS X 0208 gives the
  // full-width forms), so mapping them back yields ASCII.
  std::u32string text = decodeWith("SHIFT_JIS", bytes, skipShiftJis, 1);
  for (char32_t& c : text) {
    if (c == 0x00A5) c = U'\\';
    if (c == 0x203E) c = U'~';
  }
  return text;
}

std::u32string decodeJisX0213(int plane, int row, int cell) {
  if (plane < 1 || plane > 2 || row < 1 || row > 94 || cell < 1 || cell > 94) return {};
  std::string bytes;
  if (plane == 2) bytes += '\x8F';  // plane 2 takes the single shift of code set 3
  bytes += static_cast<char>(0xA0 + row);
  bytes += static_cast<char>(0xA0 + cell);
  Iconv cd(kUtf32Host, "EUC-JISX0213");
  std::u32string out;
  if (!convert<char32_t>(cd, bytes, nullptr, nullptr, out, 2)) return {};
  return out;
}

std::string encodeCp932(std::string_view utf8) {
  Iconv cd("CP932", "UTF-8");
  std::string out;
  const char question = '?';
  convert(cd, utf8, skipUtf8Character, &question, out, utf8.size());
  return out;
}

}  // namespace typesetter
