/*
 * Finds the end-of-central-directory record of an in-memory zip archive, checks every central
 * directory entry against the archive's bounds, and rewrites each 32-bit local-header offset and
 * the directory offset so they count from `position` in an enclosing file. The correction is the
 * gap between where the directory really starts and where the end record says it starts, so any
 * earlier base works. New values are gathered first and written only after every check passes, so
 * an error leaves `zip` unchanged. The little-endian helpers read and write fields in place.
 */
#include "runtime/zip_offsets.h"

#include <string_view>
#include <vector>

namespace {

constexpr uint32_t end_record_signature = 0x06054b50;
constexpr uint32_t zip64_locator_signature = 0x07064b50;
constexpr uint32_t central_entry_signature = 0x02014b50;
constexpr uint32_t local_header_signature = 0x04034b50;
constexpr size_t end_record_size = 22;
constexpr size_t zip64_locator_size = 20;
constexpr size_t central_entry_size = 46;
constexpr size_t local_header_size = 30;
// Highest offset written; 0xFFFFFFFF in a field means the real value sits in a zip64 extra field.
constexpr uint64_t largest_offset = 0xFFFFFFFEu;  // 0xFFFFFFFF means zip64

// Little-endian read; the caller keeps `at + 1` inside `s`.
uint16_t u16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               static_cast<unsigned char>(s[at + 1]) << 8);
}

uint32_t u32(std::string_view s, size_t at) {
  return static_cast<uint32_t>(u16(s, at)) |
         static_cast<uint32_t>(u16(s, at + 2)) << 16;
}

// Little-endian write over four existing bytes; `s` must already hold `at + 3`.
void put_u32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::string at(uint64_t offset, const std::string& what) {
  return "zip archive: " + what + " at offset " + std::to_string(offset);
}

}  // namespace

std::string move_zip_offsets(std::string& zip, uint64_t position) {
  const std::string_view z = zip;
  if (z.size() < end_record_size) return at(0, "no end of central directory");

  // The end record is the last signature whose comment reaches the end.
  size_t end = std::string_view::npos;
  // The end record's comment is at most 0xFFFF bytes, so the record cannot start earlier than
  // this.
  size_t lowest = z.size() > end_record_size + 0xFFFF
                      ? z.size() - end_record_size - 0xFFFF
                      : 0;
  // Walks down from the last place a 22-byte record fits, so the match nearest the end wins; for a
  // 100-byte archive the first `p` is 78, and `lowest` itself is still tested.
  for (size_t p = z.size() - end_record_size + 1; p-- > lowest;) {
    if (u32(z, p) == end_record_signature &&
        p + end_record_size + u16(z, p + 20) == z.size()) {
      end = p;
      break;
    }
  }
  if (end == std::string_view::npos) {
    return at(0, "no end of central directory");
  }
  // A zip64 locator sits directly before the end record.
  if (end >= zip64_locator_size &&
      u32(z, end - zip64_locator_size) == zip64_locator_signature) {
    return at(end - zip64_locator_size, "zip64 archive not supported");
  }
  uint16_t disk = u16(z, end + 4), directory_disk = u16(z, end + 6);
  uint16_t entries_here = u16(z, end + 8), entries = u16(z, end + 10);
  uint32_t directory_size = u32(z, end + 12);
  uint32_t directory_offset = u32(z, end + 16);
  if (disk != 0 || directory_disk != 0 || entries_here != entries) {
    return at(end, "multi-disk archive not supported");
  }
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF ||
      directory_offset == 0xFFFFFFFF) {
    return at(end, "zip64 archive not supported");
  }
  // Keeps `end - directory_size` from wrapping below zero.
  if (directory_size > end) {
    return at(end, "central directory size " + std::to_string(directory_size) +
                       " larger than the archive");
  }
  // Where the directory really is, against where the end record says; the
  // difference is what every recorded offset is off by.
  const uint64_t directory_start = end - directory_size;
  // For example, an archive cut from a file where it began at 500 records its directory at 1500
  // while it really starts at 1000, giving a shift of -500; a standalone archive gives 0.
  const int64_t shift = static_cast<int64_t>(directory_start) -
                        static_cast<int64_t>(directory_offset);
  // Every local header lies before the directory, so if the directory's new offset fits, every
  // moved local offset fits too.
  if (directory_start + position > largest_offset) {
    return at(end, "archive too large for 32-bit offsets");
  }

  std::vector<std::pair<size_t, uint32_t>> moves;  // field, new value
  size_t p = directory_start;
  for (unsigned i = 0; i < entries; ++i) {
    // The length check comes first so the signature read stays inside the archive.
    if (end - p < central_entry_size || u32(z, p) != central_entry_signature) {
      return at(p, "central directory entry " + std::to_string(i) +
                       " missing or damaged");
    }
    // Fixed 46 bytes plus the name, extra and comment lengths at 28, 30 and 32; computed in 64
    // bits so the sum cannot overflow.
    uint64_t entry_size = central_entry_size + uint64_t{u16(z, p + 28)} +
                          u16(z, p + 30) + u16(z, p + 32);
    if (entry_size > end - p) {
      return at(p, "central directory entry runs past the directory");
    }
    if (u16(z, p + 34) != 0) return at(p, "multi-disk archive not supported");
    uint32_t recorded = u32(z, p + 42);
    if (recorded == 0xFFFFFFFF) return at(p, "zip64 archive not supported");
    int64_t local = static_cast<int64_t>(recorded) + shift;
    // The shifted offset must leave a whole 30-byte local header before the directory and start
    // with the local header signature.
    if (local < 0 ||
        static_cast<uint64_t>(local) + local_header_size > directory_start ||
        u32(z, static_cast<size_t>(local)) != local_header_signature) {
      return at(p, "local header offset " + std::to_string(recorded) +
                       " does not point at a local header");
    }
    moves.emplace_back(p + 42, static_cast<uint32_t>(local + position));
    p += entry_size;
  }
  // The entries must fill the directory exactly up to the end record.
  if (p != end) return at(p, "central directory size does not match its entries");

  // Only now is `zip` modified, so every earlier return leaves it as it was.
  for (auto [field, value] : moves) put_u32(zip, field, value);
  put_u32(zip, end + 16, static_cast<uint32_t>(directory_start + position));
  return "";
}
