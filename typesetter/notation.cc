#include "typesetter/notation.h"

#include <algorithm>
#include <iterator>

namespace typesetter {

namespace {

struct CodepointRange {
  char32_t first, last;
};

constexpr CodepointRange kHanRanges[] = {
#include "typesetter/han_table.inc"
};

constexpr char32_t kLf = U'\n';
constexpr char32_t kOpen = U'《';
constexpr char32_t kClose = U'》';

// Each step scans a line from left to right the way a non-greedy pattern
// does: the leftmost start that can match wins, the shortest text that lets
// it match is taken, and scanning goes on after the replaced part.
//
// A matcher looks at a start `pos` on a line that ends at `end`. It either
// appends the replacement and returns the position after the match, or
// returns how far the text can be copied unchanged because no start before
// that position can match. The second answer keeps long lines linear.
struct Step {
  size_t next;
  bool replaced;
};

// Writes into `out`, whose memory is reused (see convertNotation).
template <typename Match>
void replaceAll(std::u32string_view text, std::u32string& out, Match match) {
  out.clear();
  out.reserve(text.size() + text.size() / 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(kLf, pos);
    if (end == std::u32string_view::npos) end = text.size();
    while (pos < end) {
      const Step step = match(text, pos, end, out);
      if (!step.replaced) out.append(text.substr(pos, step.next - pos));
      pos = step.next;
    }
    if (end < text.size()) out += kLf;
    pos = end + 1;
  }
}

constexpr Step copyOne(size_t pos) { return {pos + 1, false}; }

// Position of the first `c` at or after `from` on the line, or `end`.
size_t findOr(std::u32string_view t, char32_t c, size_t from, size_t end) {
  const size_t at = t.substr(0, end).find(c, from);
  return at == std::u32string_view::npos ? end : at;
}
constexpr Step copyUntil(size_t pos) { return {pos, false}; }

// First "》" at or after `from` and before `end`, or npos.
size_t findClose(std::u32string_view t, size_t from, size_t end) {
  if (from >= end) return std::u32string_view::npos;
  return t.substr(0, end).find(kClose, from);
}

bool contains(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

// 《《text》》 -> {text|emph emph ...}
void convertDoubleBracketEmphasis(std::u32string_view text, std::u32string& into, const Settings& s) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, std::u32string& out) {
    if (t[pos] != kOpen) return copyUntil(findOr(t, kOpen, pos, end));
    if (pos + 1 >= end || t[pos + 1] != kOpen) return copyOne(pos);
    // The closing pair starts at least one character after the opening one.
    for (size_t k = pos + 3; k + 1 < end; ++k) {
      if (t[k] == kClose && t[k + 1] == kClose) {
        const std::u32string_view body = t.substr(pos + 2, k - (pos + 2));
        out += U'{';
        out += body;
        out += U'|';
        for (size_t i = 0; i < body.size(); ++i) out += s.emph;
        out += U'}';
        return Step{k + 2, true};
      }
    }
    // A later start would need a closing pair further on: none on this line.
    return copyUntil(end);
  });
}

// {base|marks} whose marks are all emphasis characters -> {b|emph}{a|emph}...
void splitEmphasisGroups(std::u32string_view text, std::u32string& into, const Settings& s) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, std::u32string& out) {
    if (t[pos] != U'{') return copyUntil(findOr(t, U'{', pos, end));
    // The base is the shortest text without braces that is followed by "|",
    // one or more emphasis marks and "}"; it may hold a "|" of its own.
    for (size_t bar = pos + 2; bar < end; ++bar) {
      const char32_t c = t[bar - 1];
      if (c == U'{' || c == U'}') return copyUntil(bar - 1);
      if (t[bar] != U'|') continue;
      size_t k = bar + 1;
      while (k < end && contains(s.emphcanuse, t[k])) ++k;
      if (k > bar + 1 && k < end && t[k] == U'}') {
        for (size_t i = pos + 1; i < bar; ++i) {
          out += U'{';
          out += t[i];
          out += U'|';
          out += s.emph;
          out += U'}';
        }
        return Step{k + 1, true};
      }
    }
    return copyUntil(end);
  });
}

// Appends {base|reading} when a reading follows the "《" at `open` and closes
// on this line; returns the position after "》", or npos.
size_t appendRuby(std::u32string_view t, size_t baseFrom, size_t open, size_t end,
                  std::u32string& out) {
  const size_t close = findClose(t, open + 2, end);
  if (close == std::u32string_view::npos) return close;
  out += U'{';
  out += t.substr(baseFrom, open - baseFrom);
  out += U'|';
  out += t.substr(open + 1, close - (open + 1));
  out += U'}';
  return close + 1;
}

// ｜base《reading》 or |base《reading》 -> {base|reading}
void convertPipeRuby(std::u32string_view text, std::u32string& into) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, std::u32string& out) {
    if (t[pos] != U'｜' && t[pos] != U'|') {
      size_t next = pos + 1;
      while (next < end && t[next] != U'｜' && t[next] != U'|') ++next;
      return copyUntil(next);
    }
    // The base holds at least one character and no "｜", "{" or "}". The
    // first "《" after it decides: a later one would need a later "》".
    for (size_t open = pos + 2; open < end; ++open) {
      const char32_t c = t[open - 1];
      if (c == U'｜' || c == U'{' || c == U'}') return copyUntil(open - 1);
      if (t[open] != kOpen) continue;
      const size_t after = appendRuby(t, pos + 1, open, end, out);
      return after == std::u32string_view::npos ? copyUntil(end) : Step{after, true};
    }
    return copyUntil(end);
  });
}

// 漢字《かんじ》 -> {漢字|かんじ}, the base being the whole run of Han characters.
void convertKanjiRuby(std::u32string_view text, std::u32string& into) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, std::u32string& out) {
    // Work from the next "《": the run of Han characters before it, not
    // reaching back past `pos`, is the only base that can end there.
    const size_t open = findOr(t, kOpen, pos, end);
    if (open == end) return copyUntil(end);
    size_t from = open;
    while (from > pos && isHan(t[from - 1])) --from;
    if (from == open) return copyUntil(open + 1);
    if (from > pos) return copyUntil(from);
    const size_t after = appendRuby(t, from, open, end, out);
    // A later base would need a "》" further on: none on this line.
    return after == std::u32string_view::npos ? copyUntil(end) : Step{after, true};
  });
}

}  // namespace

bool isHan(char32_t c) {
  const auto* range = std::upper_bound(
      std::begin(kHanRanges), std::end(kHanRanges), c,
      [](char32_t value, const CodepointRange& r) { return value < r.first; });
  return range != std::begin(kHanRanges) && c <= (range - 1)->last;
}

std::u32string convertNotation(std::u32string_view text, const Settings& settings) {
  // Two buffers take turns, so that the four passes touch the memory of two.
  std::u32string first, second;
  convertDoubleBracketEmphasis(text, first, settings);
  splitEmphasisGroups(first, second, settings);
  convertPipeRuby(second, first);
  convertKanjiRuby(first, second);
  return second;
}

}  // namespace typesetter
