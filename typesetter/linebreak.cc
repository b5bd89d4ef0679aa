#include "typesetter/linebreak.h"

#include <string>
#include <string_view>

namespace typesetter {

namespace {

// A ruby group with an empty base takes no room: the rules look through it.
bool isEmptyGroup(const LineItem& item) { return item.kind == LineItem::kGroup && item.empty; }

bool noStartAt(const ParagraphFill& p, size_t j, bool endNoStart) {
  while (j < p.items.size() && isEmptyGroup(p.items[j])) ++j;
  if (j >= p.items.size()) return endNoStart;
  const LineItem& item = p.items[j];
  if (item.kind != LineItem::kOpen) return item.noStart;
  // A ruby group begins as its base begins.
  return j + 1 < p.items.size() ? p.items[j + 1].noStart : endNoStart;
}

// The item that a break before item j would leave at the end of the line.
const LineItem* itemBefore(const ParagraphFill& p, size_t j) {
  while (j > 0 && isEmptyGroup(p.items[j - 1])) --j;
  return j > 0 ? &p.items[j - 1] : nullptr;
}

BreakPoint pointAt(const ParagraphFill& p, size_t j, double endWidth) {
  if (j >= p.items.size()) return {p.items.size(), p.markup.size(), p.linePos - endWidth, p.chars - 1};
  const LineItem& item = p.items[j];
  return {j, item.off, item.pos, item.chars};
}

// Drops the items before the break point and rebases the others on the new
// line (and fragment).
void rebase(ParagraphFill& p, const BreakPoint& bp, long long delta, long long chars) {
  p.items.erase(p.items.begin(), p.items.begin() + static_cast<long>(bp.idx));
  for (LineItem& item : p.items) {
    item.off = static_cast<size_t>(static_cast<long long>(item.off) + delta);
    item.pos -= bp.pos;
    item.chars -= chars;
  }
  if (p.groupIdx >= 0 && static_cast<size_t>(p.groupIdx) >= bp.idx)
    p.groupIdx -= static_cast<long>(bp.idx);
  else
    p.groupIdx = -1;  // an open group now began on an earlier line
  if (p.run.active) {
    if (p.run.off >= bp.off) p.run.off = static_cast<size_t>(static_cast<long long>(p.run.off) + delta);
    p.run.item = p.run.item >= bp.idx ? p.run.item - bp.idx : 0;
  }
}

}  // namespace

size_t groupLimit(const ParagraphFill& p, const LineRules& rules, size_t limit, double tailWidth) {
  if (p.ruby != RubyState::kBase || p.groupIdx < 0) return limit;
  const size_t group = static_cast<size_t>(p.groupIdx);
  if (limit <= group) return limit;
  const double groupPos = p.items[group].pos;
  if (groupPos > p.lineTextFrom && p.linePos - tailWidth - groupPos <= rules.capacity) return group;
  return limit;
}

std::optional<BreakPoint> findBreak(const ParagraphFill& p, const LineRules& rules, size_t limit,
                                    const BreakSearch& opts) {
  const size_t n = p.items.size();
  if (limit > n) limit = n;
  auto posAt = [&](size_t j) { return j == n ? p.linePos - opts.endWidth : p.items[j].pos; };
  // What moves to the new line must fit there (the tail may be broken off
  // after it); going further back only moves more.
  auto fits = [&](double pos) { return p.linePos - opts.tailWidth - pos <= rules.capacity; };
  // Looks back from the limit for a place, with or without the rule that the
  // line may not end with something that may not end a line.
  auto search = [&](bool keepLineEndRule) -> std::optional<BreakPoint> {
    for (size_t j = limit; j > 0; --j) {
      const double pos = posAt(j);
      if (pos <= p.lineTextFrom || !fits(pos)) break;
      const LineItem* before = itemBefore(p, j);
      if (!before) break;
      if (!noStartAt(p, j, opts.endNoStart) && !(keepLineEndRule && before->noEnd) &&
          before->kind != LineItem::kOpen)
        return pointAt(p, j, opts.endWidth);
    }
    return std::nullopt;
  };
  if (auto bp = search(true)) return bp;
  if (!opts.fallback) return std::nullopt;
  // No clean place: a line that holds only characters that may not end it
  // ends with them, rather than letting one that may not begin a line begin
  // the next.
  if (auto bp = search(false)) return bp;
  // Else before the limit itself: the character that does not fit begins
  // the next line even where it may not.
  const BreakPoint bp = pointAt(p, limit, opts.endWidth);
  if (bp.pos > p.lineTextFrom && (limit == n || fits(bp.pos))) return bp;
  return std::nullopt;
}

namespace {

// The opening tag of a line's justified box of `length` positions.
std::string lineBoxTag(const LineRules& rules, double length) {
  if (length == rules.styledCapacity) return "<span class=\"ln\">";
  return "<span class=\"ln\" style=\"inline-size: " + formatNumber(length) + "em\">";
}

}  // namespace

Shift breakLine(ParagraphFill& p, const LineRules& rules, Pages& pages, const BreakPoint& bp, LineEnd lineEnd) {
  Shift shift;
  shift.idxFrom = bp.idx;
  // A ruby group cut in two (a base longer than a line) is closed on the one
  // line and opened again on the next, so that each line's box holds whole
  // elements.
  const bool insideGroup = p.ruby != RubyState::kBody &&
                           !(p.groupIdx >= 0 && bp.idx <= static_cast<size_t>(p.groupIdx));
  // The box ends before a character that hangs beyond the line's end.
  size_t boxEnd = bp.off;
  if (!insideGroup && bp.pos > rules.capacity && bp.idx > 0) {
    const LineItem& last = p.items[bp.idx - 1];
    if (last.kind == LineItem::kChar && last.hanging) boxEnd = last.off;
  }
  // The box holds the line's own text: an indent's blank head stands before
  // it, so the box of an indented line is that much shorter.
  const std::string open = lineBoxTag(rules, rules.capacity - p.lineTextFrom);
  std::string ended = p.markup.substr(0, p.lineBoxStart);
  ended += open;
  ended.append(p.markup, p.lineBoxStart, boxEnd - p.lineBoxStart);
  if (insideGroup) ended += "</ruby>";
  ended += "</span>";
  ended.append(p.markup, boxEnd, bp.off - boxEnd);
  const std::string_view reopen = insideGroup ? "<ruby>" : "";
  if (pages.columnLines < pages.settings.lpp) {
    ended += lineEnd == LineEnd::kLineFeed ? "<br>\n" : "<br>";
    ended += p.wrapHead;
    p.lineBoxStart = ended.size();
    ended += reopen;
    shift.delta = static_cast<long long>(ended.size()) - static_cast<long long>(bp.off);
    ended.append(p.markup, bp.off);
    p.markup = std::move(ended);
    ++pages.columnLines;
    rebase(p, bp, shift.delta, 0);
  } else {
    // The last line of the column: the paragraph goes on in the next column
    // or page as a new fragment.
    std::string moved = p.wrapHead;
    p.lineBoxStart = moved.size();
    moved += reopen;
    shift.delta = static_cast<long long>(moved.size()) - static_cast<long long>(bp.off);
    moved.append(p.markup, bp.off);
    addFragment(pages, p.classAttribute, p.firstLine, bp.chars, ended);
    columnOrPageBreak(pages);
    p.firstLine = 1;
    p.markup = std::move(moved);
    p.chars -= bp.chars;
    pages.columnLines = 1;
    rebase(p, bp, shift.delta, bp.chars);
  }
  p.linePos -= bp.pos;
  p.lineTextFrom = 0;
  return shift;
}

}  // namespace typesetter
