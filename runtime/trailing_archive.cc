/*
 * Reads and writes the archive appended to a program file: after the loader come FILE records, an
 * optional zip, a cache-id record, a big-endian length, and an end marker. read_trailing_archive
 * looks back from the end for the marker, takes the start from the length field before it, then
 * walks records forward until a zip header or an unknown tag. TrailingArchiveWriter needs
 * write_loader first, then records and zip, then finish; all bytes written feed one SHA-1, whose
 * digest becomes the cache id when none is given. Errors come back as text, and empty means
 * success.
 */
#include "runtime/trailing_archive.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include "protocol/sha1.h"
#include "runtime/zip_offsets.h"

namespace {

// Most significant byte first, the order u32_be writes.
uint32_t get_u32_be(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         uint32_t{p[3]};
}

std::string u32_be(uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 8), static_cast<char>(v)};
  return std::string(bytes, 4);
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string system_error(const char* what, const std::string& path) {
  return std::string(what) + " failed on " + quoted(path) + ": " +
         strerror(errno);
}

// Reads exactly `size` bytes at `offset`, or returns the error text.
std::string read_at(int fd, const std::string& path, uint64_t offset,
                    void* buffer, size_t size) {
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return system_error("seek", path);
  }
  size_t done = 0;
  // read may return fewer bytes than asked, so the loop continues and retries after EINTR; end of
  // file is reported with the offset where the bytes ran out.
  while (done < size) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("read", path);
    if (n == 0) {
      return "read failed on " + quoted(path) + ": end of file at offset " +
             std::to_string(offset + done);
    }
    done += static_cast<size_t>(n);
  }
  return "";
}

std::string at_offset(uint64_t offset, const std::string& what) {
  return "trailing archive: " + what + " at offset " + std::to_string(offset);
}

// Accepts only the lowercase digits that crc_name's %08lx produces.
bool is_lower_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string crc_name(std::string_view content) {
  uLong crc = crc32(0, nullptr, 0);
  // zlib takes at most 4 GiB - 1 per call.
  for (size_t done = 0; done < content.size();) {
    uInt n = static_cast<uInt>(std::min<size_t>(content.size() - done, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(content.data() + done), n);
    done += n;
  }
  char name[9];
  // Zero-padded so each name has exactly eight digits: a CRC of 0x1f gives "0000001f".
  snprintf(name, sizeof name, "%08lx", static_cast<unsigned long>(crc));
  return name;
}

bool is_safe_record_path(std::string_view path) {
  if (path.empty() || path.size() > max_safe_path_length || path.front() == '/' ||
      path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return false;
  }
  // The loop also runs at start == size, so a trailing slash yields an empty last part and is
  // refused; "a/", "a//b", "./a" and "a/.." all fail.
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == ".." || part.size() > max_safe_name_length) {
      return false;
    }
    start = slash + 1;
  }
  return true;
}

std::string read_trailing_archive(int fd, const std::string& path,
                                  TrailingArchive* archive) {
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return system_error("seek", path);
  const uint64_t size = static_cast<uint64_t>(end);

  // The marker is looked for in a window at the end of the file that grows
  // until it is found or reaches its largest size.
  std::string window;
  // The window doubles, 512, 1024 and so on, until the marker is found, the whole file has been
  // read, or largest_marker_window is reached; rfind takes the last occurrence.
  uint64_t w = 512;
  size_t found = std::string::npos;
  for (;;) {
    if (w > size) w = size;
    window.resize(w);
    std::string error = read_at(fd, path, size - w, window.data(), w);
    if (!error.empty()) return error;
    found = window.rfind(archive_end_marker);
    if (found != std::string::npos || w == size || w >= largest_marker_window) break;
    w *= 2;
  }
  TrailingArchive result;
  result.file_size = size;
  // A file without a marker is no error: present stays false and only file_size is set.
  if (found == std::string::npos) {
    *archive = std::move(result);
    return "";
  }
  // The window's offset in the file plus the hit: with size 10000, w 512 and found 500, the marker
  // is at 9988.
  const uint64_t marker = size - w + found;
  if (marker < length_field_size) {
    return at_offset(marker, "end marker without length field");
  }
  unsigned char field[length_field_size];
  const uint64_t length_field = marker - length_field_size;
  std::string error = read_at(fd, path, length_field, field, length_field_size);
  if (!error.empty()) return error;
  const uint64_t length = get_u32_be(field);
  // The length counts from the archive start up to the length field, so it may not reach before
  // offset zero.
  if (length > length_field) {
    return at_offset(length_field, "archive length " + std::to_string(length) +
                                       " runs past the start of the file");
  }
  result.present = true;
  result.marker_offset = marker;
  result.length = length;
  result.start = length_field - length;

  // The records and the zip end where the cache-id record begins.
  uint64_t bound = length_field;
  if (length >= cache_id_record_size) {
    char record[cache_id_record_size];
    error = read_at(fd, path, length_field - cache_id_record_size, record,
                    sizeof record);
    if (!error.empty()) return error;
    // The record counts as a cache id only if the byte after the longest id is NUL and the tag
    // follows the field; otherwise those bytes remain part of the records and zip.
    if (record[max_cache_id_length] == '\0' &&
        memcmp(record + cache_id_field_size, cache_id_tag.data(), cache_id_tag.size()) == 0) {
      result.has_cache_id = true;
      // The NUL padding of the field is dropped, leaving only the id text.
      for (size_t i = 0; i < cache_id_field_size; ++i) {
        if (record[i] != '\0') result.cache_id += record[i];
      }
      bound -= cache_id_record_size;
    }
  }

  uint64_t pos = result.start;
  // pos never passes bound, because each length is checked against bound - pos before pos
  // advances, so this subtraction cannot wrap. Any tag other than FILE or a zip header stops the
  // walk quietly.
  while (bound - pos >= 4) {
    unsigned char tag[4];
    error = read_at(fd, path, pos, tag, 4);
    if (!error.empty()) return error;
    std::string_view tag_text(reinterpret_cast<char*>(tag), 4);
    if (tag_text == zip_local_header_tag) {
      result.has_zip = true;
      result.zip_offset = pos;
      // The zip is taken to run up to the cache-id record, or to the length field when there is
      // none.
      result.zip_end = bound;
      break;
    }
    if (tag_text != file_record_tag) break;

    const uint64_t record_start = pos;
    auto past_end = [&](const std::string& what, uint64_t n) {
      return at_offset(record_start,
                       "FILE record " + what + " " + std::to_string(n) +
                           " runs past the end of the archive at " +
                           std::to_string(bound));
    };
    pos += 4;
    if (bound - pos < 4) return past_end("name length field of", 4);
    error = read_at(fd, path, pos, field, 4);
    if (!error.empty()) return error;
    const uint32_t name_length = get_u32_be(field);
    pos += 4;
    if (name_length > bound - pos) return past_end("name length", name_length);
    std::string name(name_length, '\0');
    error = read_at(fd, path, pos, name.data(), name_length);
    if (!error.empty()) return error;
    pos += name_length;
    // Names are eight hex digits, a slash, and at least one path byte, as write_file_record builds
    // them: "0000001f/lib/x.pm" splits into crc "0000001f" and path "lib/x.pm".
    if (name_length < 10 || name[8] != '/' ||
        !is_lower_hex(std::string_view(name).substr(0, 8))) {
      return at_offset(record_start, "FILE record name \"" + name +
                                         "\" is not a CRC name and a path");
    }
    FileRecord record;
    record.crc = name.substr(0, 8);
    record.path = name.substr(9);
    if (!is_safe_record_path(record.path)) {
      return at_offset(record_start, "FILE record path \"" + record.path +
                                         "\" is absolute or leaves its folder");
    }
    if (bound - pos < 4) return past_end("content length field of", 4);
    error = read_at(fd, path, pos, field, 4);
    if (!error.empty()) return error;
    record.content_length = get_u32_be(field);
    pos += 4;
    if (record.content_length > bound - pos) {
      return past_end("content length", record.content_length);
    }
    record.content_offset = pos;
    pos += record.content_length;
    result.records.push_back(std::move(record));
  }
  *archive = std::move(result);
  return "";
}

std::string read_file_record(int fd, const std::string& path,
                             const FileRecord& record, std::string* content) {
  // Reads the whole content into memory; *content is left untouched on error.
  std::string bytes(record.content_length, '\0');
  std::string error =
      read_at(fd, path, record.content_offset, bytes.data(), bytes.size());
  if (error.empty()) *content = std::move(bytes);
  return error;
}

// Writes ZEM_<KEY>=value, with the key uppercased, over every run of spaces that follows
// __ENV_ZEM_<KEY>__ in the loader. For key "temp" and value "/x", "ZEM_TEMP=/x" covers the first
// 11 spaces and the rest stay spaces.
std::string write_builtin_setting(std::string& loader, std::string_view key,
                                  std::string_view value, int* fields) {
  std::string upper(key);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::string name = "__ENV_ZEM_" + upper + "__";
  const std::string setting = "ZEM_" + upper + "=" + std::string(value);
  std::vector<size_t> places;
  for (size_t at = loader.find(name); at != std::string::npos;
       at = loader.find(name, at + 1)) {
    size_t blanks_start = at + name.size();
    size_t blanks_end = blanks_start;
    while (blanks_end < loader.size() && loader[blanks_end] == ' ') ++blanks_end;
    if (blanks_end == blanks_start) continue;  // not a field, or written
    // All places are checked before any is written, so a setting too long for any one field leaves
    // the loader unchanged.
    if (setting.size() > blanks_end - blanks_start) {
      return "setting " + setting + " does not fit into the field at offset " +
             std::to_string(at) + " (" + std::to_string(blanks_end - blanks_start) +
             " bytes)";
    }
    places.push_back(blanks_start);
  }
  for (size_t p : places) loader.replace(p, setting.size(), setting);
  // The number of fields filled, zero when the name never occurs.
  if (fields) *fields = static_cast<int>(places.size());
  return "";
}

// Holds the running hash of every byte written, which finish may use as the cache id.
struct TrailingArchiveWriter::Digest {
  Sha1 sha1;
};

TrailingArchiveWriter::TrailingArchiveWriter(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), digest_(std::make_unique<Digest>()) {}

TrailingArchiveWriter::~TrailingArchiveWriter() = default;

std::string TrailingArchiveWriter::write(std::string_view bytes) {
  digest_->sha1.update(bytes.data(), bytes.size());
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as ENOSPC, so the message names a cause.
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return system_error("write", path_);
    }
    done += static_cast<size_t>(n);
  }
  // written_ is the file offset of the next byte, used for archive_start_ and for placing the zip.
  written_ += bytes.size();
  return "";
}

std::string TrailingArchiveWriter::write_loader(std::string_view loader) {
  // archive_start_ must mark the end of the loader, since finish measures the length from it.
  if (loader_written_ || written_ != 0) {
    return "trailing archive: the loader bytes must come first, once";
  }
  std::string error = write(loader);
  // Set even when the write failed, so a second attempt is refused.
  loader_written_ = true;
  archive_start_ = written_;
  return error;
}

std::string TrailingArchiveWriter::write_file_record(std::string_view path,
                                                     std::string_view content) {
  if (!is_safe_record_path(path)) {
    return "trailing archive: record path \"" + std::string(path) +
           "\" is absolute or leaves its folder";
  }
  // Keeps both 32-bit fields from wrapping; the name field also holds the eight CRC digits and the
  // slash, 9 bytes more than the path.
  if (path.size() > 0xFFFFFFFFu - 9 || content.size() > 0xFFFFFFFFu) {
    return "trailing archive: record \"" + std::string(path) + "\" too large";
  }
  std::string head(file_record_tag);
  head += u32_be(static_cast<uint32_t>(9 + path.size()));
  head += crc_name(content);
  head += '/';
  head += path;
  head += u32_be(static_cast<uint32_t>(content.size()));
  std::string error = write(head);
  if (error.empty()) error = write(content);
  return error;
}

std::string TrailingArchiveWriter::write_zip(std::string_view zip) {
  std::string moved(zip);
  // The zip's offsets are adjusted by written_, the file offset where the zip will begin.
  std::string error = move_zip_offsets(moved, written_);
  if (error.empty()) error = write(moved);
  return error;
}

std::string TrailingArchiveWriter::finish(std::string_view cache_id) {
  // Ids longer than max_cache_id_length are cut. An empty id is replaced by the SHA-1 of
  // everything written so far, loader included.
  std::string id(cache_id.substr(0, max_cache_id_length));
  if (id.empty()) {
    char hex[sha1_hex_size];
    digest_->sha1.hex_digest(hex);
    id = hex;
  }
  std::string tail = id;
  tail.resize(cache_id_field_size, '\0');
  tail += cache_id_tag;
  // Covers everything from the archive start through the cache-id record, but not the length field
  // or the marker, matching the reader's start = length field offset - length.
  const uint64_t length = written_ - archive_start_ + tail.size();
  if (length > 0xFFFFFFFFu) {
    return "trailing archive: " + std::to_string(length) +
           " bytes do not fit the length field";
  }
  tail += u32_be(static_cast<uint32_t>(length));
  tail += archive_end_marker;
  return write(tail);
}
