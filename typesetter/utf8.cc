/*
 * Converts between code point texts and UTF-8. appendUtf8 encodes one code point and toUtf8 loops
 * over it. decodeOne reads one character or one ill-formed subpart, and isWellFormedUtf8 and
 * decodeUtf8 both step through the bytes with it, so they agree on where each character ends.
 */
#include "typesetter/utf8.h"

namespace typesetter {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  // A bad value is replaced before its length is chosen, so it is written as the three bytes of
  // U+FFFD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  char bytes[4];
  size_t n;
  if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    n = 1;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    n = 2;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    n = 3;
  }
  // The last byte is written for every length; n counts the bytes before it. For U+3042 the bytes
  // are E3, 81, 82.
  bytes[n] = static_cast<char>(0x80 | (c & 0x3F));
  out.append(bytes, n + 1);
}

std::string toUtf8(std::u32string_view text) {
  std::string out;
  // Three bytes a code point covers the BMP; a four-byte character may grow the string.
  out.reserve(text.size() * 3);
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

namespace {

// Decodes one character at `i`. Returns the number of bytes of the character,
// or of the maximal ill-formed subpart (at least 1) with `c` set to U+FFFD.
size_t decodeOne(std::string_view s, size_t i, char32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    // A second byte below 90 after F0 would be an overlong form of a code point below U+10000.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    c = 0xFFFD;
    return 1;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    // A sequence cut off by the end of the text stops here and counts as ill-formed.
    if (i + k >= s.size()) break;
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    c = (c << 6) | (b & 0x3F);
  }
  if (k <= need) {
    c = 0xFFFD;
    // The lead byte and the continuation bytes that passed are consumed. For E3 81 41 it returns
    // 2, and 41 is decoded next as "A".
    return k;
  }
  return need + 1;
}

}  // namespace

bool isWellFormedUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    const size_t n = decodeOne(bytes, i, c);
    // A U+FFFD written in the text as EF BF BD also decodes to 0xFFFD; its bytes show it is
    // well-formed.
    if (c == 0xFFFD && !(n == 3 && bytes.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += n;
  }
  return true;
}

std::u32string decodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    i += decodeOne(bytes, i, c);
    out += c;
  }
  return out;
}

}  // namespace typesetter
