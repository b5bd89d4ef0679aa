#include "typesetter/linefill.h"

#include "typesetter/displaytext.h"
#include "typesetter/markup.h"
#include "typesetter/measure.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

// A ruby group with an empty base takes no room: the rules look through it.
bool isEmptyGroup(const LineItem& item) { return item.kind == LineItem::kGroup && item.empty; }

bool noStartAt(const Context& x, size_t j, bool ccNoStart) {
  while (j < x.items.size() && isEmptyGroup(x.items[j])) ++j;
  if (j >= x.items.size()) return ccNoStart;
  const LineItem& item = x.items[j];
  if (item.kind != LineItem::kOpen) return item.noStart;
  // A ruby group begins as its base begins.
  return j + 1 < x.items.size() ? x.items[j + 1].noStart : ccNoStart;
}

// The item that a break before item j would leave at the end of the line.
const LineItem* itemBefore(const Context& x, size_t j) {
  while (j > 0 && isEmptyGroup(x.items[j - 1])) --j;
  return j > 0 ? &x.items[j - 1] : nullptr;
}

BreakPoint pointAt(const Context& x, size_t j, double endWidth) {
  if (j >= x.items.size())
    return {x.items.size(), x.tmptext.size(), x.tmpcnt - endWidth, x.charcnt - 1};
  const LineItem& item = x.items[j];
  return {j, item.off, item.pos, item.chars};
}

// Drops the items before the break point and rebases the others on the new
// line (and fragment).
void rebase(Context& x, const BreakPoint& bp, long long delta, long long chars) {
  x.items.erase(x.items.begin(), x.items.begin() + static_cast<long>(bp.idx));
  for (LineItem& item : x.items) {
    item.off = static_cast<size_t>(static_cast<long long>(item.off) + delta);
    item.pos -= bp.pos;
    item.chars -= chars;
  }
  if (x.groupIdx >= 0 && static_cast<size_t>(x.groupIdx) >= bp.idx)
    x.groupIdx -= static_cast<long>(bp.idx);
  else
    x.groupIdx = -1;  // an open group now began on an earlier line
  if (x.run.active) {
    if (x.run.off >= bp.off) x.run.off = static_cast<size_t>(static_cast<long long>(x.run.off) + delta);
    x.run.item = x.run.item >= bp.idx ? x.run.item - bp.idx : 0;
  }
}

void openGroup(Context& x) {
  LineItem item;
  item.off = x.tmptext.size();
  item.pos = x.tmpcnt;
  item.chars = x.charcnt;
  item.kind = LineItem::kOpen;
  x.items.push_back(item);
  x.groupIdx = static_cast<long>(x.items.size() - 1);
  x.tmptext += "<ruby>";
  x.state = RubyState::kRuby;
  ++x.segment;
}

// The group's items become one item: no line may break inside it any more.
void closeGroup(Context& x) {
  x.tmptext += "</rt></ruby>";
  x.state = RubyState::kHonmon;
  ++x.segment;
  const bool openHere = x.groupIdx >= 0;
  const size_t first = openHere ? static_cast<size_t>(x.groupIdx) : 0;
  const size_t baseFirst = openHere ? first + 1 : 0;
  LineItem group;
  if (first < x.items.size()) group = x.items[first];
  group.kind = LineItem::kGroup;
  group.noStart = baseFirst < x.items.size() && x.items[baseFirst].noStart;
  group.noEnd = baseFirst < x.items.size() && x.items.back().noEnd;
  group.empty = baseFirst >= x.items.size();
  x.items.resize(first);
  x.items.push_back(group);
  if (x.run.active && x.run.item >= first) x.run.item = first;
  x.groupIdx = -1;
}

// Steps 3 and 4 of the character step, then step 5: the line-end rule, the
// hanging rule, the carry-over rule and the ordinary line end, then the
// character is appended.
void placeChar(Context& x) {
  const char32_t c = x.ccCode;
  const double w = charWidth(c);
  const uint8_t cls = x.classes.get(c);
  const bool ccNoStart = cls & (kKinsokuA | kKinsokuB);
  const double cap = x.capacity;
  // A kinsokua character may hang after what moves.
  const double tail = (cls & kKinsokuA) ? w : 0;
  if (x.tmpcnt == cap && (cls & kKinsokuC)) {
    // Line-end rule: the character exactly fills the line and may not end it.
    const size_t limit = groupLimit(x, x.items.size(), 0);
    if (auto bp = findBreak(x, limit, w, ccNoStart, false, tail)) breakLine(x, *bp, true);
  } else if (x.tmpcnt > cap) {
    // Hanging rule: one kinsokua character that begins within the line hangs
    // beyond its end. Any other character that does not fit breaks the line
    // before the unit it belongs to (carry-over rule), or before itself.
    const bool hangs = (cls & kKinsokuA) && x.tmpcnt - w <= cap;
    if (!hangs) {
      const size_t limit = groupLimit(x, x.items.size(), 0);
      if (auto bp = findBreak(x, limit, w, ccNoStart, true, tail)) breakLine(x, *bp, true);
    }
  }
  LineItem item;
  item.off = x.tmptext.size();
  item.pos = x.tmpcnt - w;
  item.chars = x.charcnt - 1;
  item.kind = LineItem::kChar;
  item.noStart = ccNoStart;
  item.noEnd = cls & kKinsokuC;
  x.items.push_back(item);
  x.tmptext += x.cc;
}

}  // namespace

size_t groupLimit(const Context& x, size_t limit, double tailWidth) {
  if (x.state != RubyState::kRuby || x.groupIdx < 0) return limit;
  const size_t group = static_cast<size_t>(x.groupIdx);
  if (limit <= group) return limit;
  const double groupPos = x.items[group].pos;
  if (groupPos > 0 && x.tmpcnt - tailWidth - groupPos <= x.capacity) return group;
  return limit;
}

std::optional<BreakPoint> findBreak(const Context& x, size_t limit, double endWidth,
                                    bool ccNoStart, bool fallback, double tailWidth) {
  const size_t n = x.items.size();
  if (limit > n) limit = n;
  auto posAt = [&](size_t j) { return j == n ? x.tmpcnt - endWidth : x.items[j].pos; };
  // What moves to the new line must fit there (the last `tailWidth` may be
  // broken off after it); going further back only moves more.
  auto fits = [&](double pos) { return x.tmpcnt - tailWidth - pos <= x.capacity; };
  // Looks back from the limit for a place, with or without the rule that the
  // line may not end with something that may not end a line.
  auto search = [&](bool keepLineEndRule) -> std::optional<BreakPoint> {
    for (size_t j = limit; j > 0; --j) {
      const double pos = posAt(j);
      if (pos <= 0 || !fits(pos)) break;
      const LineItem* before = itemBefore(x, j);
      if (!before) break;
      if (!noStartAt(x, j, ccNoStart) && !(keepLineEndRule && before->noEnd) &&
          before->kind != LineItem::kOpen)
        return pointAt(x, j, endWidth);
    }
    return std::nullopt;
  };
  if (auto bp = search(true)) return bp;
  if (!fallback) return std::nullopt;
  // No clean place: a line that holds only characters that may not end it
  // ends with them, rather than letting one that may not begin a line begin
  // the next.
  if (auto bp = search(false)) return bp;
  // Else before the limit itself: the character that does not fit begins
  // the next line even where it may not.
  const BreakPoint bp = pointAt(x, limit, endWidth);
  if (bp.pos > 0 && (limit == n || fits(bp.pos))) return bp;
  return std::nullopt;
}

Shift breakLine(Context& x, const BreakPoint& bp, bool lineFeed) {
  Shift shift;
  shift.idxFrom = bp.idx;
  const double tmpcnt = x.tmpcnt;
  if (x.linecnt < x.settings.lpp) {
    const std::string_view br = lineFeed ? "<br>\n" : "<br>";
    x.tmptext.insert(bp.off, br);
    shift.delta = static_cast<long long>(br.size());
    ++x.linecnt;
    rebase(x, bp, shift.delta, 0);
  } else {
    // The last line of the column: the paragraph goes on in the next column
    // or page as a new fragment. A ruby group cut in two (a base longer than
    // a line) is closed in the one and opened again in the other.
    const bool insideGroup = x.state != RubyState::kHonmon &&
                             !(x.groupIdx >= 0 && bp.idx <= static_cast<size_t>(x.groupIdx));
    std::string tail = x.tmptext.substr(bp.off);
    x.tmptext.resize(bp.off);
    size_t prefix = 0;
    if (insideGroup) {
      x.tmptext += "</ruby>";
      tail.insert(0, "<ruby>");
      prefix = 6;
    }
    const long long charcnt = x.charcnt;
    x.charcnt = bp.chars;
    closeFragment(x);
    columnOrPageBreak(x);
    x.tmplinefrom = 1;
    x.tmptext = std::move(tail);
    x.charcnt = charcnt - bp.chars;
    x.linecnt = 1;
    shift.delta = static_cast<long long>(prefix) - static_cast<long long>(bp.off);
    rebase(x, bp, shift.delta, bp.chars);
  }
  x.tmpcnt = tmpcnt - bp.pos;
  return shift;
}

void beginParagraphLine(Context& x) {
  x.state = RubyState::kHonmon;
  x.items.clear();
  x.groupIdx = -1;
  x.run = PendingRun{};
  ++x.segment;
  x.capacity = x.layout.getTruecpl(x.pclass);
}

void setLine(Context& x, std::u32string_view line) {
  BraceScanner braces(line);
  for (size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    switch (x.state) {
      case RubyState::kHonmon:
        if (c == U'{' && braces.pipeFor(i) != std::u32string_view::npos) {
          openGroup(x);
          continue;
        }
        break;
      case RubyState::kRuby:
        if (c == U'|') {
          // A run ends with the base, while its group is still open (a
          // base too long for a line can then break before the run).
          checkCharsub(x);
          x.tmptext += "<rt>";
          x.state = RubyState::kRt;
          ++x.segment;
          continue;
        }
        break;
      case RubyState::kRt:
        // Ruby text takes no position and never breaks a line.
        if (c == U'}') {
          closeGroup(x);
        } else if (c == U'<') {
          x.tmptext += "&lt;";
        } else if (c == U'>') {
          x.tmptext += "&gt;";
        } else {
          appendUtf8(x.tmptext, c);
        }
        continue;
    }
    if (!checkChar(x, c) || !x.ccPlace) continue;
    placeChar(x);
  }
}

}  // namespace typesetter
