#include "typesetter/encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "typesetter/utf8.h"

namespace typesetter {
namespace {

#include "typesetter/encoding_tables.inc"

unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// What a decoder finds at the head of the bytes left: a character, a shift
// between character sets (ISO-2022-JP's escape sequences), a sequence that
// the end of the bytes cuts short, or an ill-formed one.
struct Step {
  enum Kind { kCharacter, kShift, kTruncated, kIllFormed } kind;
  size_t length = 0;
  char32_t character = 0;
};
constexpr Step kTruncated{Step::kTruncated};
constexpr Step kIllFormed{Step::kIllFormed};

// The place of each lead byte among the leads of a table of single bytes,
// which is its row in the table of pairs.
constexpr std::array<uint8_t, 256> leadPlaces(const char16_t (&singles)[256]) {
  std::array<uint8_t, 256> places{};
  int place = 0;
  for (int b = 0; b < 256; ++b)
    if (singles[b] == kLeadByte) places[b] = static_cast<uint8_t>(place++);
  return places;
}
constexpr std::array<uint8_t, 256> kCp932LeadPlaces = leadPlaces(kCp932Singles);
constexpr std::array<uint8_t, 256> kEucJpLeadPlaces = leadPlaces(kEucJpSingles);

// The entry of a table of pairs; a trail byte outside its columns is none.
template <size_t Rows, size_t Columns>
char16_t pairOf(const char16_t (&pairs)[Rows][Columns], int firstTrail, size_t row, unsigned char trail) {
  if (trail < firstTrail || static_cast<size_t>(trail - firstTrail) >= Columns) return kNoCharacter;
  return pairs[row][trail - firstTrail];
}

// The step of a table entry other than kLeadByte.
Step singleStep(char16_t single) {
  if (single == kNoCharacter) return kIllFormed;
  return {Step::kCharacter, 1, single};
}
Step pairStep(char16_t pair, size_t length) {
  if (pair == kNoCharacter) return kIllFormed;
  return {Step::kCharacter, length, pair};
}

// JIS X 0208 at row and cell 1 to 94, which EUC-JP holds from lead 0xA1.
char16_t jisX0208(int row, int cell) {
  return pairOf(kEucJpPairs, kEucJpTrailFirst, kEucJpLeadPlaces[0xA0 + row], static_cast<unsigned char>(0xA0 + cell));
}

Step stepCp932(std::string_view rest) {
  const unsigned char lead = byteAt(rest, 0);
  if (kCp932Singles[lead] != kLeadByte) return singleStep(kCp932Singles[lead]);
  if (rest.size() < 2) return kTruncated;
  return pairStep(pairOf(kCp932Pairs, kCp932TrailFirst, kCp932LeadPlaces[lead], byteAt(rest, 1)), 2);
}

// Shift_JIS: JIS X 0208 with two rows to a lead byte.
Step stepShiftJis(std::string_view rest) {
  const unsigned char lead = byteAt(rest, 0);
  if (kShiftJisSingles[lead] != kLeadByte) return singleStep(kShiftJisSingles[lead]);
  if (rest.size() < 2) return kTruncated;
  const unsigned char trail = byteAt(rest, 1);
  if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return kIllFormed;
  const int rows = lead <= 0x9F ? lead - 0x80 : lead - 0xC0;  // rows 2 * rows - 1 and 2 * rows
  if (trail >= 0x9F) return pairStep(jisX0208(2 * rows, trail - 0x9E), 2);
  return pairStep(jisX0208(2 * rows - 1, trail - (trail < 0x80 ? 0x3F : 0x40)), 2);
}

Step stepEucJp(std::string_view rest) {
  const unsigned char lead = byteAt(rest, 0);
  if (kEucJpSingles[lead] != kLeadByte) return singleStep(kEucJpSingles[lead]);
  if (rest.size() < 2) return kTruncated;
  const unsigned char second = byteAt(rest, 1);
  const char16_t pair = pairOf(kEucJpPairs, kEucJpTrailFirst, kEucJpLeadPlaces[lead], second);
  if (pair != kLeadByte) return pairStep(pair, 2);
  // JIS X 0212 after 0x8F: the table of triples has a row for each second byte.
  if (rest.size() < 3) return kTruncated;
  return pairStep(pairOf(kEucJpTriples, kEucJpTrailFirst, second - kEucJpTrailFirst, byteAt(rest, 2)), 3);
}

// ISO-2022-JP as the C library's converter reads it: the four designations
// switch sets; an unknown escape sequence and control bytes pass through as
// they are; a byte of 0x80 or above is ill-formed anywhere.
class Iso2022JpSteps {
 public:
  Step operator()(std::string_view rest) {
    const unsigned char b = byteAt(rest, 0);
    if (b == 0x1B) {
      // An escape sequence cut by the end is not read as an unknown one.
      if (rest.size() < 3) return kTruncated;
      const std::string_view designation = rest.substr(1, 2);
      if (designation == "(B") return shift(Set::kAscii);
      if (designation == "(J") return shift(Set::kRoman);
      if (designation == "$@" || designation == "$B") return shift(Set::kJisX0208);
    }
    if (b >= 0x80) return kIllFormed;
    if (set_ == Set::kAscii || b < 0x21 || b == 0x7F) return {Step::kCharacter, 1, b};
    if (set_ == Set::kRoman) return {Step::kCharacter, 1, b == 0x5C ? U'\u00A5' : b == 0x7E ? U'\u203E' : b};
    if (rest.size() < 2) return kTruncated;
    const unsigned char cell = byteAt(rest, 1);
    if (cell < 0x21 || cell > 0x7E) return kIllFormed;
    return pairStep(jisX0208(b - 0x20, cell - 0x20), 2);
  }

 private:
  enum class Set { kAscii, kRoman, kJisX0208 };
  Step shift(Set set) {
    set_ = set;
    return {Step::kShift, 3};
  }
  Set set_ = Set::kAscii;
};

uint32_t unitAt(std::string_view s, size_t i, size_t width, bool bigEndian) {
  uint32_t unit = 0;
  for (size_t k = 0; k < width; ++k) unit |= static_cast<uint32_t>(byteAt(s, i + k)) << 8 * (bigEndian ? width - 1 - k : k);
  return unit;
}

template <bool BigEndian>
Step stepUtf16(std::string_view rest) {
  if (rest.size() < 2) return kTruncated;
  const uint32_t first = unitAt(rest, 0, 2, BigEndian);
  if (first < 0xD800 || first > 0xDFFF) return {Step::kCharacter, 2, first};
  if (first >= 0xDC00) return kIllFormed;  // a low surrogate alone
  if (rest.size() < 4) return kTruncated;
  const uint32_t second = unitAt(rest, 2, 2, BigEndian);
  if (second < 0xDC00 || second > 0xDFFF) return kIllFormed;
  return {Step::kCharacter, 4, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00)};
}

template <bool BigEndian>
Step stepUtf32(std::string_view rest) {
  if (rest.size() < 4) return kTruncated;
  const uint32_t unit = unitAt(rest, 0, 4, BigEndian);
  if (unit >= 0x110000 || (unit >= 0xD800 && unit < 0xE000)) return kIllFormed;
  return {Step::kCharacter, 4, unit};
}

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

// Runs the steps of a decoder over `bytes`, appending the characters to `out`.
// Each ill-formed sequence becomes one U+FFFD, of as many bytes as `skip`
// says, and a truncated one at the end takes the rest. Without `skip`, the
// first of either ends the decoding and the result is false.
template <typename Steps>
bool decodeSteps(std::string_view bytes, Steps&& steps, SkipRule skip, std::u32string& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    const Step step = steps(rest);
    switch (step.kind) {
      case Step::kCharacter:
        out += step.character;
        [[fallthrough]];
      case Step::kShift:
        i += step.length;
        break;
      case Step::kIllFormed:
      case Step::kTruncated:
        if (!skip) return false;
        out += U'\uFFFD';
        i += step.kind == Step::kTruncated ? rest.size() : skip(rest);
        break;
    }
  }
  return true;
}

// `bytesPerCharacter`: about how many bytes a character of the text takes,
// so that the output is not made much larger than it needs.
template <typename Steps>
std::u32string decodeWith(std::string_view bytes, Steps&& steps, SkipRule skip, size_t bytesPerCharacter) {
  std::u32string out;
  out.reserve(bytes.size() / bytesPerCharacter + bytes.size() / 8);
  decodeSteps(bytes, steps, skip, out);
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

  Elimination() { alive_.fill(true); }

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
    if (alive_[kCp932C]) alive_[kCp932C] = decodes(line, stepCp932);
    if (alive_[kEucJpC]) alive_[kEucJpC] = decodes(line, stepEucJp);
    if (alive_[kJisC]) alive_[kJisC] = isSevenBitJis(line);
    const auto left = std::count(alive_.begin(), alive_.end(), true);
    if (left == 0) return Outcome::kNoneFits;
    return left == 1 ? Outcome::kDecided : Outcome::kUndecided;
  }

  // Each line is decoded from the initial state.
  template <typename Steps>
  bool decodes(std::string_view line, Steps&& steps) {
    scratch_.clear();
    return decodeSteps(line, steps, nullptr, scratch_);
  }

  // 7-bit bytes, every escape sequence one of the designations of ISO-2022-JP
  // (the decoder lets unknown ones through), and every character mapped.
  bool isSevenBitJis(std::string_view line) {
    static constexpr std::string_view designations[] = {"\x1B(B", "\x1B(J", "\x1B$@", "\x1B$B"};
    for (size_t i = 0; i < line.size(); ++i) {
      if (byteAt(line, i) >= 0x80) return false;
      if (line[i] == '\x1B' &&
          std::none_of(std::begin(designations), std::end(designations),
                       [&](std::string_view d) { return startsWith(line.substr(i), d); }))
        return false;
    }
    return decodes(line, Iso2022JpSteps());
  }

  std::array<bool, kCount> alive_;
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
  if (encoding == kCp932) return decodeWith(bytes, stepCp932, skipShiftJis, 2);
  if (encoding == kEucJp) return decodeWith(bytes, stepEucJp, skipEucJp, 2);
  if (encoding == kSevenBitJis) return decodeWith(bytes, Iso2022JpSteps(), skipIso2022Jp, 2);
  if (encoding == kUtf16Bom || encoding == kUtf32Bom) {
    const bool wide = encoding == kUtf32Bom;
    const size_t mark = wide ? 4 : 2;
    if (bytes.size() < mark) return {};
    const bool bigEndian = byteAt(bytes, 0) == 0 || byteAt(bytes, 0) == 0xFE;
    return decodeText(bytes.substr(mark), wide ? (bigEndian ? kUtf32Be : kUtf32Le) : (bigEndian ? kUtf16Be : kUtf16Le));
  }
  if (encoding == kUtf16Be) return decodeWith(bytes, stepUtf16<true>, skipUtf16, 2);
  if (encoding == kUtf16Le) return decodeWith(bytes, stepUtf16<false>, skipUtf16, 2);
  if (encoding == kUtf32Be) return decodeWith(bytes, stepUtf32<true>, skipUtf32, 4);
  if (encoding == kUtf32Le) return decodeWith(bytes, stepUtf32<false>, skipUtf32, 4);
  throw std::invalid_argument("unknown encoding verdict: " + std::string(encoding));
}

std::u32string decodeShiftJis(std::string_view bytes) {
  // Shift_JIS has JIS X 0201 Roman in the low half; its yen sign and overline
  // come from 0x5C and 0x7E alone (JIS X 0208 gives the full-width forms), so
  // mapping them back yields ASCII.
  std::u32string text = decodeWith(bytes, stepShiftJis, skipShiftJis, 1);
  for (char32_t& c : text) {
    if (c == 0x00A5) c = U'\\';
    if (c == 0x203E) c = U'~';
  }
  return text;
}

std::u32string decodeJisX0213(int plane, int row, int cell) {
  if (plane < 1 || plane > 2 || row < 1 || row > 94 || cell < 1 || cell > 94) return {};
  const char32_t c = kJisX0213[plane - 1][(row - 1) * 94 + cell - 1];
  if (c == 0) return {};
  if (c < 0x110000) return std::u32string(1, c);
  const auto& pair = kJisX0213Pairs[c - 0x110000];
  return std::u32string(pair, pair + 2);
}

std::string encodeCp932(std::string_view utf8) {
  // The first sequence in byte order that decodes to a character, where the
  // generated exceptions do not say otherwise; a pair as lead * 256 + trail.
  static const std::unordered_map<char32_t, uint32_t> forms = [] {
    std::unordered_map<char32_t, uint32_t> inverse;
    for (int b = 0; b < 256; ++b)
      if (kCp932Singles[b] < kLeadByte) inverse.emplace(kCp932Singles[b], b);
    for (int lead = 0; lead < 256; ++lead) {
      if (kCp932Singles[lead] != kLeadByte) continue;
      const auto& row = kCp932Pairs[kCp932LeadPlaces[lead]];
      for (size_t t = 0; t < std::size(row); ++t)
        if (row[t] < kLeadByte) inverse.emplace(row[t], lead << 8 | (kCp932TrailFirst + t));
    }
    for (const auto& [c, bytes] : kCp932EncodingExceptions) {
      if (bytes == 0)
        inverse.erase(c);
      else
        inverse[c] = bytes;
    }
    return inverse;
  }();
  std::string out;
  out.reserve(utf8.size());
  for (char32_t c : decodeUtf8(utf8)) {
    const auto it = forms.find(c);
    if (it == forms.end()) {
      out += '?';
    } else if (it->second == kNothingWritten) {
      continue;
    } else if (it->second > 0xFF) {
      out += static_cast<char>(it->second >> 8);
      out += static_cast<char>(it->second & 0xFF);
    } else {
      out += static_cast<char>(it->second);
    }
  }
  return out;
}

}  // namespace typesetter
