#include "typesetter/charclass.h"

#include <algorithm>

namespace typesetter {

CharClasses::CharClasses(const Settings& s) : table_(kTableSize, 0) {
  add(s.hangingChars, kHanging);
  add(s.noStartChars, kNoStart);
  add(s.noEndChars, kNoEnd);
  add(s.noBreakChars, kNoBreak);
  std::sort(other_.begin(), other_.end());
}

void CharClasses::add(const std::u32string& set, uint8_t bit) {
  for (char32_t c : set) {
    if (c < kTableSize) {
      table_[c] |= bit;
      continue;
    }
    auto it = std::find_if(other_.begin(), other_.end(),
                           [c](const auto& entry) { return entry.first == c; });
    if (it == other_.end())
      other_.emplace_back(c, bit);
    else
      it->second |= bit;
  }
}

uint8_t CharClasses::getOther(char32_t c) const {
  auto it = std::lower_bound(other_.begin(), other_.end(), std::make_pair(c, uint8_t{0}));
  return it != other_.end() && it->first == c ? it->second : 0;
}

}  // namespace typesetter
