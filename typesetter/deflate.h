// A small compressor of the zlib format (RFC 1950/1951): matches found in a
// 32 KB window, written in blocks of Huffman codes made for each block. The
// preview carries its later pages so, in less text than their mark-up; the
// browser's DecompressionStream("deflate") reads it back.
#ifndef TYPESETTER_DEFLATE_H_
#define TYPESETTER_DEFLATE_H_

#include <string>
#include <string_view>

namespace typesetter {

// `data` as a zlib stream: header, blocks of dynamic codes, Adler-32.
std::string zlibCompress(std::string_view data);

}  // namespace typesetter

#endif  // TYPESETTER_DEFLATE_H_
