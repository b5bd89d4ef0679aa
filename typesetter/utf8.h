// UTF-8 encoding and decoding of code point texts.
#ifndef TYPESETTER_UTF8_H_
#define TYPESETTER_UTF8_H_

#include <string>
#include <string_view>

namespace typesetter {

// Appends the UTF-8 form of `c`; a surrogate or a value past U+10FFFF is
// written as U+FFFD.
void appendUtf8(std::string& out, char32_t c);
std::string toUtf8(std::u32string_view text);

// True when `bytes` is well-formed UTF-8 as a whole.
bool isWellFormedUtf8(std::string_view bytes);

// Decodes UTF-8, replacing each maximal ill-formed subpart by one U+FFFD (the
// Unicode recommended practice), so one bad byte costs one character.
std::u32string decodeUtf8(std::string_view bytes);

}  // namespace typesetter

#endif  // TYPESETTER_UTF8_H_
