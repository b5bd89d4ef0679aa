// Bytes as text for the preview's payload: fifteen bits in each character,
// from U+4E00 up (all of them three bytes of UTF-8, none of them markup). The
// browser's parser pays by the character it reads, not by the byte: this
// text has 8/15 of a character per byte, base64 4/3.
#ifndef TYPESETTER_BYTETEXT_H_
#define TYPESETTER_BYTETEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace typesetter {

// The first character of the alphabet; character k holds the value k.
constexpr char32_t kByteTextBase = U'\u4E00';

// `bytes` as UTF-8 text, the first byte in the highest bits of the first
// character; the last character is filled up with zero bits.
std::string bytesAsText(std::string_view bytes);

// The first `size` bytes that `text` holds; nothing when a character is out of
// the alphabet or the text holds fewer bytes.
std::optional<std::string> bytesOfText(std::string_view text, size_t size);

}  // namespace typesetter

#endif  // TYPESETTER_BYTETEXT_H_
