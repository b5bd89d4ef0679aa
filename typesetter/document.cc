/*
 * Flattens an inline tree into the characters a reader sees: text nodes are copied, and ruby,
 * emphasis and span nodes give only their children.
 */
#include "typesetter/document.h"

namespace typesetter {

namespace {

void appendPlainText(const std::vector<Inline>& inlines, std::u32string& out) {
  for (const Inline& node : inlines) {
    switch (node.kind) {
      case Inline::Kind::kText:
        out += node.text;
        break;
      // The reading or emphasis mark held in `text` is left out.
      case Inline::Kind::kRuby:
      case Inline::Kind::kEmphasis:
      case Inline::Kind::kSpan:
        appendPlainText(node.children, out);
        break;
      // A foot marker carries no characters.
      case Inline::Kind::kFoot:
        break;
    }
  }
}

}  // namespace

std::u32string plainText(const std::vector<Inline>& inlines) {
  std::u32string out;
  appendPlainText(inlines, out);
  return out;
}

}  // namespace typesetter
