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

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

constexpr size_t kDeadSqueeze = static_cast<size_t>(-1);

bool isKana(char32_t c) {
  return (c >= U'\u3041' && c <= U'\u3096') || (c >= U'\u309D' && c <= U'\u309F') ||
         (c >= U'\u30A1' && c <= U'\u30FA') || (c >= U'\u30FC' && c <= U'\u30FF') ||
         (c >= U'\u31F0' && c <= U'\u31FF') || (c >= U'\uFF66' && c <= U'\uFF9F');
}

// A full-width space before the group is the paragraph's indent, as a rule.
constexpr std::u32string_view kOverhungBefore = U"「『（［｛〈《【〔〖〘〚｟“‘\u3000";
constexpr std::u32string_view kOverhungAfter = U"」』）］｝〉》】〕〗〙〛｠”’、。，．";

class Breaker {
 public:
  Breaker(const FlatParagraph& p, const LineRules& rules, BreakBuffers& buffers)
      : boxes_(p.boxes), rules_(rules), out_(buffers.result), items_(buffers.items),
        groupWidths_(buffers.groupWidths) {
    groupWidths_.clear();
    out_.lines.assign(1, {});
    out_.runs.clear();
    out_.widenings.clear();
    out_.uprightPairs.clear();
    out_.squeezes.clear();
    items_.clear();
    linePos_ = lineTextFrom_ = rules.firstLineFrom;
  }

  void run() {
    for (box_ = 0; box_ < boxes_.size(); ++box_) place(boxes_[box_]);
    flushRun();
    out_.lastLinePos = linePos_;
    out_.chars = chars_;
    // Squeezes given back by a line break go; the others in box order.
    std::erase_if(out_.squeezes, [](const Squeeze& q) { return q.box == kDeadSqueeze; });
    std::stable_sort(out_.squeezes.begin(), out_.squeezes.end(),
                     [](const Squeeze& a, const Squeeze& b) { return a.box < b.box; });
  }

 private:
  void place(const Box& b) {
    placingSqueeze_ = -1;
    placingHalfUsed_ = false;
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
        placingSqueeze_ = squeezePair(b);
        if (placingSqueeze_ >= 0) linePos_ -= 0.5;
        makeRoom(placingSqueeze_ >= 0 ? b.width - 0.5 : b.width, b.cls);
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
    // One digit stands upright in a full em, as two do.
    if (r.kind == RunKind::kLatin && r.count == 1 && isDigit(boxes_[r.first].c)) linePos_ += 0.5;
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
  // (rounded up to the half position, at most the line), less what the
  // reading may overhang the characters on either side (half an em each):
  // its base characters spread over it. When the group then no longer fits
  // on the line, it begins the next one (with what the kinsoku rules move
  // along). The reading overhangs what follows only where the group could
  // take that half back at the line's end.
  void widenGroup(size_t groupItem) {
    const Item& group = items_[groupItem];
    const double base = linePos_ - group.pos;
    const double line = rules_.capacity - lineTextFrom_;
    const double reading = std::min(std::ceil(readingWidth_ * 2) / 2, line);
    if (reading <= base || baseChars_ == 0) return;
    const int index = static_cast<int>(out_.widenings.size());
    items_[groupItem].widening = index;
    out_.widenings.push_back({.box = group.box, .width = base});
    groupWidths_.push_back({base, reading, baseChars_, reading < line});
    linePos_ += fitOverhangs(groupItem);
    if (linePos_ > rules_.capacity && group.pos > lineTextFrom_) {
      if (auto bp = findBreak(groupItem, {.fallback = true})) breakLine(*bp, true);
    }
  }

  // Sets the width of the widened group of item `groupItem`: its reading,
  // less what it may overhang on this line. The change of its width.
  double fitOverhangs(size_t groupItem) {
    const Item& group = items_[groupItem];
    Widening& w = out_.widenings[static_cast<size_t>(group.widening)];
    const BreakBuffers::GroupWidth& g = groupWidths_[static_cast<size_t>(group.widening)];
    const bool overhang = g.mayOverhang;
    const double missing = g.reading - g.base;
    w.before = w.after = 0;
    if (overhang && group.pos > lineTextFrom_ && groupItem > 0 && overhung(items_[groupItem - 1], group.box, true))
      w.before = std::min(0.5, missing);
    size_t close = group.box;
    while (close < boxes_.size() && !boxes_[close].is(Box::Kind::kGroupClose)) ++close;
    const size_t next = nextPlaced(close);
    if (overhang && missing > w.before && next < boxes_.size() && boxes_[next].is(Box::Kind::kChar) &&
        readingMayOverhang(boxes_[next].c, false) &&
        group.pos + std::max(g.base, g.reading - w.before) <= rules_.capacity)
      w.after = std::min(0.5, missing - w.before);
    const double width = std::max(g.base, g.reading - w.before - w.after);
    const double grown = width - w.width;
    w.width = width;
    w.gap = (width - g.base) / static_cast<double>(g.chars);
    return grown;
  }

  // Whether the reading of a group (open box `groupBox`) may overhang `item`
  // that stands right before it (`before`) or after it.
  bool overhung(const Item& item, size_t groupBox, bool before) const {
    if (item.kind != Item::kChar || !boxes_[item.box].is(Box::Kind::kChar)) return false;
    if (before && previousPlaced(groupBox) != item.box) return false;
    return readingMayOverhang(boxes_[item.box].c, before);
  }

  size_t nextPlaced(size_t i) const {
    while (++i < boxes_.size())
      if (!takesNoPosition(boxes_[i])) return i;
    return i;
  }

  // A widened group that ends its line gives up its reading's overhang of
  // what follows (on the next line now) and takes that room. The change of
  // its width.
  double dropOverhangAfter(int index) {
    Widening& w = out_.widenings[static_cast<size_t>(index)];
    const BreakBuffers::GroupWidth& g = groupWidths_[static_cast<size_t>(index)];
    w.after = 0;
    const double width = std::max(g.base, g.reading - w.before - w.after);
    const double grown = width - w.width;
    w.width = width;
    w.gap = (width - g.base) / static_cast<double>(g.chars);
    return grown;
  }

  // Makes room for what was just measured (a character or a unit of width
  // `w`, class `cls`, counting `counted`): when it does not fit, or fills
  // the line and may not end it, the line is broken first (before the unit
  // the rules move along with it, or before it); then it is an item.
  void makeRoom(double w, uint8_t cls, long long counted = 1) {
    placing_ = counted;
    placingWidth_ = w;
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
        auto bp = findBreak(limit, {.endWidth = w, .endNoStart = noStart, .fallback = true, .tailWidth = tail});
        // A break that would leave room at the line's end (before what
        // does not fit, or before the unit the kinsoku rules move along with
        // it) gives way to squeezing the line's punctuation, when that makes
        // room for it: pushing in comes before spacing the line out. Not
        // for what may not end the line it would end.
        const bool leavesRoom = bp && bp->pos < rules_.capacity && !(cls & kNoEnd);
        if (!(leavesRoom && squeezeToFit(linePos_ - rules_.capacity, cls)) && bp) breakLine(*bp, true);
      }
    }
    // A mark squeezed at the old line's end before it is full again on the
    // new one, and shares its space with the mark being placed.
    if (placingSqueeze_ < 0 && !placingHalfUsed_ && boxes_[box_].is(Box::Kind::kChar)) {
      placingSqueeze_ = squeezePair(boxes_[box_]);
      if (placingSqueeze_ >= 0) {
        linePos_ -= 0.5;
        placingWidth_ -= 0.5;
      }
    }
    Item item;
    item.box = box_;
    item.pos = linePos_ - placingWidth_;
    item.chars = chars_ - counted;
    item.kind = Item::kChar;
    item.noStart = noStart;
    item.noEnd = cls & kNoEnd;
    item.hanging = cls & kHanging;
    item.pairSqueeze = placingSqueeze_;
    item.fillSqueeze = placingFill_;
    item.halfUsed = placingHalfUsed_;
    placingFill_ = -1;
    items_.push_back(item);
  }

  int addSqueeze(size_t box, Squeeze::Kind kind) {
    out_.squeezes.push_back({box, kind});
    return static_cast<int>(out_.squeezes.size() - 1);
  }
  void dropSqueeze(int& squeeze) {
    out_.squeezes[static_cast<size_t>(squeeze)].box = kDeadSqueeze;
    squeeze = -1;
  }

  // The squeeze that gives a mark's own half em of space.
  static std::optional<Squeeze::Kind> ownHalf(const Box& b) {
    if (!b.is(Box::Kind::kChar)) return std::nullopt;
    if (b.cls & kClosing) return Squeeze::kEnd;
    if (b.cls & kOpening) return Squeeze::kStart;
    if (b.cls & kMiddle) return Squeeze::kMiddle;
    return std::nullopt;
  }

  // Makes `over` positions of room on the line by squeezing the half em of
  // space of its punctuation: the quarters around middle dots and colons
  // first, then the halves of brackets, commas and full stops; each from
  // the line's end back (the mark being placed first, when it is one that
  // may end a line); not the line's head, nor inside the open ruby group.
  // False, and nothing squeezed, when there is not enough.
  bool squeezeToFit(double over, uint8_t cls) {
    const auto needed = static_cast<size_t>(std::ceil(over * 2));
    const bool placing = (cls & (kClosing | kMiddle)) && !placingHalfUsed_ && boxes_[box_].is(Box::Kind::kChar);
    const size_t from = groupIdx_ >= 0 ? static_cast<size_t>(groupIdx_) : items_.size();
    // Items, and items_.size() for the mark being placed.
    std::vector<size_t>& chosen = squeezable_;
    chosen.clear();
    for (const uint8_t kind : {uint8_t{kMiddle}, uint8_t{kOpening | kClosing}}) {
      if (placing && (cls & kind) && chosen.size() < needed) chosen.push_back(items_.size());
      for (size_t j = from; j > 0 && chosen.size() < needed; --j) {
        const Item& item = items_[j - 1];
        if (item.kind == Item::kChar && !item.halfUsed && item.pos > lineTextFrom_ &&
            boxes_[item.box].is(Box::Kind::kChar) && (boxes_[item.box].cls & kind))
          chosen.push_back(j - 1);
      }
    }
    if (chosen.size() < needed) return false;
    for (size_t j : chosen) {
      if (j == items_.size()) {
        placingFill_ = addSqueeze(box_, *ownHalf(boxes_[box_]));
        placingHalfUsed_ = true;
        placingWidth_ -= 0.5;
        linePos_ -= 0.5;
        continue;
      }
      Item& item = items_[j];
      item.fillSqueeze = addSqueeze(item.box, *ownHalf(boxes_[item.box]));
      item.halfUsed = true;
      for (size_t k = j + 1; k < items_.size(); ++k) items_[k].pos -= 0.5;
      linePos_ -= 0.5;
    }
    return true;
  }

  // Marks, side-line changes and the mark of the foot take no position of
  // their own: what stands on either side of them meets.
  bool takesNoPosition(const Box& b) const {
    return b.is(Box::Kind::kMark) || b.is(Box::Kind::kSideLine) || b.is(Box::Kind::kFoot);
  }

  // The box before `i` that takes a position, or `i` itself at the
  // paragraph's start.
  size_t previousPlaced(size_t i) const {
    while (i > 0) {
      --i;
      if (!takesNoPosition(boxes_[i])) return i;
    }
    return i;
  }

  // Two punctuation marks that meet on a line share one half em of space:
  // a closing mark followed by an opening or closing one loses the half
  // after its glyph (」「 and 」。 take one and a half ems), an opening
  // bracket after an opening one the half before its own. The squeeze's
  // index, or -1. A mark that hangs beyond the line's end keeps its width.
  int squeezePair(const Box& b) {
    if (!(b.cls & (kOpening | kClosing)) || items_.empty()) return -1;
    const Item& before = items_.back();
    if (before.kind != Item::kChar || before.box != previousPlaced(box_)) return -1;
    const Box& mark = boxes_[before.box];
    if (!mark.is(Box::Kind::kChar)) return -1;
    Squeeze squeeze;
    if ((mark.cls & kClosing) && !before.halfUsed)
      squeeze = {.box = before.box, .kind = Squeeze::kEnd};
    else if ((mark.cls & kOpening) && (b.cls & kOpening))
      squeeze = {.box = box_, .kind = Squeeze::kStart};
    else
      return -1;
    if ((b.cls & kHanging) && linePos_ > rules_.capacity) return -1;
    if (squeeze.kind == Squeeze::kEnd)
      items_.back().halfUsed = true;
    else
      placingHalfUsed_ = true;
    return addSqueeze(squeeze.box, squeeze.kind);
  }

  // What a wrapped line beginning with box `i` leaves out at its head: half
  // an opening bracket (it stands flush with the head), or a full-width
  // space after ！ or ？ on the line before. Recorded; its width.
  double squeezeHead(size_t i) {
    const Box& b = boxes_[i];
    if (!b.is(Box::Kind::kChar) || (b.cls & kNoBreak)) return 0;
    Squeeze squeeze{.box = i};
    if (b.cls & kOpening) {
      squeeze.kind = Squeeze::kStart;
    } else if (b.c == U'\u3000' && i > 0) {
      const size_t before = previousPlaced(i);
      if (before == i || !boxes_[before].is(Box::Kind::kChar) || !spaceDroppedAfter(boxes_[before].c)) return 0;
      squeeze.kind = Squeeze::kDrop;
    } else {
      return 0;
    }
    addSqueeze(squeeze.box, squeeze.kind);
    if (items_.empty())
      placingHalfUsed_ = true;
    else
      items_.front().halfUsed = true;
    return squeeze.width();
  }

  // The new line's first thing, item 0 or (none left) the box being placed,
  // gets back `back` positions (a squeeze given back), or gives them up
  // (negative): what follows it on the line moves by as much.
  void resizeHead(double back) {
    for (size_t j = 1; j < items_.size(); ++j) items_[j].pos += back;
    if (items_.empty()) placingWidth_ += back;
    linePos_ += back;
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
    // A group that ends the line takes back the half its reading overhung.
    double grown = 0;
    if (bp.idx > 0 && items_[bp.idx - 1].widening >= 0 && out_.widenings[items_[bp.idx - 1].widening].after > 0)
      grown = dropOverhangAfter(items_[bp.idx - 1].widening);
    giveBackRoom(bp, grown);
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

    // A pair of marks parted by the break: each keeps its own space.
    int& pair = items_.empty() ? placingSqueeze_ : items_.front().pairSqueeze;
    if (pair >= 0) {
      dropSqueeze(pair);
      resizeHead(0.5);
    }
    // What was squeezed to hold the line's end moves on: it is full again.
    for (size_t j = 0; j < items_.size(); ++j) {
      if (items_[j].fillSqueeze < 0) continue;
      dropSqueeze(items_[j].fillSqueeze);
      items_[j].halfUsed = false;
      for (size_t k = j + 1; k < items_.size(); ++k) items_[k].pos += 0.5;
      linePos_ += 0.5;
      // It now shares its space with the mark after it, as any pair does.
      if (j + 1 < items_.size() && items_[j + 1].kind == Item::kChar && items_[j + 1].pairSqueeze < 0 &&
          items_[j].kind == Item::kChar && previousPlaced(items_[j + 1].box) == items_[j].box &&
          boxes_[items_[j].box].is(Box::Kind::kChar) && (boxes_[items_[j].box].cls & kClosing) &&
          boxes_[items_[j + 1].box].is(Box::Kind::kChar) && (boxes_[items_[j + 1].box].cls & (kOpening | kClosing))) {
        items_[j + 1].pairSqueeze = addSqueeze(items_[j].box, Squeeze::kEnd);
        items_[j].halfUsed = true;
        for (size_t k = j + 2; k < items_.size(); ++k) items_[k].pos -= 0.5;
        linePos_ -= 0.5;
      }
    }
    if (const double head = squeezeHead(bp.box); head > 0) resizeHead(-head);
    // The widened groups that move to the new line overhang what stands
    // beside them there (a group that begins it nothing before it).
    for (size_t j = 0; j < items_.size(); ++j) {
      if (items_[j].widening < 0) continue;
      const double grown = fitOverhangs(j);
      for (size_t k = j + 1; k < items_.size(); ++k) items_[k].pos += grown;
      linePos_ += grown;
    }
  }

  // A line that ends short of its end (before `bp`) gives its squeezes back,
  // as far as they fill it: those made to hold its end, then those of pairs.
  void giveBackRoom(const BreakPoint& bp, double grown) {
    double end = bp.pos + grown;
    if (end > rules_.capacity && bp.idx > 0 && items_[bp.idx - 1].hanging) end = items_[bp.idx - 1].pos;
    double room = rules_.capacity - end;
    for (const bool fill : {true, false}) {
      for (size_t j = bp.idx; j > 0 && room >= 0.5; --j) {
        Item& item = items_[j - 1];
        int& squeeze = fill ? item.fillSqueeze : item.pairSqueeze;
        if (squeeze < 0) continue;
        dropSqueeze(squeeze);
        room -= 0.5;
      }
    }
  }

  const std::vector<Box>& boxes_;
  const LineRules& rules_;
  BrokenParagraph& out_;
  size_t box_ = 0;       // the box being placed
  long long placing_ = 1;  // the characters it counts, already in `chars_`
  double placingWidth_ = 0;  // the width it takes on the line, already in `linePos_`
  int placingSqueeze_ = -1;  // its squeeze with the mark before it, or -1
  int placingFill_ = -1;     // its own half squeezed to hold the line's end, or -1
  bool placingHalfUsed_ = false;
  std::vector<size_t> squeezable_;  // squeezeToFit's choice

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
  std::vector<BreakBuffers::GroupWidth>& groupWidths_;
};

}  // namespace

bool spaceDroppedAfter(char32_t c) {
  return c == U'！' || c == U'？' || c == U'!' || c == U'?' || c == U'‼' || c == U'⁇' || c == U'⁈' || c == U'⁉';
}

bool readingMayOverhang(char32_t c, bool before) {
  return isKana(c) || (before ? kOverhungBefore : kOverhungAfter).find(c) != std::u32string_view::npos;
}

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
