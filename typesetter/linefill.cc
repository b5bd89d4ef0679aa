#include "typesetter/linefill.h"

#include <algorithm>
#include <cmath>

#include "typesetter/displaytext.h"
#include "typesetter/linebreak.h"
#include "typesetter/measure.h"
#include "typesetter/spanmarkup.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

void openGroup(ParagraphFill& p) {
  LineItem item;
  item.off = p.markup.size();
  item.pos = p.linePos;
  item.chars = p.chars;
  item.kind = LineItem::kOpen;
  p.items.push_back(item);
  p.groupIdx = static_cast<long>(p.items.size() - 1);
  p.markup += "<ruby>";
  p.ruby = RubyState::kBase;
  ++p.segment;
  p.baseChars = 0;
  p.readingWidth = 0;
}

// The width of a reading on the line, rounded up to the half position.
double readingWidthOnLine(double readingWidth) { return std::ceil(readingWidth * 2) / 2; }

// A group whose reading is wider than its base takes the reading's width: its
// base characters spread over it with half a gap before the first and after
// the last, the reading centred. When the group then no longer fits on the
// line, it begins the next one (with what the kinsoku rules move along).
void widenGroup(ParagraphFill& p, const LineRules& rules, Pages& pages, size_t groupItem) {
  const LineItem& group = p.items[groupItem];
  const double base = p.linePos - group.pos;
  // A reading longer than a line widens its group to the line's length.
  const double width = std::min(readingWidthOnLine(p.readingWidth), rules.capacity - p.lineTextFrom);
  if (width <= base || p.baseChars == 0) return;
  const double gap = (width - base) / static_cast<double>(p.baseChars);
  const std::string style = " class=\"spread\" style=\"inline-size: " + formatNumber(width) +
                            "em; padding-inline-start: " + formatNumber(gap / 2) +
                            "em; letter-spacing: " + formatNumber(gap) + "em\"";
  const size_t at = group.off + std::string_view("<ruby").size();
  p.markup.insert(at, style);
  if (p.run.active && p.run.off >= at) p.run.off += style.size();
  p.linePos += width - base;
  if (p.linePos > rules.capacity && group.pos > p.lineTextFrom) {
    if (auto bp = findBreak(p, rules, groupItem, {.fallback = true}))
      breakLine(p, rules, pages, *bp, LineEnd::kLineFeed);
  }
}

// The group's items become one item: no line may break inside it any more.
void closeGroup(ParagraphFill& p, const LineRules& rules, Pages& pages) {
  p.markup += "</rt></ruby>";
  p.ruby = RubyState::kBody;
  ++p.segment;
  const bool openHere = p.groupIdx >= 0;
  const size_t first = openHere ? static_cast<size_t>(p.groupIdx) : 0;
  const size_t baseFirst = openHere ? first + 1 : 0;
  LineItem group;
  if (first < p.items.size()) group = p.items[first];
  group.kind = LineItem::kGroup;
  group.noStart = baseFirst < p.items.size() && p.items[baseFirst].noStart;
  group.noEnd = baseFirst < p.items.size() && p.items.back().noEnd;
  group.empty = baseFirst >= p.items.size();
  group.hanging = false;
  p.items.resize(first);
  p.items.push_back(group);
  if (p.run.active && p.run.item >= first) p.run.item = first;
  p.groupIdx = -1;
  // Only a group whose base stands whole on this line is widened.
  if (openHere && !group.empty) widenGroup(p, rules, pages, first);
}

// Two half-width "!" or "?" that stand alone together (the marks that go
// with a character aside) are set upright as one unit; they stand together on
// a line, since the second may not begin one.
bool isPairedMark(char32_t c) { return c == U'!' || c == U'?'; }
// The character before (step -1) or after (step 1) position `i` that is not a
// mark going with its character, or 0.
char32_t neighbour(std::u32string_view line, size_t i, int step) {
  for (size_t j = i; step < 0 ? j > 0 : j + 1 < line.size();) {
    j = step < 0 ? j - 1 : j + 1;
    if (!extendsCluster(line[j])) return line[j];
  }
  return 0;
}
bool endsMarkPair(std::u32string_view line, size_t i) {
  if (!isPairedMark(line[i]) || !isPairedMark(neighbour(line, i, -1)) || isPairedMark(neighbour(line, i, 1)))
    return false;
  size_t first = i - 1;
  while (extendsCluster(line[first])) --first;
  return !isPairedMark(neighbour(line, first, -1));
}
void setMarkPairUpright(ParagraphFill& p) {
  const size_t n = p.items.size();
  if (n < 2) return;
  const LineItem& a = p.items[n - 2];
  LineItem& b = p.items[n - 1];
  if (a.kind != LineItem::kChar || b.kind != LineItem::kChar || p.markup.size() != b.off + 1) return;
  constexpr std::string_view kOpen = "<span class=\"tcy\">";
  p.markup.insert(a.off, kOpen);
  p.markup += "</span>";
  b.off += kOpen.size();
}

// A combining mark or a variation selector goes with the character before it:
// into the pending run, or after what the line holds.
void attachToCluster(ParagraphFill& p, char32_t c) {
  if (p.run.active && p.run.segment == p.segment)
    appendUtf8(p.run.text, c);
  else
    appendUtf8(p.markup, c);
}

// Appends `c` to the mark-up, escaping what would be read as a tag.
void appendMarkup(std::string& markup, char32_t c) {
  if (c == U'<')
    markup += "&lt;";
  else if (c == U'>')
    markup += "&gt;";
  else
    appendUtf8(markup, c);
}

// Places a measured character: when it does not fit, or fills the line and
// may not end it, the line is broken first (before the unit the rules move
// along with it, or before the character itself); then it is appended.
// `w`, `cls` and `counted` are the width, class and characters counted of
// what is placed (a character or a unit of the reader's spans), whose mark-up
// the caller appends.
void makeRoom(ParagraphFill& p, const LineRules& rules, Pages& pages, double w, uint8_t cls,
              long long counted = 1) {
  const bool noStart = cls & (kHanging | kNoStart);
  // A hanging character may hang after what moves.
  const double tail = (cls & kHanging) ? w : 0;
  if (p.linePos == rules.capacity && (cls & kNoEnd)) {
    // The character exactly fills the line and may not end it.
    const size_t limit = groupLimit(p, rules, p.items.size(), 0);
    if (auto bp = findBreak(p, rules, limit, {.endWidth = w, .endNoStart = noStart, .tailWidth = tail}))
      breakLine(p, rules, pages, *bp, LineEnd::kLineFeed);
  } else if (p.linePos > rules.capacity) {
    // One hanging character that begins within the line hangs beyond its
    // end. Any other character that does not fit breaks the line before the
    // unit it belongs to, or before itself.
    const bool hangs = (cls & kHanging) && p.linePos - w <= rules.capacity;
    if (!hangs) {
      const size_t limit = groupLimit(p, rules, p.items.size(), 0);
      if (auto bp = findBreak(p, rules, limit,
                              {.endWidth = w, .endNoStart = noStart, .fallback = true, .tailWidth = tail}))
        breakLine(p, rules, pages, *bp, LineEnd::kLineFeed);
    }
  }
  LineItem item;
  item.off = p.markup.size();
  item.pos = p.linePos - w;
  item.chars = p.chars - counted;
  item.kind = LineItem::kChar;
  item.noStart = noStart;
  item.noEnd = cls & kNoEnd;
  item.hanging = cls & kHanging;
  p.items.push_back(item);
}

void placeChar(ParagraphFill& p, const LineRules& rules, Pages& pages, char32_t c) {
  makeRoom(p, rules, pages, charWidth(c), rules.classes.get(c));
  if (p.sideLine >= 0) p.markup += spanOpenTag(static_cast<SpanKind>(p.sideLine));
  appendMarkup(p.markup, c);
  if (p.sideLine >= 0) p.markup += kSpanCloseTag;
}

// A mark of the reader's spans in the body text: it takes no room; what it
// opens or closes does.
void placeMark(ParagraphFill& p, const LineRules& rules, Pages& pages, char32_t c) {
  if (c == kOwnReading) return;
  flushRun(p, rules, pages);
  if (c == kFootMark) {
    p.markup += kFootPlace;
    return;
  }
  const auto kind = static_cast<SpanKind>((c - kSpanMarkFirst) / 2);
  const bool opens = (c - kSpanMarkFirst) % 2 == 0;
  if (!isUnitSpan(kind)) {
    p.sideLine = opens ? static_cast<int>(kind) : -1;
    return;
  }
  if (opens) {
    p.inUnit = true;
    p.unitKind = static_cast<uint8_t>(kind);
    p.unitText.clear();
    return;
  }
  p.inUnit = false;
  if (p.unitText.empty()) return;
  const double w = unitWidth(kind, p.unitText);
  const auto shown = static_cast<long long>(p.unitText.size());  // what it shows
  p.linePos += w;
  p.chars += shown;
  makeRoom(p, rules, pages, w, 0, shown);
  p.markup += spanOpenTag(kind);
  for (char32_t u : p.unitText) appendMarkup(p.markup, u);
  p.markup += kSpanCloseTag;
}

}  // namespace

LineRules lineRulesFor(const Layout& layout, const CharClasses& classes, std::string_view headingClass) {
  return lineRulesOf(layout, classes, headingClass, layout.lineCapacity(headingClass));
}

LineRules lineRulesOf(const Layout& layout, const CharClasses& classes, std::string_view headingClass,
                      double capacity) {
  // Run limits: cpl x 2 latin letters, cpl no-break characters, a full line
  // each. A heading's line is shorter; its runs are limited to its line.
  const double runLine = std::min<double>(layout.settings.cpl, capacity);
  return {.classes = classes,
          .capacity = capacity,
          .styledCapacity = layout.lineCapacity(headingClass),
          .latinRunLimit = runLine > 0 ? static_cast<size_t>(runLine * 2) : 0,
          .noBreakRunLimit = runLine > 0 ? static_cast<size_t>(runLine) : 0};
}

void beginParagraph(ParagraphFill& p, Pages& pages, std::string classAttribute) {
  ++pages.columnLines;
  if (pages.columnLines > pages.settings.lpp) {
    columnOrPageBreak(pages);
    ++pages.columnLines;
  }
  p.markup.clear();
  p.classAttribute = std::move(classAttribute);
  p.linePos = 0;
  p.lineBoxStart = 0;
  p.chars = 0;
  p.firstLine = pages.columnLines;
  p.ruby = RubyState::kBody;
  p.items.clear();
  p.groupIdx = -1;
  p.run = PendingRun{};
  ++p.segment;
  p.lineTextFrom = 0;
  p.wrapHead.clear();
  p.inUnit = false;
  p.unitText.clear();
  p.sideLine = -1;
}

void indentParagraph(ParagraphFill& p, double first, double wrapped) {
  p.lineTextFrom = p.linePos = first - wrapped;
  if (first > 0) p.markup += blankMarkup(first);
  p.lineBoxStart = p.markup.size();
  if (wrapped > 0) p.wrapHead = blankMarkup(wrapped);
}

void alignToFoot(ParagraphFill& p, const LineRules& rules, Pages& pages, double raise) {
  flushRun(p, rules, pages);
  const double room = rules.capacity - raise - p.linePos;
  const size_t foot = p.markup.rfind(kFootPlace);
  // The current line begins after the last line break of the fragment.
  size_t lineFrom = p.markup.rfind("<br>");
  lineFrom = lineFrom == std::string::npos ? 0 : lineFrom + 4;
  if (lineFrom < p.markup.size() && p.markup[lineFrom] == '\n') ++lineFrom;
  size_t at = lineFrom;
  if (foot != std::string::npos) {
    p.markup.erase(foot, kFootPlace.size());
    if (foot >= lineFrom) at = foot;
  }
  if (room > 0) p.markup.insert(at, blankMarkup(room));
}

void fillLine(ParagraphFill& p, const LineRules& rules, Pages& pages, std::u32string_view line) {
  BraceScanner braces(line);
  for (size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    switch (p.ruby) {
      case RubyState::kBody:
        if (c == U'{' && braces.pipeFor(i) != std::u32string_view::npos) {
          openGroup(p);
          continue;
        }
        break;
      case RubyState::kBase:
        if (c == U'|') {
          // A run ends with the base, while its group is still open (a
          // base too long for a line can then break before the run).
          flushRun(p, rules, pages);
          p.markup += "<rt>";
          p.ruby = RubyState::kReading;
          ++p.segment;
          continue;
        }
        if (!extendsCluster(c)) ++p.baseChars;
        break;
      case RubyState::kReading:
        // Ruby text never breaks a line; it widens its group at the end.
        if (c == U'}') {
          closeGroup(p, rules, pages);
        } else if (!isReaderMark(c)) {
          appendMarkup(p.markup, c);
          if (!extendsCluster(c)) p.readingWidth += charWidth(c) / 2;
        }
        continue;
    }
    if (isReaderMark(c)) {
      placeMark(p, rules, pages, c);
      continue;
    }
    if (p.inUnit) {
      p.unitText += c;
      continue;
    }
    if (extendsCluster(c)) {
      attachToCluster(p, c);
      continue;
    }
    if (!measureChar(p, rules, pages, c)) continue;
    placeChar(p, rules, pages, c);
    if (endsMarkPair(line, i)) setMarkPairUpright(p);
  }
}

void endParagraph(ParagraphFill& p, const LineRules& rules, Pages& pages) {
  flushRun(p, rules, pages);
  addFragment(pages, p.classAttribute, p.firstLine, p.chars, p.markup);
}

}  // namespace typesetter
