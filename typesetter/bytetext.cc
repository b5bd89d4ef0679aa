/*
 * Packs bytes into text at fifteen bits per character and back: `bytesAsText` feeds bytes into a
 * bit accumulator and emits each full 15 bits as one character from `kByteTextBase` up, and
 * `bytesOfText` reverses this, checking that each character is a three-byte UTF-8 code inside the
 * alphabet.
 */
#include "typesetter/bytetext.h"

#include <cstdint>

#include "typesetter/utf8.h"

namespace typesetter {

std::string bytesAsText(std::string_view bytes) {
  std::string out;
  // Each 15 bits, rounded up, become one three-byte character: two bytes are 16 bits, which gives
  // two characters and six bytes.
  out.reserve((bytes.size() * 8 + 14) / 15 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : bytes) {
    bits = bits << 8 | static_cast<unsigned char>(c);
    count += 8;
    // Fewer than 15 bits are pending before each byte is added, so at most 22 live bits sit in the
    // 32-bit accumulator; older bits shifted past the top are masked away.
    if (count >= 15) {
      count -= 15;
      appendUtf8(out, kByteTextBase + ((bits >> count) & 0x7FFF));
    }
  }
  // A single byte leaves 8 pending bits, shifted up by 7 into the high end of a last character.
  if (count > 0) appendUtf8(out, kByteTextBase + ((bits << (15 - count)) & 0x7FFF));
  return out;
}

std::optional<std::string> bytesOfText(std::string_view text, size_t size) {
  std::string out;
  out.reserve(size);
  uint32_t bits = 0;
  int count = 0;
  // Every character of the alphabet is three bytes: 1110xxxx 10xxxxxx 10xxxxxx.
  for (size_t i = 0; out.size() < size; i += 3) {
    if (i + 3 > text.size()) return std::nullopt;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if ((byte(0) & 0xF0) != 0xE0 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) return std::nullopt;
    const char32_t c = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    if (c < kByteTextBase || c >= kByteTextBase + 0x8000) return std::nullopt;
    bits = bits << 15 | (c - kByteTextBase);
    count += 15;
    // Stops at `size`, so the zero bits that fill the last character are dropped.
    while (count >= 8 && out.size() < size) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace typesetter
