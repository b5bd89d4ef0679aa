// Writes typesetter/encoding_tables.inc: the decoding tables of the Japanese
// encodings a manuscript comes in, read off the C library's iconv by
// converting every byte sequence of one character, so that the project's own
// decoders give what iconv gives on every platform, with or without iconv.
//
//   build/bin/gen_encoding_tables > typesetter/encoding_tables.inc
//
// The decoders assume a shape of each encoding (which bytes lead, the range of
// trail bytes, ISO-2022-JP sharing EUC-JP's JIS X 0208, Shift_JIS being JIS
// X 0208 moved); the generator checks each assumption against iconv and
// stops with a message when one does not hold.
#include <gnu/libc-version.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "typesetter/iconv_reference.h"

namespace {

// The markers in the tables; no character of these encodings has either value.
constexpr char16_t kNoCharacter = 0xFFFF;
constexpr char16_t kLeadByte = 0xFFFE;
// An encoding to cp932 that writes nothing (iconv drops the tag characters).
constexpr unsigned kNothingWritten = 0x10000;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "gen_encoding_tables: %s\n", message.c_str());
  std::exit(1);
}

using iconv_reference::Converter;
using iconv_reference::hexBytes;

// Decodes bytes of one encoding into code points (UTF-32LE read back).
class Decoder {
 public:
  explicit Decoder(const char* charset) : charset_(charset), cd_("UTF-32LE", charset) {}

  struct Result {
    Converter::Kind kind;
    std::u32string text;
  };
  Result decode(const std::string& bytes) {
    const Converter::Result r = cd_.convert(bytes);
    const std::u32string text = iconv_reference::fromUtf32Le(r.output);
    if (r.kind != Converter::Kind::kComplete && !text.empty())
      fail(charset_ + ": " + hexBytes(bytes) + " fails after giving characters");
    return {r.kind, text};
  }

  // The one BMP character `bytes` decode to, kLeadByte for a prefix of a
  // longer sequence, or kNoCharacter.
  char16_t unit(const std::string& bytes) {
    const Result r = decode(bytes);
    if (r.kind == Converter::Kind::kIncomplete) return kLeadByte;
    if (r.kind == Converter::Kind::kInvalid) return kNoCharacter;
    if (r.text.size() != 1 || r.text[0] >= kLeadByte || (r.text[0] >= 0xD800 && r.text[0] < 0xE000))
      fail(charset_ + ": " + hexBytes(bytes) + " is not one character of the BMP");
    return static_cast<char16_t>(r.text[0]);
  }

  const std::string& charset() const { return charset_; }

 private:
  std::string charset_;
  Converter cd_;
};

struct TrailRange {
  int first = 256, last = -1;
  int size() const { return last - first + 1; }
};

std::vector<char16_t> singles(Decoder& decoder) {
  std::vector<char16_t> table;
  for (int b = 0; b < 256; ++b) table.push_back(decoder.unit(std::string(1, static_cast<char>(b))));
  return table;
}

std::vector<int> leadsOf(const std::vector<char16_t>& singleTable) {
  std::vector<int> leads;
  for (int b = 0; b < 256; ++b)
    if (singleTable[b] == kLeadByte) leads.push_back(b);
  return leads;
}

// The range of trail bytes that give anything but an error after one of
// `prefixes`; every byte outside it must be an error.
TrailRange trailRange(Decoder& decoder, const std::vector<std::string>& prefixes) {
  TrailRange range;
  for (const std::string& prefix : prefixes)
    for (int t = 0; t < 256; ++t)
      if (decoder.unit(prefix + static_cast<char>(t)) != kNoCharacter) {
        range.first = std::min(range.first, t);
        range.last = std::max(range.last, t);
      }
  if (range.last < 0) fail(decoder.charset() + ": no sequence of two bytes decodes");
  return range;
}

// Rows of `prefixes`, each over the trail range.
std::vector<char16_t> rowsOf(Decoder& decoder, const std::vector<std::string>& prefixes, TrailRange range) {
  std::vector<char16_t> table;
  for (const std::string& prefix : prefixes)
    for (int t = range.first; t <= range.last; ++t) table.push_back(decoder.unit(prefix + static_cast<char>(t)));
  return table;
}

void printTable(const char* type, const char* name, const std::string& dimensions, const std::vector<char32_t>& values,
                const char* comment) {
  std::printf("\n// %s\ninline constexpr %s %s%s = {", comment, type, name, dimensions.c_str());
  for (size_t i = 0; i < values.size(); ++i) std::printf("%s0x%X,", i % 16 == 0 ? "\n" : "", static_cast<unsigned>(values[i]));
  std::printf("\n};\n");
}

void printTable16(const char* name, const std::string& dimensions, const std::vector<char16_t>& values, const char* comment) {
  printTable("char16_t", name, dimensions, std::vector<char32_t>(values.begin(), values.end()), comment);
}

std::string dim(size_t n) { return "[" + std::to_string(n) + "]"; }
std::string dim(size_t n, size_t m) { return dim(n) + dim(m); }

std::vector<std::string> prefixesOf(const std::vector<int>& leads, const std::string& before = "") {
  std::vector<std::string> prefixes;
  for (int lead : leads) prefixes.push_back(before + static_cast<char>(lead));
  return prefixes;
}

}  // namespace

int main() {
  std::printf("// Generated by gen_encoding_tables from the iconv of GNU libc %s. Do not edit;\n", gnu_get_libc_version());
  std::printf("// build/bin/gen_encoding_tables > typesetter/encoding_tables.inc\n");
  std::printf("//\n// Single bytes give their character, kLeadByte or kNoCharacter; pairs are\n");
  std::printf("// indexed by the lead's place among the leads and by the trail byte.\n");
  std::printf("\ninline constexpr char16_t kNoCharacter = 0x%X;\ninline constexpr char16_t kLeadByte = 0x%X;\n",
              kNoCharacter, kLeadByte);
  std::printf("inline constexpr char32_t kNothingWritten = 0x%X;\n", kNothingWritten);

  // cp932: single bytes and pairs.
  Decoder cp932("CP932");
  const std::vector<char16_t> cp932Singles = singles(cp932);
  const std::vector<int> cp932Leads = leadsOf(cp932Singles);
  const TrailRange cp932Trails = trailRange(cp932, prefixesOf(cp932Leads));
  const std::vector<char16_t> cp932Pairs = rowsOf(cp932, prefixesOf(cp932Leads), cp932Trails);
  for (char16_t c : cp932Pairs)
    if (c == kLeadByte) fail("CP932: a sequence of three bytes");
  std::printf("\ninline constexpr int kCp932TrailFirst = 0x%X;\n", cp932Trails.first);
  printTable16("kCp932Singles", dim(256), cp932Singles, "cp932 (Windows-31J)");
  printTable16("kCp932Pairs", dim(cp932Leads.size(), cp932Trails.size()), cp932Pairs, "cp932 pairs");

  // EUC-JP: single bytes, pairs (code sets 1 and 2), triples after 0x8F
  // (code set 3, JIS X 0212).
  Decoder eucJp("EUC-JP");
  const std::vector<char16_t> eucJpSingles = singles(eucJp);
  const std::vector<int> eucJpLeads = leadsOf(eucJpSingles);
  const TrailRange eucJpTrails = trailRange(eucJp, prefixesOf(eucJpLeads));
  const std::vector<char16_t> eucJpPairs = rowsOf(eucJp, prefixesOf(eucJpLeads), eucJpTrails);
  std::vector<std::string> tripleLeads;
  for (size_t i = 0; i < eucJpLeads.size(); ++i)
    for (int t = 0; t < eucJpTrails.size(); ++t)
      if (eucJpPairs[i * eucJpTrails.size() + t] == kLeadByte)
        tripleLeads.push_back(std::string{static_cast<char>(eucJpLeads[i])});
  if (tripleLeads.empty()) fail("EUC-JP: no sequence of three bytes");
  for (const std::string& lead : tripleLeads)
    if (lead != "\x8F") fail("EUC-JP: a sequence of three bytes after " + hexBytes(lead));
  std::vector<std::string> tripleSeconds;
  for (int t = eucJpTrails.first; t <= eucJpTrails.last; ++t) tripleSeconds.push_back(std::string("\x8F") + static_cast<char>(t));
  const TrailRange tripleTrails = trailRange(eucJp, tripleSeconds);
  if (tripleTrails.first != eucJpTrails.first || tripleTrails.last != eucJpTrails.last)
    fail("EUC-JP: the third byte's range is not the second's");
  const std::vector<char16_t> eucJpTriples = rowsOf(eucJp, tripleSeconds, tripleTrails);
  for (char16_t c : eucJpTriples)
    if (c == kLeadByte) fail("EUC-JP: a sequence of four bytes");
  std::printf("\ninline constexpr int kEucJpTrailFirst = 0x%X;\n", eucJpTrails.first);
  printTable16("kEucJpSingles", dim(256), eucJpSingles, "EUC-JP");
  printTable16("kEucJpPairs", dim(eucJpLeads.size(), eucJpTrails.size()), eucJpPairs,
               "EUC-JP pairs (JIS X 0208 from lead 0xA1; kLeadByte after 0x8F where a third byte follows)");
  printTable16("kEucJpTriples", dim(tripleTrails.size(), tripleTrails.size()), eucJpTriples,
               "EUC-JP triples after 0x8F: JIS X 0212");

  // JIS X 0208 as EUC-JP's pairs from 0xA1 hold it: ISO-2022-JP (both
  // designations) and Shift_JIS must give the same characters.
  const auto eucJpPair = [&](int row, int cell) {
    for (size_t i = 0; i < eucJpLeads.size(); ++i)
      if (eucJpLeads[i] == 0xA0 + row) return eucJpPairs[i * eucJpTrails.size() + (0xA0 + cell - eucJpTrails.first)];
    fail("EUC-JP: no lead for row " + std::to_string(row));
  };
  Decoder jis("ISO-2022-JP"), shiftJis("SHIFT_JIS");
  for (int row = 1; row <= 94; ++row)
    for (int cell = 1; cell <= 94; ++cell) {
      const char16_t expected = eucJpPair(row, cell);
      const std::string pair{static_cast<char>(0x20 + row), static_cast<char>(0x20 + cell)};
      for (const char* designation : {"\x1B$B", "\x1B$@"}) {
        const Decoder::Result r = jis.decode(designation + pair + "\x1B(B");
        const char16_t got = r.kind != Converter::Kind::kComplete ? kNoCharacter : r.text.size() == 1 ? r.text[0] : 0;
        if (got != expected) fail("ISO-2022-JP: " + hexBytes(designation + pair) + " differs from EUC-JP");
      }
      const int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
      const int trail = row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E;
      if (shiftJis.unit(std::string{static_cast<char>(lead), static_cast<char>(trail)}) != expected)
        fail("SHIFT_JIS: row " + std::to_string(row) + " cell " + std::to_string(cell) + " differs from EUC-JP");
    }
  // Shift_JIS has no pairs beyond JIS X 0208.
  const std::vector<char16_t> shiftJisSingles = singles(shiftJis);
  for (int lead = 0; lead < 256; ++lead) {
    if (shiftJisSingles[lead] != kLeadByte) continue;
    if (lead < 0x81 || (lead > 0x9F && lead < 0xE0) || lead > 0xEF) fail("SHIFT_JIS: lead " + std::to_string(lead));
    for (int t = 0; t < 256; ++t)
      if ((t < 0x40 || t == 0x7F || t > 0xFC) &&
          shiftJis.unit(std::string{static_cast<char>(lead), static_cast<char>(t)}) != kNoCharacter)
        fail("SHIFT_JIS: trail " + std::to_string(t));
  }
  printTable16("kShiftJisSingles", dim(256), shiftJisSingles, "Shift_JIS; its pairs are JIS X 0208, moved");

  // JIS X 0213 by plane, row and cell through EUC-JISX0213; a cell of two code
  // points holds 0x110000 plus its place in kJisX0213Pairs.
  Decoder jisX0213("EUC-JISX0213");
  std::vector<char32_t> cells, pairs;
  for (int plane = 1; plane <= 2; ++plane)
    for (int row = 1; row <= 94; ++row)
      for (int cell = 1; cell <= 94; ++cell) {
        const std::string bytes = iconv_reference::eucJisX0213Bytes(plane, row, cell);
        const Decoder::Result r = jisX0213.decode(bytes);
        if (r.kind != Converter::Kind::kComplete) {
          cells.push_back(0);
        } else if (r.text.size() == 1) {
          cells.push_back(r.text[0]);
        } else if (r.text.size() == 2) {
          cells.push_back(0x110000 + pairs.size() / 2);
          pairs.insert(pairs.end(), r.text.begin(), r.text.end());
        } else {
          fail("EUC-JISX0213: " + hexBytes(bytes) + " gives " + std::to_string(r.text.size()) + " code points");
        }
      }
  printTable("char32_t", "kJisX0213", dim(2, 94 * 94), cells, "JIS X 0213 [plane - 1][(row - 1) * 94 + cell - 1]; 0: no character");
  printTable("char32_t", "kJisX0213Pairs", dim(pairs.size() / 2, 2), pairs, "JIS X 0213 cells of two code points");

  // Encoding to cp932: the inverse of its decoding (the first sequence of a
  // character in byte order), and where iconv encodes otherwise, its choice.
  std::map<char32_t, unsigned> inverse;
  for (int b = 0; b < 256; ++b)
    if (cp932Singles[b] < kLeadByte) inverse.emplace(cp932Singles[b], b);
  for (size_t i = 0; i < cp932Leads.size(); ++i)
    for (int t = 0; t < cp932Trails.size(); ++t)
      if (const char16_t c = cp932Pairs[i * cp932Trails.size() + t]; c < kLeadByte)
        inverse.emplace(c, cp932Leads[i] << 8 | (cp932Trails.first + t));
  Converter toCp932("CP932", "UTF-32LE");
  std::vector<char32_t> exceptions;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string utf32{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c >> 16), 0};
    const Converter::Result r = toCp932.convert(utf32);
    unsigned bytes = 0;  // no form
    if (r.kind == Converter::Kind::kComplete) {
      if (r.output.size() > 2) fail("CP932: U+" + std::to_string(static_cast<unsigned>(c)) + " encodes to " + hexBytes(r.output));
      bytes = kNothingWritten;
      if (!r.output.empty()) bytes = 0;
      for (unsigned char b : r.output) bytes = bytes << 8 | b;
      if (c == 0) continue;
    }
    const auto it = inverse.find(c);
    if ((it == inverse.end() ? 0u : it->second) != bytes) {
      exceptions.push_back(c);
      exceptions.push_back(bytes);
    }
  }
  printTable("char32_t", "kCp932EncodingExceptions", dim(exceptions.size() / 2, 2), exceptions,
             "Encoding to cp932 where it is not the first sequence that decodes to the character:\n"
             "// {code point, bytes (a pair as lead * 256 + trail), 0 for no form, or kNothingWritten}, by code point");
  return 0;
}
