// The layout of the trailing archive appended to a program file after its
// executable image, as far as both programs need it. From the start A of
// the archive:
//
//   FILE records   "FILE", name length N (u32 BE), name "%08x/path" (CRC-32
//                  of the content), content length M (u32 BE), content
//   zip archive    a standard zip whose offsets count from byte 0 of the file
//   id field       41 bytes: the cache id, padded with NUL bytes
//   "CACHE"
//   length field   u32 BE: bytes from A up to this field
//   end marker     "\nZEM.pm\n"
//
// The launcher reads only the cache-id record, at a fixed distance from the
// end; the runtime reads the whole archive (runtime/trailing_archive.h).
// runtime/trailing_archive.pl is the same layout in Perl.
#ifndef PROTOCOL_ARCHIVE_LAYOUT_H_
#define PROTOCOL_ARCHIVE_LAYOUT_H_

#include <stddef.h>
#include <stdint.h>

#include <string_view>

inline constexpr std::string_view archive_end_marker{"\nZEM.pm\n", 8};
inline constexpr std::string_view file_record_tag{"FILE", 4};
inline constexpr std::string_view zip_local_header_tag{"PK\3\4", 4};
inline constexpr std::string_view cache_id_tag{"CACHE", 5};

// Every length and offset field of the archive is a u32 BE.
inline constexpr size_t length_field_size = 4;
inline constexpr size_t cache_id_field_size = 41;
inline constexpr size_t max_cache_id_length = cache_id_field_size - 1;
inline constexpr size_t cache_id_record_size =
    cache_id_field_size + cache_id_tag.size();  // 46

// What follows the records and the zip: the cache-id record, the length
// field and the end marker; and the distances from the end of the file of
// the cache-id record and of the id's terminating NUL byte, which "CACHE"
// follows.
inline constexpr size_t archive_trailer_size = length_field_size + archive_end_marker.size();
inline constexpr size_t cache_id_record_from_end = cache_id_record_size + archive_trailer_size;
inline constexpr size_t cache_id_end_from_end = cache_id_tag.size() + 1 + archive_trailer_size;

// The end marker is searched in windows of 512 bytes, doubled up to this.
inline constexpr uint64_t largest_marker_window = 262144;

#endif  // PROTOCOL_ARCHIVE_LAYOUT_H_
