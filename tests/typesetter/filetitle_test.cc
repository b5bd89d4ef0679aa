/*
 * Checks that titleFromPath splits a path into the file name after its last slash or backslash, a
 * document title and an author taken from a bracketed name at the title's start or end.
 */
#include "typesetter/filetitle.h"

#include <gtest/gtest.h>

#include "typesetter/utf8.h"

namespace typesetter {
namespace {

TEST(FileTitle, NameTitleAndAuthorFromThePath) {
  const struct {
    std::u32string_view path, filename, doctitle, author;
  } cases[] = {
      {U"C:\\work\\[作者] 作品.txt", U"[作者] 作品.txt", U"作品", U"作者"},
      {U"/novels/作品名 [作者].txt", U"作品名 [作者].txt", U"作品名", U"作者"},
      {U"作品 [a] [b].txt", U"作品 [a] [b].txt", U"作品 [a]", U"b"},
      {U"a.b.txt", U"a.b.txt", U"a.b", U""},
      {U"what?.txt", U"what?.txt", U"what?", U""},
      {U"why?not", U"why?not", U"why", U""},
      {U".profile", U".profile", U".profile", U""},
      {U"dir/", U"dir/", U"dir/", U""},  // a separator needs a character after it
      {U"/name", U"/name", U"/name", U""},
      {U"a/b\\c.txt", U"c.txt", U"c", U""},
      {U"[]x.txt", U"[]x.txt", U"[]x", U""},      // no author between the brackets
      {U"[a]", U"[a]", U"[a]", U""},              // nothing after the "]"
      {U"[a]b] c", U"[a]b] c", U"b] c", U"a"},  // the shortest author
      {U"x[]", U"x[]", U"x[]", U""},
      {U"[[a]", U"[[a]", U"[", U"a"},
  };
  // The cases share one loop, so SCOPED_TRACE tags each failure with its path in UTF-8; for
  // example "作品 [a] [b].txt" must give the title "作品 [a]" and the author "b", because only the
  // bracket at the end is taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.path));
    const FileTitle t = titleFromPath(c.path);
    EXPECT_EQ(t.filename, c.filename);
    EXPECT_EQ(t.doctitle, c.doctitle);
    EXPECT_EQ(t.author, c.author);
  }
}

}  // namespace
}  // namespace typesetter
