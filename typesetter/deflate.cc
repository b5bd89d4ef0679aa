#include "typesetter/deflate.h"

#include <array>
#include <cstdint>
#include <vector>

namespace typesetter {
namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
// Matches tried per position: mark-up repeats itself at short distances, so a
// short chain finds most of what a long one would (on a novel's pages 6% more
// output than 32 tries), in half the time.
constexpr int kChainLimit = 8;
constexpr int kHashBits = 15;
// A match at least this long is taken at once, without looking one further.
constexpr size_t kLazyLimit = 16;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bits packed from the least significant end of each byte.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void bits(uint32_t value, int count) {
    buffer_ |= static_cast<uint64_t>(value) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_ += static_cast<char>(buffer_ & 0xFF);
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  // A Huffman code goes most significant bit first.
  void code(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    bits(reversed, length);
  }
  void flush() {
    if (filled_ > 0) out_ += static_cast<char>(buffer_ & 0xFF);
    buffer_ = 0;
    filled_ = 0;
  }

 private:
  std::string& out_;
  uint64_t buffer_ = 0;
  int filled_ = 0;
};

// A literal or length symbol in the fixed code.
void symbol(BitWriter& w, int value) {
  if (value < 144) w.code(0x30 + value, 8);
  else if (value < 256) w.code(0x190 + value - 144, 9);
  else if (value < 280) w.code(value - 256, 7);
  else w.code(0xC0 + value - 280, 8);
}

void match(BitWriter& w, size_t length, size_t distance) {
  size_t l = kLengthBase.size() - 1;
  while (kLengthBase[l] > length) --l;
  symbol(w, 257 + static_cast<int>(l));
  w.bits(static_cast<uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
  size_t d = kDistanceBase.size() - 1;
  while (kDistanceBase[d] > distance) --d;
  w.code(static_cast<uint32_t>(d), 5);
  w.bits(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

uint32_t adler32(std::string_view data) {
  uint32_t a = 1, b = 0;
  size_t i = 0;
  while (i < data.size()) {
    // 5552 bytes keep b below 2^32 before the reduction.
    const size_t end = std::min(data.size(), i + 5552);
    for (; i < end; ++i) {
      a += static_cast<unsigned char>(data[i]);
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

}  // namespace

std::string deflateFixed(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 3 + 64);
  out += '\x78';  // deflate, 32 KB window
  out += '\x01';  // no dictionary; the check bits make 0x7801 a multiple of 31
  BitWriter w(out);
  w.bits(1, 1);  // the final block
  w.bits(1, 2);  // of the fixed codes

  const size_t n = data.size();
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  const auto hash = [&](size_t i) {
    return ((uint32_t{byte(i)} << 16 | uint32_t{byte(i + 1)} << 8 | byte(i + 2)) * 2654435761u) >> (32 - kHashBits);
  };
  // The latest position of each hash, and before each position the one
  // before it with the same hash; positions count from 1 so that 0 is none.
  std::vector<uint32_t> head(size_t{1} << kHashBits, 0);
  std::vector<uint32_t> previous(kWindow, 0);
  const auto insert = [&](size_t i) {
    if (i + kMinMatch > n) return;
    const uint32_t h = hash(i);
    previous[i % kWindow] = head[h];
    head[h] = static_cast<uint32_t>(i + 1);
  };

  struct Match {
    size_t length = 0, distance = 0;
  };
  // The longest earlier match of the text at `i`, among the latest few.
  const auto longestMatch = [&](size_t i) {
    Match best;
    if (i + kMinMatch > n) return best;
    const size_t most = std::min(kMaxMatch, n - i);
    uint32_t candidate = head[hash(i)];
    for (int tries = 0; candidate != 0 && tries < kChainLimit; ++tries) {
      const size_t at = candidate - 1;
      if (i - at > kWindow - 1) break;
      if (best.length == 0 || byte(at + best.length) == byte(i + best.length)) {
        size_t length = 0;
        while (length < most && data[at + length] == data[i + length]) ++length;
        if (length > best.length) {
          best = {length, i - at};
          if (length == most) break;
        }
      }
      const uint32_t next = previous[at % kWindow];
      if (next >= candidate) break;  // the slot was taken by a newer position
      candidate = next;
    }
    return best;
  };

  size_t i = 0;
  while (i < n) {
    const Match here = longestMatch(i);
    insert(i);
    // A literal now may let a longer match begin one later.
    if (here.length >= kMinMatch && here.length < kLazyLimit && longestMatch(i + 1).length > here.length) {
      symbol(w, byte(i));
      ++i;
      continue;
    }
    if (here.length >= kMinMatch) {
      match(w, here.length, here.distance);
      for (size_t k = 1; k < here.length; ++k) insert(i + k);
      i += here.length;
    } else {
      symbol(w, byte(i));
      ++i;
    }
  }
  symbol(w, 256);  // end of block
  w.flush();
  const uint32_t check = adler32(data);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((check >> shift) & 0xFF);
  return out;
}

std::string base64(std::string_view data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const uint32_t v = static_cast<unsigned char>(data[i]) << 16 | (two ? static_cast<unsigned char>(data[i + 1]) << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace typesetter
