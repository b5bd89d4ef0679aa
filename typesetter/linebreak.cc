#include "typesetter/linebreak.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace typesetter {

namespace {

using Item = LineItem;

// A place where the current line can be broken: before item `idx` (`idx` ==
// items.size() is before the box being placed).
struct BreakPoint {
  size_t idx = 0;
  size_t box = 0;
  double pos = 0;
  long long chars = 0;
};

// What the search for a break is told besides the limit.
struct BreakSearch {
  // The character to place, when the limit is the end: its width (already
  // in the line's positions) and whether it may not begin a line.
  double endWidth = 0;
  bool endNoStart = false;
  // Without a clean place, accept one that only breaks the rule of ending a
  // line, or else the limit itself.
  bool fallback = false;
  // What may still be broken off or hang at the end of what moves.
  double tailWidth = 0;
};

// Where a box goes: body text, a ruby group's base, its reading.
enum class RubyState : uint8_t { kBody, kBase, kReading };

// The run being collected. At most one is pending: a character of the
// other kind ends it first, and so does every change of segment (body,
// base, reading), so that text order and ruby bases stay as written.
struct PendingRun {
  bool active = false;
  RunKind kind = RunKind::kLatin;
  size_t count = 0;      // characters collected
  unsigned segment = 0;
  size_t first = 0, end = 0;
  size_t item = 0;       // its item (or the finished ruby group holding it)
};

bool isPairedMark(char32_t c) { return c == U'!' || c == U'?'; }

class Breaker {
 public:
  Breaker(const FlatParagraph& p, const LineRules& rules, BreakBuffers& buffers)
      : boxes_(p.boxes), rules_(rules), out_(buffers.result), items_(buffers.items) {
    out_.lines.assign(1, {});
    out_.runs.clear();
    out_.widenings.clear();
    out_.uprightPairs.clear();
    items_.clear();
    linePos_ = lineTextFrom_ = rules.firstLineFrom;
  }

  void run() {
    for (box_ = 0; box_ < boxes_.size(); ++box_) place(boxes_[box_]);
    flushRun();
    out_.lastLinePos = linePos_;
    out_.chars = chars_;
  }

 private:
  void place(const Box& b) {
    switch (b.kind) {
      case Box::Kind::kGroupOpen:
        openGroup();
        return;
      case Box::Kind::kGroupClose:
        // A run ends with the base, while its group is still open (a base
        // too long for a line can then break before the run).
        flushRun();
        ruby_ = RubyState::kReading;
        ++segment_;
        readingWidth_ = b.width;
        closeGroup();
        return;
      case Box::Kind::kMark:
        // It goes into the pending run, or after what the line holds.
        if (run_.active && run_.segment == segment_) run_.end = box_ + 1;
        return;
      case Box::Kind::kSideLine:
      case Box::Kind::kFoot:
        flushRun();
        return;
      case Box::Kind::kUnit:
        flushRun();
        linePos_ += b.width;
        chars_ += b.count;
        makeRoom(b.width, 0, b.count);
        return;
      case Box::Kind::kChar:
        if (ruby_ == RubyState::kBase) ++baseChars_;
        if (!measure(b)) return;
        makeRoom(b.width, b.cls);
        if (endsMarkPair()) setPairUpright(b);
        return;
    }
  }

  // Adds the width of a character and, unless it is a latin letter, counts
  // it; holds it in a run or ends the pending run. True when it is still to
  // be placed on the line. The character that fills a run to its limit is
  // collected and leaves nothing to place.
  bool measure(const Box& b) {
    const double w = b.width;
    linePos_ += w;
    if (isLatinLetter(b.c)) {
      if (run_.active && (run_.kind != RunKind::kLatin || run_.segment != segment_)) flushRun(w);
      collect(b, RunKind::kLatin, w);
      if (run_.count < rules_.latinRunLimit) return false;
      ++chars_;
      flushRun();
      return false;
    }
    ++chars_;
    if (b.cls & kNoBreak) {
      if (run_.active && (run_.kind != RunKind::kNoBreak || run_.segment != segment_)) flushRun(w);
      collect(b, RunKind::kNoBreak, w);
      if (run_.count >= rules_.noBreakRunLimit) flushRun();
      return false;
    }
    flushRun(w);
    return true;
  }

  void collect(const Box& b, RunKind kind, double w) {
    PendingRun& r = run_;
    if (!r.active) {
      r.active = true;
      r.kind = kind;
      r.count = 0;
      r.segment = segment_;
      r.first = box_;
      r.item = items_.size();
      Item item;
      item.box = box_;
      item.pos = linePos_ - w;
      item.chars = chars_ - (kind == RunKind::kNoBreak ? 1 : 0);
      item.kind = Item::kSpan;
      item.noStart = b.cls & (kHanging | kNoStart);
      items_.push_back(item);
    }
    r.end = box_ + 1;
    ++r.count;
    items_[r.item].noEnd = b.cls & kNoEnd;
  }

  // Ends the pending run. When the run does not fit on the line, it moves to
  // the next (with what the kinsoku rules move along with it, or its whole
  // ruby group when it stands in a base that fits on a line). `tailWidth` is
  // the width of a character measured after the run, already in the line's
  // positions: it may still break off after the run, and it takes no room
  // the run needs, so a run that ends exactly at the line's end stays.
  void flushRun(double tailWidth = 0) {
    if (!run_.active) return;
    const PendingRun r = run_;
    run_ = PendingRun{};
    out_.runs.push_back({r.first, r.end, r.kind});
    if (linePos_ - tailWidth > rules_.capacity) {
      const size_t limit = groupLimit(r.item, tailWidth);
      if (auto bp = findBreak(limit, {.fallback = true, .tailWidth = tailWidth})) breakLine(*bp, false);
    }
  }

  void openGroup() {
    Item item;
    item.box = box_;
    item.pos = linePos_;
    item.chars = chars_;
    item.kind = Item::kOpen;
    items_.push_back(item);
    groupIdx_ = static_cast<long>(items_.size() - 1);
    ruby_ = RubyState::kBase;
    ++segment_;
    baseChars_ = 0;
    readingWidth_ = 0;
  }

  // The group's items become one item: no line may break inside it any more.
  void closeGroup() {
    ruby_ = RubyState::kBody;
    ++segment_;
    const bool openHere = groupIdx_ >= 0;
    const size_t first = openHere ? static_cast<size_t>(groupIdx_) : 0;
    const size_t baseFirst = openHere ? first + 1 : 0;
    Item group;
    if (first < items_.size()) group = items_[first];
    group.kind = Item::kGroup;
    group.noStart = baseFirst < items_.size() && items_[baseFirst].noStart;
    group.noEnd = baseFirst < items_.size() && items_.back().noEnd;
    group.empty = baseFirst >= items_.size();
    group.hanging = false;
    items_.resize(first);
    items_.push_back(group);
    if (run_.active && run_.item >= first) run_.item = first;
    groupIdx_ = -1;
    // Only a group whose base stands whole on this line is widened.
    if (openHere && !group.empty) widenGroup(first);
  }

  // A group whose reading is wider than its base takes the reading's width
  // (rounded up to the half position, at most the line): its base characters
  // spread over it. When the group then no longer fits on the line, it
  // begins the next one (with what the kinsoku rules move along).
  void widenGroup(size_t groupItem) {
    const Item& group = items_[groupItem];
    const double base = linePos_ - group.pos;
    const double width = std::min(std::ceil(readingWidth_ * 2) / 2, rules_.capacity - lineTextFrom_);
    if (width <= base || baseChars_ == 0) return;
    const double gap = (width - base) / static_cast<double>(baseChars_);
    out_.widenings.push_back({group.box, width, gap});
    linePos_ += width - base;
    if (linePos_ > rules_.capacity && group.pos > lineTextFrom_) {
      if (auto bp = findBreak(groupItem, {.fallback = true})) breakLine(*bp, true);
    }
  }

  // Makes room for what was just measured (a character or a unit of width
  // `w`, class `cls`, counting `counted`): when it does not fit, or fills
  // the line and may not end it, the line is broken first (before the unit
  // the rules move along with it, or before it); then it is an item.
  void makeRoom(double w, uint8_t cls, long long counted = 1) {
    placing_ = counted;
    const bool noStart = cls & (kHanging | kNoStart);
    // A hanging character may hang after what moves.
    const double tail = (cls & kHanging) ? w : 0;
    if (linePos_ == rules_.capacity && (cls & kNoEnd)) {
      // It exactly fills the line and may not end it.
      const size_t limit = groupLimit(items_.size(), 0);
      if (auto bp = findBreak(limit, {.endWidth = w, .endNoStart = noStart, .tailWidth = tail}))
        breakLine(*bp, true);
    } else if (linePos_ > rules_.capacity) {
      // One hanging character that begins within the line hangs beyond its
      // end. Anything else that does not fit breaks the line before the
      // unit it belongs to, or before itself.
      const bool hangs = (cls & kHanging) && linePos_ - w <= rules_.capacity;
      if (!hangs) {
        const size_t limit = groupLimit(items_.size(), 0);
        if (auto bp = findBreak(limit, {.endWidth = w, .endNoStart = noStart, .fallback = true, .tailWidth = tail}))
          breakLine(*bp, true);
      }
    }
    Item item;
    item.box = box_;
    item.pos = linePos_ - w;
    item.chars = chars_ - counted;
    item.kind = Item::kChar;
    item.noStart = noStart;
    item.noEnd = cls & kNoEnd;
    item.hanging = cls & kHanging;
    items_.push_back(item);
  }

  // Two half-width "!" or "?" that stand alone together (the marks that go
  // with a character aside) are set upright as one unit; they stand together
  // on a line, since the second may not begin one.
  char32_t neighbour(size_t i, int step) const {
    for (size_t j = i; step < 0 ? j > 0 : j + 1 < boxes_.size();) {
      j = step < 0 ? j - 1 : j + 1;
      if (boxes_[j].is(Box::Kind::kMark)) continue;
      return boxes_[j].is(Box::Kind::kChar) ? boxes_[j].c : 0;
    }
    return 0;
  }
  size_t previousNonMark(size_t i) const {
    size_t j = i - 1;
    while (boxes_[j].is(Box::Kind::kMark)) --j;
    return j;
  }
  bool endsMarkPair() const {
    if (!isPairedMark(boxes_[box_].c) || !isPairedMark(neighbour(box_, -1)) || isPairedMark(neighbour(box_, 1)))
      return false;
    return !isPairedMark(neighbour(previousNonMark(box_), -1));
  }
  void setPairUpright(const Box& second) {
    const size_t n = items_.size();
    if (n < 2 || second.sideLine >= 0) return;
    if (items_[n - 2].kind != Item::kChar || items_[n - 1].kind != Item::kChar) return;
    out_.uprightPairs.push_back(items_[n - 2].box);
  }

  // Where the look-back for a break starts for what ends before item
  // `limit`: inside the open ruby group, when the group does not begin its
  // line and (less `tailWidth`, which may still break off after it) fits on
  // a line, it starts before the group, so that the group moves whole. A
  // group too long for a line breaks inside, as one that begins its line does.
  size_t groupLimit(size_t limit, double tailWidth) const {
    if (ruby_ != RubyState::kBase || groupIdx_ < 0) return limit;
    const size_t group = static_cast<size_t>(groupIdx_);
    if (limit <= group) return limit;
    const double groupPos = items_[group].pos;
    if (groupPos > lineTextFrom_ && linePos_ - tailWidth - groupPos <= rules_.capacity) return group;
    return limit;
  }

  // A ruby group with an empty base takes no room: the rules look through it.
  static bool isEmptyGroup(const Item& item) { return item.kind == Item::kGroup && item.empty; }

  bool noStartAt(size_t j, bool endNoStart) const {
    while (j < items_.size() && isEmptyGroup(items_[j])) ++j;
    if (j >= items_.size()) return endNoStart;
    const Item& item = items_[j];
    if (item.kind != Item::kOpen) return item.noStart;
    // A ruby group begins as its base begins.
    return j + 1 < items_.size() ? items_[j + 1].noStart : endNoStart;
  }

  // The item that a break before item j would leave at the end of the line.
  const Item* itemBefore(size_t j) const {
    while (j > 0 && isEmptyGroup(items_[j - 1])) --j;
    return j > 0 ? &items_[j - 1] : nullptr;
  }

  BreakPoint pointAt(size_t j, double endWidth) const {
    if (j >= items_.size()) return {items_.size(), box_, linePos_ - endWidth, chars_ - placing_};
    const Item& item = items_[j];
    return {j, item.box, item.pos, item.chars};
  }

  // The last place at or before item `limit` where the line may break: not
  // at the line's start, not before something that may not begin a line
  // (whose unit then moves along), not after something that may not end a
  // line, and not inside a ruby group (unless the group began the line).
  // What moves must fit on the new line, less the tail. Without such a
  // place, `fallback` gives a place that only breaks the rule of ending a
  // line, or else `limit` itself if it is not the line's start.
  std::optional<BreakPoint> findBreak(size_t limit, const BreakSearch& opts) const {
    const size_t n = items_.size();
    if (limit > n) limit = n;
    auto posAt = [&](size_t j) { return j == n ? linePos_ - opts.endWidth : items_[j].pos; };
    auto fits = [&](double pos) { return linePos_ - opts.tailWidth - pos <= rules_.capacity; };
    auto search = [&](bool keepLineEndRule) -> std::optional<BreakPoint> {
      for (size_t j = limit; j > 0; --j) {
        const double pos = posAt(j);
        if (pos <= lineTextFrom_ || !fits(pos)) break;
        const Item* before = itemBefore(j);
        if (!before) break;
        if (!noStartAt(j, opts.endNoStart) && !(keepLineEndRule && before->noEnd) && before->kind != Item::kOpen)
          return pointAt(j, opts.endWidth);
      }
      return std::nullopt;
    };
    if (auto bp = search(true)) return bp;
    if (!opts.fallback) return std::nullopt;
    // No clean place: a line that holds only characters that may not end it
    // ends with them, rather than letting one that may not begin a line begin
    // the next.
    if (auto bp = search(false)) return bp;
    // Else before the limit itself: what does not fit begins the next line
    // even where it may not.
    const BreakPoint bp = pointAt(limit, opts.endWidth);
    if (bp.pos > lineTextFrom_ && (limit == n || fits(bp.pos))) return bp;
    return std::nullopt;
  }

  // Breaks the line before `bp`. A ruby group cut in two (a base longer than
  // a line) ends on the one line and goes on on the next.
  void breakLine(const BreakPoint& bp, bool lineFeed) {
    const bool insideGroup =
        ruby_ != RubyState::kBody && !(groupIdx_ >= 0 && bp.idx <= static_cast<size_t>(groupIdx_));
    BrokenLine& ending = out_.lines.back();
    ending.boxEnd = bp.box;
    // The justified box ends before a character that hangs beyond the line's end.
    if (!insideGroup && bp.pos > rules_.capacity && bp.idx > 0) {
      const Item& last = items_[bp.idx - 1];
      if (last.kind == Item::kChar && last.hanging) ending.boxEnd = last.box;
    }
    ending.endsInGroup = insideGroup;
    ending.lineFeed = lineFeed;
    out_.lines.push_back({.first = bp.box, .chars = bp.chars, .continuesGroup = insideGroup});

    // The items before the break leave; the others are on the new line.
    items_.erase(items_.begin(), items_.begin() + static_cast<long>(bp.idx));
    for (Item& item : items_) item.pos -= bp.pos;
    if (groupIdx_ >= 0 && static_cast<size_t>(groupIdx_) >= bp.idx)
      groupIdx_ -= static_cast<long>(bp.idx);
    else
      groupIdx_ = -1;  // an open group now began on an earlier line
    if (run_.active) run_.item = run_.item >= bp.idx ? run_.item - bp.idx : 0;
    linePos_ -= bp.pos;
    lineTextFrom_ = 0;
  }

  const std::vector<Box>& boxes_;
  const LineRules& rules_;
  BrokenParagraph& out_;
  size_t box_ = 0;       // the box being placed
  long long placing_ = 1;  // the characters it counts, already in `chars_`

  double linePos_ = 0;       // positions used on the current line
  double lineTextFrom_ = 0;  // where the current line's text begins
  long long chars_ = 0;      // characters counted in the paragraph
  RubyState ruby_ = RubyState::kBody;
  std::vector<Item>& items_;  // the things set on the current line
  // Index in `items_` of the open ruby group's kOpen item; -1 when no group
  // is open or when the open group began on an earlier line.
  long groupIdx_ = -1;
  unsigned segment_ = 0;  // advanced at every beginning and end of a base and reading
  size_t baseChars_ = 0;  // the open group's base characters
  double readingWidth_ = 0;
  PendingRun run_;
};

}  // namespace

const BrokenParagraph& breakParagraph(const FlatParagraph& paragraph, const LineRules& rules,
                                      BreakBuffers& buffers) {
  Breaker(paragraph, rules, buffers).run();
  return buffers.result;
}

BrokenParagraph breakParagraph(const FlatParagraph& paragraph, const LineRules& rules) {
  BreakBuffers buffers;
  breakParagraph(paragraph, rules, buffers);
  return std::move(buffers.result);
}

}  // namespace typesetter
