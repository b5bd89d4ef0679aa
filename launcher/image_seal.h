// The seal of a launcher's executable image: a field the build fills in
// after linking with the image's size and CRC-32. The launcher checks its
// program file against it first thing, so that a damaged program file (a
// broken download) says so rather than crashing later on a damaged byte of
// its code or data.
#ifndef LAUNCHER_IMAGE_SEAL_H_
#define LAUNCHER_IMAGE_SEAL_H_

#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

struct ImageSeal {
  char tag[20];            // image_seal_tag, by which the build finds it
  // The values, zeros until the build seals the image; they count as zeros
  // in the CRC-32.
  uint32_t size;           // bytes of the image from the start of the file
  uint32_t crc32;          // of those bytes, by add_to_image_crc()
  uint32_t values_offset;  // where `size` lies in the file
  // Where the built-in clean settings lie (the launcher's own and the
  // embedded runtime's), or no_range.
  uint32_t clean_settings[2];
  // The embedded files' contents (their section of the image), which the
  // seal leaves out: each has a CRC-32 of its own in the embedded file
  // table, checked whenever it is used, and a start that reuses the cache
  // need not read them. no_range and 0 when there is none.
  uint32_t embedded_start;
  uint32_t embedded_size;
};

inline constexpr char image_seal_tag[20] = "__ZEM_IMAGE_SEAL__";
inline constexpr size_t image_seal_values_size = 28;
static_assert(sizeof(ImageSeal) == sizeof image_seal_tag + image_seal_values_size);
inline constexpr uint32_t no_range = 0xFFFFFFFF;
// The length of the part of a built-in clean field a packaging step may
// rewrite (protocol/env.h's clean_setting_size).
inline constexpr size_t sealed_setting_size = 15;

// The image's section that holds the embedded files' contents.
inline constexpr char embedded_section_name[] = ".zem_embedded";

// Adds `length` bytes that lie at offset `at` of a file to its CRC-32, with
// the seal's values at `values` taken as zeros and built-in clean settings
// at `setting` and `other_setting` as blanks (a packaging step rewrites
// them in place). Any may be no_range.
inline uLong add_to_image_crc(uLong crc, const unsigned char* bytes, uint64_t length,
                              uint64_t at, uint64_t values, uint64_t setting,
                              uint64_t other_setting = no_range) {
  static const unsigned char zeros[image_seal_values_size] = {};
  static const unsigned char blanks[sealed_setting_size] = {
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const struct {
    uint64_t start, size;
    const unsigned char* fill;
  } masked[] = {{values, image_seal_values_size, zeros},
                {setting, sealed_setting_size, blanks},
                {other_setting, sealed_setting_size, blanks}};
  while (length > 0) {
    uint64_t n = length;
    const unsigned char* from = bytes;
    for (const auto& m : masked) {
      if (m.start == no_range) continue;
      if (at >= m.start && at < m.start + m.size) {
        n = m.start + m.size - at < n ? m.start + m.size - at : n;
        from = m.fill + (at - m.start);
        break;
      }
      if (m.start > at && m.start - at < n) n = m.start - at;
    }
    if (n > (1u << 30)) n = 1u << 30;
    crc = ::crc32(crc, from, static_cast<uInt>(n));
    bytes += n;
    at += n;
    length -= n;
  }
  return crc;
}

// True when the first bytes of the open program file `fd` are the image
// the build sealed: its size, and the CRC-32 by the seal's rule of all of
// it but the embedded files' section.
bool image_is_intact(int fd);

#endif  // LAUNCHER_IMAGE_SEAL_H_
