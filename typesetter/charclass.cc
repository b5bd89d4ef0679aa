/*
 * Builds the character class table once from the settings: characters of the Basic Multilingual
 * Plane get a flag byte in a 65536-entry table, and those beyond it go into a vector of pairs.
 * Cluster ranges come from an included table, which is also searched directly for code points
 * beyond the table.
 */
#include "typesetter/charclass.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace typesetter {

namespace {

struct CodepointRange {
  char32_t first, last;
};

constexpr CodepointRange kClusterRanges[] = {
#include "typesetter/cluster_table.inc"
};

// Full-width brackets, commas and full stops with half an em of space on
// one side of their glyph.
constexpr std::u32string_view kOpeningPunctuation = U"「『（［｛〈《【〔〖〘〚｟“‘";
constexpr std::u32string_view kClosingPunctuation = U"」』）］｝〉》】〕〗〙〛｠”’、。，．";
constexpr std::u32string_view kMiddlePunctuation = U"・：；";

}  // namespace

CharClasses::CharClasses(const Settings& s) : table_(kTableSize, 0) {
  add(s.hangingChars, kHanging);
  add(s.noStartChars, kNoStart);
  add(s.noEndChars, kNoEnd);
  add(s.noBreakChars, kNoBreak);
  add(std::u32string(kOpeningPunctuation), kOpening);
  add(std::u32string(kClosingPunctuation), kClosing);
  add(std::u32string(kMiddlePunctuation), kMiddle);
  // `add` only searches `other_` linearly, but `getOther` uses a binary search, so the vector is
  // sorted after every set has been added.
  std::sort(other_.begin(), other_.end());
  for (const CodepointRange& r : kClusterRanges)
    for (char32_t c = r.first; c <= r.last && c < kTableSize; ++c) table_[c] |= kExtends;
}

void CharClasses::add(const std::u32string& set, uint8_t bit) {
  for (char32_t c : set) {
    if (c < kTableSize) {
      table_[c] |= bit;
      continue;
    }
    // A character in several sets keeps one entry, with its bits combined.
    auto it = std::find_if(other_.begin(), other_.end(),
                           [c](const auto& entry) { return entry.first == c; });
    if (it == other_.end())
      other_.emplace_back(c, bit);
    else
      it->second |= bit;
  }
}


bool extendsCluster(char32_t c) {
  if (c < kClusterRanges[0].first) return false;
  // This relies on the ranges being sorted by `first` and not overlapping: the last range starting
  // at or before `c` is the only one that can hold it.
  auto it = std::upper_bound(std::begin(kClusterRanges), std::end(kClusterRanges), c,
                             [](char32_t v, const CodepointRange& r) { return v < r.first; });
  return it != std::begin(kClusterRanges) && c <= std::prev(it)->last;
}

uint8_t CharClasses::getOther(char32_t c) const {
  // The pair (c, 0) sorts at or before any entry for `c`, so `lower_bound` lands on that entry if
  // there is one.
  auto it = std::lower_bound(other_.begin(), other_.end(), std::make_pair(c, uint8_t{0}));
  return it != other_.end() && it->first == c ? it->second : 0;
}

}  // namespace typesetter
