/*
 * Copies the two-byte PE Subsystem field from the program file into the runtime executable.
 * seek_subsystem checks the DOS header, PE signature and optional-header size and magic, then
 * leaves the file at the field; copy_subsystem calls it once on the program to read the field,
 * then again on the runtime to write it.
 */
#include "launcher/subsystem.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "protocol/platform.h"

namespace {

// 4-byte signature plus 20-byte file header plus 68 into the optional header, the same for both
// magic values.
constexpr int64_t subsystem_offset = 92;  // from the PE signature

// Little-endian, highest byte first: bytes 3C 01 give 0x013C.
uint32_t le(const unsigned char* p, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool check(bool ok, const char* what) {
  if (!ok) fprintf(stderr, "assertion failed: %s\n", what);
  return ok;
}

}  // namespace

bool seek_subsystem(int fd) {
  unsigned char dos[64];
  if (!check(seek_to(fd, 0) == 0 && read_bytes(fd, dos, sizeof dos) == 64 &&
                 dos[0] == 'M' && dos[1] == 'Z',
             "MZ magic bytes")) {
    return false;
  }
  const int64_t pe = le(dos + 60, 4);
  // Signature, file header, then the two-byte optional-header magic at offset 24.
  unsigned char header[26];
  if (!check(seek_to(fd, pe) == pe &&
                 read_bytes(fd, header, sizeof header) == 26 &&
                 memcmp(header, "PE\0\0", 4) == 0,
             "PE header")) {
    return false;
  }
  const uint32_t optional_size = le(header + 20, 2);
  const uint32_t magic = le(header + 24, 2);
  if (!check((optional_size == 224 && magic == 0x10B) ||
                 (optional_size == 240 && magic == 0x20B),
             "IMAGE_NT_OPTIONAL_HDR_MAGIC")) {
    return false;
  }
  // Going on after a failed check would write the field at a wrong place.
  return seek_to(fd, pe + subsystem_offset) == pe + subsystem_offset;
}

void copy_subsystem(const char* program, const char* runtime) {
  int fd = open_for_reading(program);
  if (!check(fd >= 0, "open my_prog")) return;
  unsigned char magic[2];
  bool is_pe = read_bytes(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  unsigned char field[2];
  bool have_field = is_pe && seek_subsystem(fd) && read_bytes(fd, field, 2) == 2;
  close_file(fd);
  if (!have_field) return;

  fd = open_for_update(runtime);
  if (!check(fd >= 0, "open my_perl")) return;
  // The runtime's headers are checked anew, so a bad image is left unwritten.
  if (seek_subsystem(fd)) write_bytes(fd, field, 2);
  close_file(fd);
}
