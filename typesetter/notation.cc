#include "typesetter/notation.h"

#include <algorithm>
#include <iterator>
#include <numeric>


namespace typesetter {

namespace {

// Tells, for each "{" of one line (met in increasing order), whether it
// opens a complete brace group: the base runs to the first "|" after the
// "{" and the reading to the first "}" after that "|". A "{" without both on
// its line is an ordinary character. Linear in the line over all queries.
class BraceScanner {
 public:
  explicit BraceScanner(std::u32string_view line) : line_(line), lastClose_(line.rfind(U'}')) {}
  // Index of the group's "|" for the "{" at `open`, or npos.
  size_t pipeFor(size_t open) {
    constexpr size_t npos = std::u32string_view::npos;
    if (pipe_ <= open) pipe_ = open + 1;
    while (pipe_ < line_.size() && line_[pipe_] != U'|') ++pipe_;
    if (pipe_ >= line_.size() || lastClose_ == npos || lastClose_ < pipe_) return npos;
    return pipe_;
  }

 private:
  std::u32string_view line_;
  size_t pipe_ = 0;   // first "|" at or after the last query's start
  size_t lastClose_;  // last "}" of the line, or npos
};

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

// The text a pass writes and, when a source map is asked for, for each of
// its characters the place in the line of the character it came from. A
// character the notation writes itself (a brace, a bar, a mark) takes the
// place of the notation that stands for it, so places never decrease.
// Without a map (kMapped false) it is the text alone, at no cost.
template <bool kMapped>
class PassOutput {
 public:
  // `inputMap` holds the places of the pass's input (none: the input is the
  // line); `map`, when not null, receives those of the output.
  PassOutput(std::u32string& text, const std::vector<uint32_t>* inputMap, std::vector<uint32_t>* map)
      : text_(text), inputMap_(inputMap), map_(map) {}

  void reserve(size_t size) {
    text_.clear();
    text_.reserve(size);
    if constexpr (kMapped) {
      map_->clear();
      map_->reserve(size);
    }
  }
  // The input's characters from `from` to `to` unchanged.
  void copy(std::u32string_view input, size_t from, size_t to) {
    text_.append(input.substr(from, to - from));
    if constexpr (!kMapped) return;
    if (inputMap_) {
      map_->insert(map_->end(), inputMap_->begin() + from, inputMap_->begin() + to);
    } else {
      const size_t at = map_->size();
      map_->resize(at + (to - from));
      std::iota(map_->begin() + at, map_->end(), static_cast<uint32_t>(from));
    }
  }
  // Characters standing for the input's character at `at`.
  void write(std::u32string_view chars, size_t at) {
    text_ += chars;
    if constexpr (kMapped) map_->insert(map_->end(), chars.size(), placeOf(at));
  }
  void write(char32_t c, size_t at) {
    text_ += c;
    if constexpr (kMapped) map_->push_back(placeOf(at));
  }

 private:
  uint32_t placeOf(size_t at) const {
    return inputMap_ ? (*inputMap_)[at] : static_cast<uint32_t>(at);
  }

  std::u32string& text_;
  const std::vector<uint32_t>* inputMap_;
  std::vector<uint32_t>* map_;
};

template <typename Output, typename Match>
void replaceAll(std::u32string_view text, Output& out, Match match) {
  out.reserve(text.size() + text.size() / 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(kLf, pos);
    if (end == std::u32string_view::npos) end = text.size();
    while (pos < end) {
      const Step step = match(text, pos, end, out);
      if (!step.replaced) out.copy(text, pos, step.next);
      pos = step.next;
    }
    if (end < text.size()) out.write(kLf, end);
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
template <typename Output>
void convertDoubleBracketEmphasis(std::u32string_view text, Output& into, const Settings& s) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, auto& out) {
    if (t[pos] != kOpen) return copyUntil(findOr(t, kOpen, pos, end));
    if (pos + 1 >= end || t[pos + 1] != kOpen) return copyOne(pos);
    // The closing pair starts at least one character after the opening one.
    for (size_t k = pos + 3; k + 1 < end; ++k) {
      if (t[k] == kClose && t[k + 1] == kClose) {
        out.write(U'{', pos);
        out.copy(t, pos + 2, k);
        out.write(U'|', k);
        for (size_t i = pos + 2; i < k; ++i) out.write(s.emph, k);
        out.write(U'}', k + 1);
        return Step{k + 2, true};
      }
    }
    // A later start would need a closing pair further on: none on this line.
    return copyUntil(end);
  });
}

// {base|marks} whose marks are all emphasis characters -> {b|emph}{a|emph}...
template <typename Output>
void splitEmphasisGroups(std::u32string_view text, Output& into, const Settings& s) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, auto& out) {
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
        // The first group keeps the written "{" and the last the written
        // "|", marks and "}"; the others stand at their base character.
        for (size_t i = pos + 1; i < bar; ++i) {
          const bool last = i + 1 == bar;
          out.write(U'{', i == pos + 1 ? pos : i);
          out.copy(t, i, i + 1);
          out.write(U'|', last ? bar : i);
          out.write(s.emph, last ? bar + 1 : i);
          out.write(U'}', last ? k : i);
        }
        return Step{k + 1, true};
      }
    }
    return copyUntil(end);
  });
}

// Appends {base|reading} when a reading follows the "《" at `open` and closes
// on this line; returns the position after "》", or npos.
// The "{" stands at `opener`: the pipe, or the first base character.
template <typename Output>
size_t appendRuby(std::u32string_view t, size_t opener, size_t baseFrom, size_t open, size_t end,
                  Output& out) {
  const size_t close = findClose(t, open + 2, end);
  if (close == std::u32string_view::npos) return close;
  out.write(U'{', opener);
  out.copy(t, baseFrom, open);
  out.write(U'|', open);
  out.copy(t, open + 1, close);
  out.write(U'}', close);
  return close + 1;
}

// ｜base《reading》 or |base《reading》 -> {base|reading}
template <typename Output>
void convertPipeRuby(std::u32string_view text, Output& into) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, auto& out) {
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
      const size_t after = appendRuby(t, pos, pos + 1, open, end, out);
      return after == std::u32string_view::npos ? copyUntil(end) : Step{after, true};
    }
    return copyUntil(end);
  });
}

// 漢字《かんじ》 -> {漢字|かんじ}, the base being the whole run of Han characters.
template <typename Output>
void convertKanjiRuby(std::u32string_view text, Output& into) {
  replaceAll(text, into, [&](std::u32string_view t, size_t pos, size_t end, auto& out) {
    // Work from the next "《": the run of Han characters before it, not
    // reaching back past `pos`, is the only base that can end there.
    const size_t open = findOr(t, kOpen, pos, end);
    if (open == end) return copyUntil(end);
    size_t from = open;
    while (from > pos && isHan(t[from - 1])) --from;
    if (from == open) return copyUntil(open + 1);
    if (from > pos) return copyUntil(from);
    const size_t after = appendRuby(t, from, from, open, end, out);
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

namespace {

// The four passes over `text` into `second`, with `first` as the buffer
// between them. With kMapped, the places in `text` of the output's
// characters end in maps[1].
template <bool kMapped>
void convertInto(std::u32string_view text, const Settings& settings, std::u32string& first,
                 std::u32string& second, std::vector<uint32_t>* maps) {
  PassOutput<kMapped> toFirst(first, nullptr, &maps[0]);
  convertDoubleBracketEmphasis(text, toFirst, settings);
  PassOutput<kMapped> toSecond(second, &maps[0], &maps[1]);
  splitEmphasisGroups(first, toSecond, settings);
  PassOutput<kMapped> backToFirst(first, &maps[1], &maps[0]);
  convertPipeRuby(second, backToFirst);
  PassOutput<kMapped> backToSecond(second, &maps[0], &maps[1]);
  convertKanjiRuby(first, backToSecond);
}

}  // namespace

std::u32string convertNotation(std::u32string_view text, const Settings& settings) {
  // Two buffers take turns, so that the four passes touch the memory of two.
  std::u32string first, second;
  std::vector<uint32_t> unused[2];
  convertInto<false>(text, settings, first, second, unused);
  return second;
}

NotationLine readNotation(std::u32string_view line, const Settings& settings, bool sourceMap) {
  NotationLine read;
  // Many lines of a book hold none of the notation: one text run.
  if (line.find_first_of(U"《{|｜") == std::u32string_view::npos) {
    if (line.empty()) return read;
    read.inlines.push_back(Inline::textOf(std::u32string(line)));
    if (sourceMap) {
      read.offsets.resize(line.size());
      std::iota(read.offsets.begin(), read.offsets.end(), 0u);
      read.groups.assign(line.size(), -1);
      read.groupEnds.assign(1, 0);
    }
    return read;
  }
  std::u32string first, braced;
  std::vector<uint32_t> maps[2];
  if (sourceMap)
    convertInto<true>(line, settings, first, braced, maps);
  else
    convertInto<false>(line, settings, first, braced, maps);
  const std::vector<uint32_t>& places = maps[1];

  // The brace form as line filling reads it: a "{" opens a group when a "|"
  // and then a "}" follow; the base runs to the first "|", the reading to
  // the first "}" after it.
  const std::u32string_view t = braced;
  size_t runFrom = 0;  // the text run not yet written out
  const auto endRun = [&](size_t at) {
    if (at == runFrom) return;
    if (read.inlines.empty() || read.inlines.back().kind != Inline::Kind::kText)
      read.inlines.push_back(Inline::textOf({}));
    read.inlines.back().text.append(t.substr(runFrom, at - runFrom));
    if (sourceMap) {
      read.offsets.insert(read.offsets.end(), places.begin() + runFrom, places.begin() + at);
      read.groups.insert(read.groups.end(), at - runFrom, -1);
    }
  };
  BraceScanner braces(t);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != U'{') continue;
    const size_t pipe = braces.pipeFor(i);
    if (pipe == std::u32string_view::npos) continue;
    const size_t close = t.find(U'}', pipe + 1);
    // "{||reading}" stands over a bar (an emphasis over a "|" is written
    // so); any other group with no base has nothing to stand beside: it
    // stays text, as written.
    const bool overBar = pipe == i + 1 && pipe + 1 < close && t[pipe + 1] == U'|';
    if (pipe == i + 1 && !overBar) {
      i = close;
      continue;
    }
    endRun(i);
    const size_t baseEnd = overBar ? pipe + 1 : pipe;
    const std::u32string_view base = t.substr(i + 1, baseEnd - (i + 1));
    const std::u32string_view reading = t.substr(baseEnd + 1, close - (baseEnd + 1));
    const bool emphasis = base.size() == 1 && reading.size() == 1 &&
                          contains(settings.emphcanuse, reading[0]);
    Inline group;
    group.kind = emphasis ? Inline::Kind::kEmphasis : Inline::Kind::kRuby;
    group.text = reading;
    group.children.push_back(Inline::textOf(std::u32string(base)));
    if (sourceMap) {
      read.offsets.insert(read.offsets.end(), places.begin() + i + 1, places.begin() + baseEnd);
      read.groups.insert(read.groups.end(), base.size(), static_cast<int32_t>(read.inlines.size()));
      read.groupEnds.resize(read.inlines.size() + 1, 0);
      read.groupEnds.back() = places[close] + 1;
    }
    read.inlines.push_back(std::move(group));
    i = close;
    runFrom = close + 1;
  }
  endRun(t.size());
  if (sourceMap) read.groupEnds.resize(read.inlines.size(), 0);
  return read;
}

}  // namespace typesetter
