// Character classes of the line-breaking rules and of the character measure,
// as a table built once from the settings' character sets.
#ifndef TYPESETTER_CHARCLASS_H_
#define TYPESETTER_CHARCLASS_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "typesetter/settings.h"

namespace typesetter {

// Bits of a character's class; a custom build may put one character in
// several sets, so they are flags.
enum CharClassBits : uint8_t {
  kHanging = 1,  // hangs at the line end; may not begin a line
  kNoStart = 2,  // may not begin a line; carried over with what stands before it
  kNoEnd = 4,    // may not end a line
  kNoBreak = 8,  // no-break run
  kExtends = 16, // extends the cluster before it (see extendsCluster); not from the settings
  // Full-width punctuation whose glyph takes half its em, the other half
  // being space (not from the settings): opening brackets (the space before
  // the glyph) and closing brackets, commas and full stops (the space after).
  // The line filler drops that half where two meet and where an opening
  // bracket begins a wrapped line.
  kOpening = 32,
  kClosing = 64,
  // Middle dots, the full-width colon and semicolon: their glyph takes half
  // its em, a quarter em of space on either side, which a line squeezes
  // first when it makes room.
  kMiddle = 128,
};

// A combining mark (a non-zero canonical combining class, U+3099 and U+309A
// among them) or a variation selector: it takes no position, is not counted,
// and stays with the character before it.
bool extendsCluster(char32_t c);

class CharClasses {
 public:
  explicit CharClasses(const Settings& settings);

  // The classes the settings give `c`.
  uint8_t get(char32_t c) const {
    if (c < kTableSize) return table_[c] & ~(kExtends | kOpening | kClosing | kMiddle);
    return getOther(c);
  }
  // kOpening, kClosing or kMiddle for full-width punctuation, else 0.
  uint8_t spacing(char32_t c) const { return c < kTableSize ? table_[c] & (kOpening | kClosing | kMiddle) : 0; }
  bool noStart(char32_t c) const { return get(c) & (kHanging | kNoStart); }
  bool noEnd(char32_t c) const { return get(c) & kNoEnd; }
  // extendsCluster(c), from the table where it can be.
  bool extends(char32_t c) const { return c < kTableSize ? table_[c] & kExtends : extendsCluster(c); }

 private:
  static constexpr char32_t kTableSize = 0x10000;
  uint8_t getOther(char32_t c) const;
  void add(const std::u32string& set, uint8_t bit);

  std::vector<uint8_t> table_;  // the Basic Multilingual Plane
  std::vector<std::pair<char32_t, uint8_t>> other_;  // sorted; beyond the BMP
};

// The Basic Latin block (U+0000 to U+007F): half-width.
inline bool isBasicLatin(char32_t c) { return c < 0x80; }

// Latin letters: A-Z, a-z, 0-9 and , . ; : (collected into runs).
inline bool isLatinLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == ',' || c == '.' || c == ';' || c == ':';
}


// Width of a character on the line, in full-width positions.
inline double charWidth(char32_t c) { return isBasicLatin(c) ? 0.5 : 1.0; }

// Blanks of heading and title lines: U+0020, U+3000 and the tab.
inline bool isBlank(char32_t c) { return c == U' ' || c == U'\u3000' || c == U'\t'; }

}  // namespace typesetter

#endif  // TYPESETTER_CHARCLASS_H_
