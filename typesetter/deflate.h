// A small compressor of the zlib format (RFC 1950/1951): matches found in a
// 32 KB window, written in one block of the fixed codes. The preview carries
// its later pages so, in less text than their mark-up; the browser's
// DecompressionStream("deflate") reads it back.
#ifndef TYPESETTER_DEFLATE_H_
#define TYPESETTER_DEFLATE_H_

#include <string>
#include <string_view>

namespace typesetter {

// `data` as a zlib stream: header, one final block of the fixed codes, Adler-32.
std::string deflateFixed(std::string_view data);

// `data` in base64 (RFC 4648, with padding).
std::string base64(std::string_view data);

}  // namespace typesetter

#endif  // TYPESETTER_DEFLATE_H_
