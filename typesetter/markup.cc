#include "typesetter/markup.h"

#include "typesetter/displaytext.h"
#include "typesetter/settings.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

// Class names by span kind, in the order of SpanKind.
constexpr std::string_view kSpanClass[kSpanKinds] = {"tcy",        "smallup",   "smalldown",  "sideline",
                                                     "sidedouble", "sidechain", "sidedashed", "sidewavy",
                                                     "runin",      "sz-1",      "sz-2",       "sz-3",
                                                     "sz1",        "sz2",       "sz3",        "bold",
                                                     "italic",     "yoko",       "kaeri",     "okuri",      "rnote",
                                                     "lnote",      "warichu",   "boxed"};
constexpr std::string_view kSpanClose = "</span>";

// Class names by Squeeze::Kind.
constexpr std::string_view kSqueezeClass[] = {"sqs", "sqe", "sqd", "sqm"};

void appendSpanOpen(std::string& out, std::string_view cls) {
  out += "<span class=\"";
  out += cls;
  out += "\">";
}
void appendSpanOpen(std::string& out, int kind) { appendSpanOpen(out, kSpanClass[kind]); }

// The opening tag of a line's justified box of `length` positions.
void appendLineBox(std::string& out, const LineShape& shape, double length) {
  if (length == shape.styledCapacity) {
    out += "<span class=\"ln\">";
    return;
  }
  out += "<span class=\"ln\" style=\"inline-size: " + formatNumber(length) + "em\">";
}

class LineWriter {
 public:
  LineWriter(const FlatParagraph& p, const BrokenParagraph& broken, const LineShape& shape, std::string& out)
      : p_(p), broken_(broken), shape_(shape), out_(out) {
    for (size_t i = p.boxes.size(); i-- > 0;) {
      if (p.boxes[i].is(Box::Kind::kFoot)) {
        footBox_ = i;
        break;
      }
    }
  }

  void line(size_t k) {
    const std::vector<BrokenLine>& lines = broken_.lines;
    const bool last = k + 1 == lines.size();
    const size_t from = lines[k].first;
    const size_t to = last ? p_.boxes.size() : lines[k + 1].first;
    footHere_ = last && shape_.footRoom > 0 && footBox_ >= from && footBox_ < to;
    // Without its foot inline on it, the whole last line goes to the foot.
    if (last && shape_.footRoom > 0 && !footHere_) out_ += blankMarkup(shape_.footRoom);
    const double head = k == 0 ? shape_.firstIndent : shape_.wrapIndent;
    if (head > 0) out_ += blankMarkup(head);
    if (last) {
      if (lines[k].continuesGroup) out_ += "<ruby>";
      boxes(from, to);
      return;
    }
    appendLineBox(out_, shape_, shape_.capacity - (k == 0 ? shape_.firstIndent - shape_.wrapIndent : 0));
    if (lines[k].continuesGroup) out_ += "<ruby>";
    boxes(from, lines[k].boxEnd);
    if (lines[k].endsInGroup) out_ += "</ruby>";
    out_ += kSpanClose;
    boxes(lines[k].boxEnd, to);
  }

 private:
  void boxes(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      while (run_ < broken_.runs.size() && broken_.runs[run_].first < i) ++run_;
      if (run_ < broken_.runs.size() && broken_.runs[run_].first == i) {
        closeSide();
        writeRun(broken_.runs[run_]);
        i = broken_.runs[run_].end - 1;
        continue;
      }
      while (pair_ < broken_.uprightPairs.size() && broken_.uprightPairs[pair_] < i) ++pair_;
      if (pair_ < broken_.uprightPairs.size() && broken_.uprightPairs[pair_] == i) {
        // The pair's two characters, and the marks of the first, in one unit,
        // each character in a span of its own.
        closeSide();
        out_ += "<span class=\"tcy\">";
        box(i);
        size_t second = i + 1;
        while (p_.boxes[second].is(Box::Kind::kMark)) box(second++);
        box(second);
        closeSide();
        out_ += kSpanClose;
        i = second;
        continue;
      }
      box(i);
    }
    closeSide();
  }

  // Characters in a row with the same side line or style share one span,
  // open until something else comes; no span reaches past the line's box.
  void closeSide() {
    if (openSide_ < 0) return;
    out_ += kSpanClose;
    openSide_ = -1;
  }

  void box(size_t i) {
    const Box& b = p_.boxes[i];
    switch (b.kind) {
      case Box::Kind::kChar: {
        while (squeeze_ < broken_.squeezes.size() && broken_.squeezes[squeeze_].box < i) ++squeeze_;
        // A squeezed mark.
        std::string_view wrap;
        if (squeeze_ < broken_.squeezes.size() && broken_.squeezes[squeeze_].box == i)
          wrap = kSqueezeClass[broken_.squeezes[squeeze_].kind];
        if (wrap.empty() && b.sideLine >= 0) {
          if (openSide_ != b.sideLine) {
            closeSide();
            appendSpanOpen(out_, b.sideLine);
            openSide_ = b.sideLine;
          }
          appendEscaped(out_, b.c);
          return;
        }
        // A squeezed mark keeps a span of its own in its wrapper.
        closeSide();
        if (!wrap.empty()) appendSpanOpen(out_, wrap);
        if (b.sideLine >= 0) appendSpanOpen(out_, b.sideLine);
        appendEscaped(out_, b.c);
        if (b.sideLine >= 0) out_ += kSpanClose;
        if (!wrap.empty()) out_ += kSpanClose;
        return;
      }
      case Box::Kind::kMark:
        // After its character's span, as it always stood.
        closeSide();
        appendUtf8(out_, b.c);
        return;
      case Box::Kind::kGroupOpen:
        closeSide();
        out_ += "<ruby";
        while (widening_ < broken_.widenings.size() && broken_.widenings[widening_].box < i) ++widening_;
        if (widening_ < broken_.widenings.size() && broken_.widenings[widening_].box == i) {
          // Spread to its width; its reading off the middle towards the side
          // it overhangs more.
          const Widening& w = broken_.widenings[widening_];
          const std::string_view side = w.before > w.after ? "ob" : w.after > w.before ? "oa" : "";
          if (w.gap > 0) {
            out_ += " class=\"spread";
            if (!side.empty()) (out_ += ' ') += side;
            out_ += "\" style=\"inline-size: " + formatNumber(w.width) + "em; padding-inline-start: " +
                    formatNumber(w.gap / 2) + "em; letter-spacing: " + formatNumber(w.gap) + "em\"";
          } else if (!side.empty()) {
            (out_ += " class=\"") += side;
            out_ += '"';
          }
        }
        out_ += '>';
        return;
      case Box::Kind::kGroupClose:
        closeSide();
        // A reading goes with the size of its base.
        if (i > 0 && p_.boxes[i - 1].sideLine >= 0 && sizeStep(static_cast<SpanKind>(p_.boxes[i - 1].sideLine)) != 0) {
          out_ += "<rt class=\"";
          out_ += kSpanClass[p_.boxes[i - 1].sideLine];
          out_ += "\">";
        } else {
          out_ += "<rt>";
        }
        appendEscaped(out_, p_.textOf(b));
        out_ += "</rt></ruby>";
        return;
      case Box::Kind::kUnit:
        closeSide();
        if (b.sideLine >= 0) appendSpanOpen(out_, b.sideLine);
        if (b.unit == SpanKind::kWarichu) {
          // Two lines of half-size text in the room of the unit (in the
          // unit's own em, half the line's).
          out_ += "<span class=\"warichu\" style=\"inline-size: " + formatNumber(b.width * 2) + "em\">";
        } else {
          appendSpanOpen(out_, static_cast<int>(b.unit));
        }
        appendEscaped(out_, p_.textOf(b));
        out_ += kSpanClose;
        if (b.sideLine >= 0) out_ += kSpanClose;
        return;
      case Box::Kind::kSideLine:
        return;
      case Box::Kind::kFoot:
        if (footHere_ && i == footBox_) {
          closeSide();
          out_ += blankMarkup(shape_.footRoom);
        }
        return;
    }
  }

  // A run as one span: a line of dashes joined up, one or two digits
  // upright as one unit of one em (the line filler counts one digit so).
  void writeRun(const Run& run) {
    const int sideLine = p_.boxes[run.first].sideLine;
    if (sideLine >= 0) appendSpanOpen(out_, sideLine);
    size_t letters = 0, digits = 0;
    for (size_t i = run.first; i < run.end; ++i) {
      const char32_t c = p_.boxes[i].c;
      if (c >= 0x80) continue;
      ++letters;
      if (c >= U'0' && c <= U'9') ++digits;
    }
    const bool upright = run.kind == RunKind::kLatin && (letters == 1 || letters == 2) && digits == letters;
    out_ += run.kind == RunKind::kNoBreak ? "<span class=\"nobreak\">"
            : upright                     ? "<span class=\"latin tcy\">"
                                          : "<span class=\"latin\">";
    for (size_t i = run.first; i < run.end; ++i) {
      const Box& b = p_.boxes[i];
      char32_t c = b.c;
      if (run.kind == RunKind::kNoBreak && b.is(Box::Kind::kChar) && (c == U'\u2014' || c == U'\u2015')) c = U'\u2500';
      appendUtf8(out_, c);
    }
    out_ += kSpanClose;
    if (sideLine >= 0) out_ += kSpanClose;
  }

  const FlatParagraph& p_;
  const BrokenParagraph& broken_;
  const LineShape& shape_;
  std::string& out_;
  size_t footBox_ = static_cast<size_t>(-1);
  bool footHere_ = false;
  size_t run_ = 0, pair_ = 0, widening_ = 0, squeeze_ = 0;  // the next of each, in box order
  int openSide_ = -1;  // the side line or style whose span is open; -1: none
};

}  // namespace

void writeLines(const FlatParagraph& paragraph, const BrokenParagraph& broken, const LineShape& shape,
                std::string& out, std::vector<size_t>& lineEnds) {
  lineEnds.clear();
  LineWriter writer(paragraph, broken, shape, out);
  for (size_t k = 0; k < broken.lines.size(); ++k) {
    writer.line(k);
    lineEnds.push_back(out.size());
  }
}

std::string blankMarkup(double positions) {
  return "<span class=\"blank\" style=\"height: " + formatNumber(positions) + "em\"></span>";
}

std::string spanStyle() {
  // In vertical writing Chromium draws an underline on the right-hand side,
  // where a side line stands (an overline goes to the left). Upright text is
  // the main style sheet's upright unit.
  return "span.blank { display: inline-block; width: 0; }\n"
         "span.smallup, span.smalldown { font-size: 50%; }\n"
         "span.smallup { vertical-align: super; }\n"
         "span.smalldown { vertical-align: sub; }\n"
         "span.sideline, span.sidedouble, span.sidechain, span.sidedashed, span.sidewavy "
         "{ text-decoration-line: underline; text-underline-offset: 0.2em; }\n"
         "span.sidedouble { text-decoration-style: double; }\n"
         "span.sidechain { text-decoration-style: dotted; }\n"
         "span.sidedashed { text-decoration-style: dashed; }\n"
         "span.sidewavy { text-decoration-style: wavy; }\n"
         // A heading inside the line: the headings' weight, the Gothic face.
         "span.runin { font-weight: bold; font-family: 'Noto Sans CJK JP', 'IPAexGothic', sans-serif; }\n"
         // Sizes by steps of ×0.9, their readings with them.
         "span.sz-1 { font-size: 90%; } span.sz-2 { font-size: 81%; } span.sz-3 { font-size: 72.9%; }\n"
         "span.sz1 { font-size: 111.1%; } span.sz2 { font-size: 123.5%; } span.sz3 { font-size: 137.2%; }\n"
         "rt.sz-1 { font-size: 45%; } rt.sz-2 { font-size: 40.5%; } rt.sz-3 { font-size: 36.5%; }\n"
         "rt.sz1 { font-size: 55.6%; } rt.sz2 { font-size: 61.7%; } rt.sz3 { font-size: 68.6%; }\n"
         // Bold in the Mincho's bold, or the Gothic's where the face has none.
         "span.bold { font-weight: bold; font-family: 'Noto Serif CJK JP', 'Noto Sans CJK JP', 'IPAexGothic', serif; }\n"
         "span.italic { font-style: oblique; }\n"
         "span.yoko { text-orientation: sideways; }\n"
         // Small characters beside their character, taking no position: a
         // box of no length after it, its text drawn back beside the lower
         // half of the character, on the left (return marks, notes on the
         // left) or the right (kana, notes on the right).
         "span.kaeri, span.okuri, span.rnote, span.lnote { display: inline-block; inline-size: 0; block-size: 1em; "
         "font-size: 50%; line-height: 1; white-space: nowrap; position: relative; text-orientation: upright; }\n"
         "span.kaeri { left: -1.5em; top: -1em; }\n"
         "span.okuri { left: 1.5em; top: -1em; }\n"
         "span.rnote { left: 1.5em; top: -2em; }\n"
         "span.lnote { left: -1.5em; top: -2em; }\n"
         // 割り注: two lines of half-size text in the line's width.
         "span.warichu { display: inline-block; font-size: 50%; line-height: 1; block-size: 2em; "
         "vertical-align: middle; white-space: normal; word-break: break-all; text-align: justify; text-align-last: justify; }\n"
         // 罫囲み: a rule round the run, drawn outside its box so that it takes no room.
         "span.boxed { display: inline-block; outline: 0.06em solid; outline-offset: 0.04em; text-orientation: mixed; }\n";
}

}  // namespace typesetter
