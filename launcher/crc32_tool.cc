// Prints, for each file named on the command line, the checksum the build
// writes into an embedded file table: "<crc> <offset>", where offset is where
// the setting of a built-in clean field begins (after its name), or -1 when
// the file has none. A packaging step rewrites that setting in place, so the
// CRC-32 takes it as blanks, as the launcher does when it checks.
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "protocol/env.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    FILE* f = fopen(argv[i], "rb");
    if (!f) {
      perror(argv[i]);
      return 1;
    }
    std::string content;
    char block[1 << 16];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) content.append(block, n);
    bool failed = ferror(f);
    fclose(f);
    if (failed) {
      fprintf(stderr, "%s: read error\n", argv[i]);
      return 1;
    }
    const std::string name(clean_field_name);
    size_t at = content.find(name);
    if (at != std::string::npos && content.find(name, at + 1) != std::string::npos) {
      fprintf(stderr, "%s: more than one built-in clean field\n", argv[i]);
      return 1;
    }
    long offset = -1;
    if (at != std::string::npos) {
      offset = static_cast<long>(at + name.size());
      if (content.size() < offset + clean_setting_size) {
        fprintf(stderr, "%s: built-in clean field cut short\n", argv[i]);
        return 1;
      }
      content.replace(offset, clean_setting_size, clean_setting_size, ' ');
    }
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                      static_cast<uInt>(content.size()));
    printf("%lu %ld\n", crc, offset);
  }
  return 0;
}
