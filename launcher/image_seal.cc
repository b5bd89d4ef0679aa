#include "launcher/image_seal.h"

#include "protocol/platform.h"

// The build writes the values over the zeros after linking; `used` keeps
// the field in the file, where the build finds it by its tag.
__attribute__((used)) const ImageSeal image_seal = {"__ZEM_IMAGE_SEAL__", 0, 0, 0, {no_range, no_range}, no_range, 0};

bool image_is_intact(int fd) {
  // Read through a pointer the compiler cannot see into: the values change
  // in the file after linking, so they must not be folded into the code.
  const ImageSeal* stored = &image_seal;
  asm("" : "+r"(stored));
  const ImageSeal seal = *stored;
  // An image that was never sealed, or whose seal is damaged, is not whole.
  if (seal.size == 0 || seal.values_offset >= seal.size) return false;
  uint64_t skip_start = seal.embedded_start, skip_end = seal.embedded_start;
  if (seal.embedded_start != no_range) {
    skip_end = skip_start + seal.embedded_size;
    if (skip_end > seal.size) return false;
  }
  static unsigned char block[65536];
  uLong crc = crc32(0, nullptr, 0);
  uint64_t at = 0;
  while (at < seal.size) {
    if (at == skip_start && skip_end > skip_start) at = skip_end;
    if (at >= seal.size) break;
    if (seek_to(fd, static_cast<int64_t>(at)) != static_cast<int64_t>(at)) return false;
    // Up to the skipped section, or the end.
    const uint64_t stop = at < skip_start && skip_start < seal.size ? skip_start : seal.size;
    while (at < stop) {
      uint64_t want = stop - at < sizeof block ? stop - at : sizeof block;
      int64_t n = read_bytes(fd, block, want);
      if (n <= 0) return false;
      crc = add_to_image_crc(crc, block, static_cast<uint64_t>(n), at, seal.values_offset,
                             seal.clean_settings[0], seal.clean_settings[1]);
      at += static_cast<uint64_t>(n);
    }
  }
  return crc == seal.crc32;
}
