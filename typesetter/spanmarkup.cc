#include "typesetter/spanmarkup.h"

#include "typesetter/charclass.h"
#include "typesetter/settings.h"

namespace typesetter {

namespace {

// Class names by span kind, in the order of SpanKind.
constexpr std::string_view kSpanClass[kSpanKinds] = {"tcy",        "smallup",    "smalldown",  "sideline",
                                                     "sidedouble", "sidechain", "sidedashed", "sidewavy"};

}  // namespace

double unitWidth(SpanKind kind, std::u32string_view text) {
  if (kind == SpanKind::kUpright) return text.empty() ? 0 : 1;
  double w = 0;
  for (char32_t c : text) w += charWidth(c) / 2;
  return w;
}

std::string spanOpenTag(SpanKind kind) {
  return "<span class=\"" + std::string(kSpanClass[static_cast<int>(kind)]) + "\">";
}

std::string blankMarkup(double positions) {
  return "<span class=\"blank\" style=\"height: " + formatNumber(positions) + "em\"></span>";
}

std::string spanStyle() {
  // In vertical writing Chromium draws an underline on the right-hand side,
  // where a side line stands (an overline goes to the left). 縦中横 is the
  // main style sheet's upright unit.
  return "span.blank { display: inline-block; width: 0; }\n"
         "span.smallup, span.smalldown { font-size: 50%; }\n"
         "span.smallup { vertical-align: super; }\n"
         "span.smalldown { vertical-align: sub; }\n"
         "span.sideline, span.sidedouble, span.sidechain, span.sidedashed, span.sidewavy "
         "{ text-decoration-line: underline; text-underline-offset: 0.2em; }\n"
         "span.sidedouble { text-decoration-style: double; }\n"
         "span.sidechain { text-decoration-style: dotted; }\n"
         "span.sidedashed { text-decoration-style: dashed; }\n"
         "span.sidewavy { text-decoration-style: wavy; }\n";
}

}  // namespace typesetter
