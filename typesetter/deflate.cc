#include "typesetter/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <queue>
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

// One symbol of the match finder: a literal byte (distance 0) or a match.
struct Symbol {
  uint16_t value;     // the byte, or the match's length
  uint16_t distance;  // 0 for a literal
};

size_t lengthCode(size_t length) {
  size_t l = kLengthBase.size() - 1;
  while (kLengthBase[l] > length) --l;
  return l;
}

size_t distanceCode(size_t distance) {
  size_t d = kDistanceBase.size() - 1;
  while (kDistanceBase[d] > distance) --d;
  return d;
}

// Huffman code lengths for `counts`, none longer than `limit`; a symbol not
// used gets none. Two symbols at least get a code, so that every code is
// complete, as zlib wants it.
std::vector<uint8_t> codeLengths(std::vector<uint32_t> counts, int limit) {
  const size_t n = counts.size();
  size_t used = 0;
  for (const uint32_t c : counts) used += c > 0 ? 1 : 0;
  for (size_t k = 0; used < 2 && k < n; ++k) {
    if (counts[k] == 0) {
      counts[k] = 1;
      ++used;
    }
  }
  std::vector<uint8_t> lengths(n, 0);
  for (;;) {
    // Nodes 0..n-1 are the symbols, those after them the inner nodes.
    std::vector<uint64_t> weight(counts.begin(), counts.end());
    std::vector<size_t> parent(n, 0);
    using Entry = std::pair<uint64_t, size_t>;  // weight, node: ties go to the lower node, for the same output
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (size_t k = 0; k < n; ++k)
      if (counts[k] > 0) queue.push({counts[k], k});
    while (queue.size() > 1) {
      const Entry a = queue.top();
      queue.pop();
      const Entry b = queue.top();
      queue.pop();
      const size_t inner = weight.size();
      weight.push_back(a.first + b.first);
      parent.push_back(0);
      parent[a.second] = parent[b.second] = inner;
      queue.push({a.first + b.first, inner});
    }
    const size_t root = weight.size() - 1;
    std::vector<int> depth(weight.size(), 0);
    for (size_t k = root; k-- > n;) depth[k] = depth[parent[k]] + 1;
    int longest = 0;
    for (size_t k = 0; k < n; ++k) {
      lengths[k] = counts[k] > 0 ? static_cast<uint8_t>(depth[parent[k]] + 1) : 0;
      longest = std::max<int>(longest, lengths[k]);
    }
    if (longest <= limit) return lengths;
    // Flatter counts give a shallower tree.
    for (uint32_t& c : counts)
      if (c > 0) c = (c + 1) / 2;
  }
}

// The canonical codes of `lengths`.
std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
  std::array<uint16_t, 16> count{}, next{};
  for (const uint8_t l : lengths) ++count[l];
  count[0] = 0;
  uint16_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  std::vector<uint16_t> codes(lengths.size(), 0);
  for (size_t k = 0; k < lengths.size(); ++k)
    if (lengths[k] > 0) codes[k] = next[lengths[k]]++;
  return codes;
}

struct Code {
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> reversed;  // the codes, first bit lowest, as the writer sends them
  void write(BitWriter& w, size_t symbol) const { w.bits(reversed[symbol], lengths[symbol]); }
};

Code makeCode(const std::vector<uint32_t>& counts, int limit) {
  Code c;
  c.lengths = codeLengths(counts, limit);
  c.reversed = canonicalCodes(c.lengths);
  for (size_t k = 0; k < c.reversed.size(); ++k) {
    uint16_t r = 0;
    for (int b = 0; b < c.lengths[k]; ++b) r = static_cast<uint16_t>(r | ((c.reversed[k] >> b) & 1) << (c.lengths[k] - 1 - b));
    c.reversed[k] = r;
  }
  return c;
}

// The code lengths of both codes, run-length coded: 16 repeats the last
// length 3 to 6 times, 17 and 18 give 3 to 10 and 11 to 138 zeros. Each entry
// is the symbol and its extra bits' value.
std::vector<std::pair<uint8_t, uint8_t>> runLengths(const std::vector<uint8_t>& lengths) {
  std::vector<std::pair<uint8_t, uint8_t>> out;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 3) {
      const size_t take = std::min<size_t>(run, 138);
      out.emplace_back(take >= 11 ? 18 : 17, static_cast<uint8_t>(take >= 11 ? take - 11 : take - 3));
      i += take;
    } else if (lengths[i] != 0 && run >= 4) {
      out.emplace_back(lengths[i], 0);
      const size_t take = std::min<size_t>(run - 1, 6);
      out.emplace_back(16, static_cast<uint8_t>(take - 3));
      i += 1 + take;
    } else {
      out.emplace_back(lengths[i], 0);
      ++i;
    }
  }
  return out;
}

// One block of `symbols` in codes made for it.
void writeBlock(BitWriter& w, const Symbol* symbols, size_t count, bool last) {
  std::vector<uint32_t> literalCounts(286, 0), distanceCounts(30, 0);
  for (size_t k = 0; k < count; ++k) {
    if (symbols[k].distance == 0) {
      ++literalCounts[symbols[k].value];
    } else {
      ++literalCounts[257 + lengthCode(symbols[k].value)];
      ++distanceCounts[distanceCode(symbols[k].distance)];
    }
  }
  literalCounts[256] = 1;
  const Code literals = makeCode(literalCounts, 15), distances = makeCode(distanceCounts, 15);
  size_t literalsSent = 286, distancesSent = 30;
  while (literals.lengths[literalsSent - 1] == 0) --literalsSent;
  while (distancesSent > 1 && distances.lengths[distancesSent - 1] == 0) --distancesSent;
  std::vector<uint8_t> both(literals.lengths.begin(), literals.lengths.begin() + static_cast<long>(literalsSent));
  both.insert(both.end(), distances.lengths.begin(), distances.lengths.begin() + static_cast<long>(distancesSent));
  const auto runs = runLengths(both);
  std::vector<uint32_t> lengthCounts(19, 0);
  for (const auto& r : runs) ++lengthCounts[r.first];
  const Code lengthsCode = makeCode(lengthCounts, 7);
  static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  size_t orderSent = 19;
  while (orderSent > 4 && lengthsCode.lengths[kOrder[orderSent - 1]] == 0) --orderSent;

  w.bits(last ? 1 : 0, 1);
  w.bits(2, 2);  // dynamic codes
  w.bits(static_cast<uint32_t>(literalsSent - 257), 5);
  w.bits(static_cast<uint32_t>(distancesSent - 1), 5);
  w.bits(static_cast<uint32_t>(orderSent - 4), 4);
  for (size_t k = 0; k < orderSent; ++k) w.bits(lengthsCode.lengths[kOrder[k]], 3);
  for (const auto& [symbol, extra] : runs) {
    lengthsCode.write(w, symbol);
    if (symbol == 16) w.bits(extra, 2);
    if (symbol == 17) w.bits(extra, 3);
    if (symbol == 18) w.bits(extra, 7);
  }
  for (size_t k = 0; k < count; ++k) {
    const Symbol& s = symbols[k];
    if (s.distance == 0) {
      literals.write(w, s.value);
      continue;
    }
    const size_t l = lengthCode(s.value);
    literals.write(w, 257 + l);
    w.bits(static_cast<uint32_t>(s.value - kLengthBase[l]), kLengthExtra[l]);
    const size_t d = distanceCode(s.distance);
    distances.write(w, d);
    w.bits(static_cast<uint32_t>(s.distance - kDistanceBase[d]), kDistanceExtra[d]);
  }
  literals.write(w, 256);  // end of block
}

// How many of the first `most` bytes at `a` and `b` are the same, compared
// eight at a time.
size_t commonLength(const char* a, const char* b, size_t most) {
  size_t length = 0;
  for (; length + 8 <= most; length += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(x ^ y) : std::countl_zero(x ^ y);
      return length + static_cast<size_t>(bit / 8);
    }
  }
  while (length < most && a[length] == b[length]) ++length;
  return length;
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

std::string zlibCompress(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 3 + 64);
  out += '\x78';  // deflate, 32 KB window
  out += '\x01';  // no dictionary; the check bits make 0x7801 a multiple of 31
  std::vector<Symbol> symbols;
  symbols.reserve(data.size() / 4);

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
        const size_t length = commonLength(data.data() + at, data.data() + i, most);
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
  Match ahead;              // the match at i when it was looked at one before
  bool haveAhead = false;
  while (i < n) {
    const Match here = haveAhead ? ahead : longestMatch(i);
    haveAhead = false;
    insert(i);
    // A literal now may let a longer match begin one later.
    if (here.length >= kMinMatch && here.length < kLazyLimit) {
      ahead = longestMatch(i + 1);
      if (ahead.length > here.length) {
        haveAhead = true;
        symbols.push_back({byte(i), 0});
        ++i;
        continue;
      }
    }
    if (here.length >= kMinMatch) {
      symbols.push_back({static_cast<uint16_t>(here.length), static_cast<uint16_t>(here.distance)});
      for (size_t k = 1; k < here.length; ++k) insert(i + k);
      i += here.length;
    } else {
      symbols.push_back({byte(i), 0});
      ++i;
    }
  }
  // Blocks of a size over which the statistics of mark-up hardly change; each
  // has its own codes.
  constexpr size_t kBlockSymbols = size_t{1} << 16;
  BitWriter w(out);
  size_t from = 0;
  do {
    const size_t count = std::min(kBlockSymbols, symbols.size() - from);
    writeBlock(w, symbols.data() + from, count, from + count == symbols.size());
    from += count;
  } while (from < symbols.size());
  w.flush();
  const uint32_t check = adler32(data);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((check >> shift) & 0xFF);
  return out;
}

}  // namespace typesetter
