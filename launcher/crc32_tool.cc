// Prints, for each file named on the command line, the checksum the build
// writes into an embedded file table: "<crc> <offset>", where offset is where
// the setting of a built-in clean field begins (after its name), or -1 when
// the file has none. A packaging step rewrites that setting in place, so the
// CRC-32 takes it as blanks, as the launcher does when it checks.
//
//   launcher_crc32 --seal LAUNCHER
//
// seals a launcher executable after linking: writes the size and CRC-32 of
// the whole file into its image seal (launcher/image_seal.h), in place.
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "launcher/image_seal.h"
#include "protocol/env.h"

namespace {

bool read_whole(const char* path, std::string* content) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    perror(path);
    return false;
  }
  char block[1 << 16];
  for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) content->append(block, n);
  bool failed = ferror(f);
  fclose(f);
  if (failed) fprintf(stderr, "%s: read error\n", path);
  return !failed;
}

// Where the one occurrence of `text` lies in `content`, or -1 with a
// message when it is absent or not alone.
long only_place(const std::string& content, const std::string& text, const char* path,
                const char* what) {
  size_t at = content.find(text);
  if (at == std::string::npos) return -1;
  if (content.find(text, at + 1) != std::string::npos) {
    fprintf(stderr, "%s: more than one %s\n", path, what);
    exit(1);
  }
  return static_cast<long>(at);
}

uint64_t le(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The file range of the section `name` of a 64-bit little-endian ELF
// image, or false (another format, or no such section).
bool section_range(const std::string& image, const char* name, uint64_t* start,
                   uint64_t* size) {
  if (image.size() < 64 || image.compare(0, 6, "\x7f" "ELF\x02\x01") != 0) return false;
  const uint64_t shoff = le(image, 0x28, 8), shentsize = le(image, 0x3A, 2),
                 shnum = le(image, 0x3C, 2), shstrndx = le(image, 0x3E, 2);
  if (shentsize < 64 || shstrndx >= shnum || shoff > image.size() ||
      shnum * shentsize > image.size() - shoff) {
    return false;
  }
  const uint64_t names = le(image, shoff + shstrndx * shentsize + 0x18, 8);
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t header = shoff + i * shentsize;
    const uint64_t at = names + le(image, header, 4);
    if (at < image.size() && image.compare(at, strlen(name) + 1, name, strlen(name) + 1) == 0) {
      *start = le(image, header + 0x18, 8);
      *size = le(image, header + 0x20, 8);
      return *start <= image.size() && *size <= image.size() - *start;
    }
  }
  return false;
}

void put_le32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

int seal(const char* path) {
  std::string content;
  if (!read_whole(path, &content)) return 1;
  const std::string tag(image_seal_tag, sizeof image_seal_tag);
  long tag_at = only_place(content, tag, path, "image seal");
  if (tag_at < 0 || content.size() < tag_at + sizeof(ImageSeal) || content.size() > 0xFFFFFFF0u) {
    fprintf(stderr, "%s: no image seal to fill in\n", path);
    return 1;
  }
  const uint32_t values = static_cast<uint32_t>(tag_at + tag.size());
  // The launcher's own built-in clean field and its embedded runtime's.
  uint32_t settings[2] = {no_range, no_range};
  size_t count = 0;
  for (size_t at = content.find(clean_field_name); at != std::string::npos;
       at = content.find(clean_field_name, at + 1)) {
    if (count == 2) {
      fprintf(stderr, "%s: more than two built-in clean fields\n", path);
      return 1;
    }
    settings[count++] = static_cast<uint32_t>(at + clean_field_name_length);
  }
  const uint32_t size = static_cast<uint32_t>(content.size());
  uint64_t embedded_start = no_range, embedded_size = 0;
  if (!section_range(content, embedded_section_name, &embedded_start, &embedded_size)) {
    embedded_start = no_range;
    embedded_size = 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  uLong crc = crc32(0, nullptr, 0);
  if (embedded_start == no_range) {
    crc = add_to_image_crc(crc, bytes, size, 0, values, settings[0], settings[1]);
  } else {
    const uint64_t end = embedded_start + embedded_size;
    crc = add_to_image_crc(crc, bytes, embedded_start, 0, values, settings[0], settings[1]);
    crc = add_to_image_crc(crc, bytes + end, size - end, end, values, settings[0], settings[1]);
  }
  put_le32(content, values, size);
  put_le32(content, values + 4, static_cast<uint32_t>(crc));
  put_le32(content, values + 8, values);
  put_le32(content, values + 12, settings[0]);
  put_le32(content, values + 16, settings[1]);
  put_le32(content, values + 20, static_cast<uint32_t>(embedded_start));
  put_le32(content, values + 24, static_cast<uint32_t>(embedded_size));
  FILE* f = fopen(path, "r+b");
  if (!f || fseek(f, values, SEEK_SET) != 0 ||
      fwrite(content.data() + values, 1, image_seal_values_size, f) != image_seal_values_size ||
      fclose(f) != 0) {
    perror(path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--seal") == 0) return seal(argv[2]);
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
