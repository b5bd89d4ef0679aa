#include "typesetter/boxes.h"

#include <algorithm>
#include <cmath>

namespace typesetter {

namespace {

// The innermost side line inside `inlines`, or -1.
int8_t sideLineWithin(const std::vector<Inline>& inlines) {
  for (const Inline& in : inlines) {
    if (in.kind != Inline::Kind::kSpan) continue;
    if (!isUnitSpan(in.span)) {
      const int8_t inner = sideLineWithin(in.children);
      return inner >= 0 ? inner : static_cast<int8_t>(in.span);
    }
    if (const int8_t inner = sideLineWithin(in.children); inner >= 0) return inner;
  }
  return -1;
}

// The most characters of one part of a long unit, so that a line break may
// come between parts and no part is wider than a narrow line: a 割り注 in
// two lines of six (three positions), small characters eight (four
// positions), a 罫囲み four. Other units are never long.
constexpr size_t unitPart(SpanKind kind) {
  switch (kind) {
    case SpanKind::kWarichu: return 12;
    case SpanKind::kSuperscript:
    case SpanKind::kSubscript: return 8;
    case SpanKind::kBoxed: return 4;
    default: return 0;
  }
}

class Flattener {
 public:
  Flattener(const CharClasses& classes, FlatParagraph& out) : classes_(classes), out_(out) {}

  void inlines(const std::vector<Inline>& list) {
    for (const Inline& in : list) node(in);
  }

 private:
  void text(std::u32string_view t) {
    for (char32_t c : t) {
      Box& b = out_.boxes.emplace_back();
      b.c = c;
      if (classes_.extends(c)) {
        b.kind = Box::Kind::kMark;
      } else {
        b.kind = Box::Kind::kChar;
        b.cls = classes_.get(c) | classes_.spacing(c);
        b.width = charWidth(c);
        b.sideLine = sideLine_;
      }
    }
  }

  Box textBox(Box::Kind kind, std::u32string_view t) {
    Box b;
    b.kind = kind;
    b.textFrom = static_cast<uint32_t>(out_.text.size());
    out_.text += t;
    b.textTo = static_cast<uint32_t>(out_.text.size());
    return b;
  }

  void node(const Inline& in) {
    switch (in.kind) {
      case Inline::Kind::kText:
        text(in.text);
        return;
      case Inline::Kind::kRuby:
      case Inline::Kind::kEmphasis: {
        Box open;
        open.kind = Box::Kind::kGroupOpen;
        out_.boxes.push_back(open);
        inlines(in.children);
        // The emphasis mark stands over each character of its base.
        Box close = textBox(Box::Kind::kGroupClose, in.text);
        for (char32_t c : in.text)
          if (!classes_.extends(c)) close.width += charWidth(c) / 2;
        out_.boxes.push_back(close);
        return;
      }
      case Inline::Kind::kSpan:
        if (isUnitSpan(in.span)) {
          const std::u32string shown = plainText(in.children);
          if (shown.empty()) return;
          // A long 割り注, 罫囲み or run of small characters goes in parts
          // that a line break may come between.
          if (const size_t partSize = unitPart(in.span); partSize && shown.size() > partSize) {
            size_t from = 0;
            while (from < shown.size()) {
              size_t to = std::min(shown.size(), from + partSize);
              while (to < shown.size() && classes_.extends(shown[to])) ++to;
              Inline part = in;
              part.children = {Inline::textOf(shown.substr(from, to - from))};
              node(part);
              from = to;
            }
            return;
          }
          Box unit = textBox(Box::Kind::kUnit, shown);
          unit.unit = in.span;
          unit.width = unitWidth(in.span, shown);
          // It counts the characters it shows; the marks that go with them count nothing.
          for (char32_t c : shown) unit.count += classes_.extends(c) ? 0 : 1;
          const int8_t inner = sideLineWithin(in.children);
          unit.sideLine = inner >= 0 ? inner : sideLine_;
          out_.boxes.push_back(unit);
          return;
        }
        {
          const int8_t outer = sideLine_;
          sideLine_ = static_cast<int8_t>(in.span);
          Box opens;
          opens.kind = Box::Kind::kSideLine;
          opens.sideLine = sideLine_;
          out_.boxes.push_back(opens);
          inlines(in.children);
          sideLine_ = outer;
          Box closes = opens;
          closes.sideLine = outer;
          out_.boxes.push_back(closes);
        }
        return;
      case Inline::Kind::kFoot: {
        Box foot;
        foot.kind = Box::Kind::kFoot;
        out_.boxes.push_back(foot);
        return;
      }
    }
  }

  const CharClasses& classes_;
  FlatParagraph& out_;
  int8_t sideLine_ = -1;
};

}  // namespace

double unitWidth(SpanKind kind, std::u32string_view text) {
  if (kind == SpanKind::kUpright) return text.empty() ? 0 : 1;
  if (isBesideSpan(kind)) return 0;
  // Half-size text, but 罫囲み keeps its text at full size.
  const double scale = kind == SpanKind::kBoxed ? 1 : 0.5;
  double w = 0;
  for (char32_t c : text) w += charWidth(c) * scale;
  // 割り注: the half-size text in two lines, the first the longer.
  if (kind == SpanKind::kWarichu) return std::ceil(w) / 2;
  return w;
}

void flatten(const std::vector<Inline>& inlines, const CharClasses& classes, FlatParagraph& out) {
  out.clear();
  Flattener(classes, out).inlines(inlines);
}

}  // namespace typesetter
