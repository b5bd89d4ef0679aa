// The trailing archive appended to a program file, whole: its reader and
// writer. The layout is protocol/archive_layout.h; runtime/trailing_archive.pl
// is the same reader and writer in Perl, for the bootstrap script.
#ifndef RUNTIME_TRAILING_ARCHIVE_H_
#define RUNTIME_TRAILING_ARCHIVE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/archive_layout.h"
#include "protocol/cache_id_record.h"

struct FileRecord {
  std::string crc;   // 8 lowercase hexadecimal digits
  std::string path;  // relative, "/"-separated
  uint64_t content_offset = 0;
  uint32_t content_length = 0;
};

struct TrailingArchive {
  bool present = false;  // false: the file has no end marker near its end
  uint64_t file_size = 0;
  uint64_t start = 0;          // A: first byte of the archive
  uint64_t length = 0;         // L: bytes from A up to the length field
  uint64_t marker_offset = 0;  // position of the end marker
  std::vector<FileRecord> records;
  bool has_zip = false;
  uint64_t zip_offset = 0;  // first local header
  uint64_t zip_end = 0;     // end of the zip part (start of the id record)
  bool has_cache_id = false;
  std::string cache_id;
};

// Reads the trailing archive of the open file `fd`, named `path` in
// messages. Returns "" and fills `*archive` (a file without the end marker
// gives present = false), or an error message with the failing position, and
// then leaves `*archive` untouched. Every length is checked against the
// archive before it is used; record paths that are absolute or hold ".." are
// refused.
std::string read_trailing_archive(int fd, const std::string& path,
                                  TrailingArchive* archive);

// Reads the content of a record found by read_trailing_archive(); "" or an
// error message.
std::string read_file_record(int fd, const std::string& path,
                             const FileRecord& record, std::string* content);

// The CRC name of `content`: its zip CRC-32 as 8 lowercase hex digits.
std::string crc_name(std::string_view content);

// Longest component and longest path a record or member may have.
inline constexpr size_t max_safe_name_length = 255;
inline constexpr size_t max_safe_path_length = 4095;

// True for a relative "/"-separated path without empty, "." or ".."
// components, backslashes or NUL bytes, and of a length every file system
// takes: nothing written under it can leave the folder it is put in.
bool is_safe_record_path(std::string_view path);

// Writes "ZEM_<KEY>=<value>" over the blanks after every "__ENV_ZEM_<KEY>__"
// field in `loader` (the built-in settings), keeping its length; `*fields`
// (when given) counts the fields written. Returns "" or an error, and then
// changes nothing, when the setting does not fit into a field.
std::string write_builtin_setting(std::string& loader, std::string_view key,
                                  std::string_view value,
                                  int* fields = nullptr);

// Writes a program file in one pass: loader bytes, FILE records, zip
// archive, then finish(). Every step returns "" or an error message; after
// an error the file is incomplete and nothing more should be written.
class TrailingArchiveWriter {
 public:
  TrailingArchiveWriter(int fd, std::string path);
  ~TrailingArchiveWriter();
  TrailingArchiveWriter(const TrailingArchiveWriter&) = delete;
  TrailingArchiveWriter& operator=(const TrailingArchiveWriter&) = delete;

  // The executable image the archive is appended to; written first, once.
  std::string write_loader(std::string_view loader);
  std::string write_file_record(std::string_view path,
                                std::string_view content);
  // A complete zip archive; its offsets are moved to count from the start
  // of the program file, wherever they counted from before.
  std::string write_zip(std::string_view zip);
  // Id field, "CACHE", length field and end marker. An empty `cache_id`
  // means the SHA-1 of all bytes written so far; a longer one is cut to 40.
  std::string finish(std::string_view cache_id);

 private:
  std::string write(std::string_view bytes);

  int fd_;
  std::string path_;
  uint64_t written_ = 0;
  uint64_t archive_start_ = 0;
  bool loader_written_ = false;
  struct Digest;
  std::unique_ptr<Digest> digest_;
};

#endif  // RUNTIME_TRAILING_ARCHIVE_H_
