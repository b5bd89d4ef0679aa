/*
 * Checks that plainText over a tree of inline nodes keeps text runs and the bases of ruby and
 * emphasis groups, drops readings, marks and footnote nodes, and descends into span children.
 */
#include "typesetter/document.h"

#include <gtest/gtest.h>

#include "typesetter/utf8.h"

namespace typesetter {
namespace {

Inline node(Inline::Kind kind, const char* text, std::vector<Inline> children = {}) {
  return {kind, SpanKind::kUpright, decodeUtf8(text), std::move(children)};
}

TEST(DocumentModel, PlainTextKeepsTextAndBasesOnly) {
  using K = Inline::Kind;
  const std::vector<Inline> inlines = {
      node(K::kText, "私は"),
      node(K::kRuby, "とうきょう", {node(K::kText, "東京")}),
      node(K::kEmphasis, "﹅", {node(K::kText, "へ")}),
      node(K::kFoot, ""),
      node(K::kSpan, "", {node(K::kText, "12"), node(K::kRuby, "よみ", {node(K::kText, "読")})}),
  };
  EXPECT_EQ(toUtf8(plainText(inlines)), "私は東京へ12読");
  EXPECT_EQ(plainText({}), U"");
}

}  // namespace
}  // namespace typesetter
