/*
 * Checks the pieces of a command-line run: which conventions a path's form selects, line-end
 * normalizing, the exact text of the info, completion and left-out reports, and runs that end
 * before writing, with their status and streams.
 */
#include "typesetter/run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "typesetter/aozora.h"

namespace typesetter {
namespace {

// Only an upper-case letter and a colon at the start select Windows; a lower-case drive, a UNC
// path, a lone letter or two letters before the colon are read as Unix.
TEST(Run, ConventionsFollowTheFormOfThePath) {
  const struct {
    std::string_view path;
    Conventions conventions;
  } cases[] = {
      {"C:\\work\\a.txt", Conventions::kWindows}, {"Z:a.txt", Conventions::kWindows},
      {"c:\\work\\a.txt", Conventions::kUnix},    {"\\\\server\\share\\a.txt", Conventions::kUnix},
      {"/home/a/a.txt", Conventions::kUnix},      {"C", Conventions::kUnix},
      {"AB:", Conventions::kUnix},
  };
  for (const auto& c : cases) EXPECT_EQ(conventionsOf(c.path), c.conventions) << c.path;
}

TEST(Run, LineEndsBecomeOneLineFeed) {
  // A CR LF pair counts as one line end: d, CR, CR LF, LF gives d and three line feeds, one for
  // the lone CR, one for the pair and one for the LF.
  for (auto [text, normal] : {std::pair<std::u32string, std::u32string>{U"a\r\nb\rc\nd\r\r\n\n", U"a\nb\nc\nd\n\n\n"},
                               {U"\r", U"\n"}, {U"", U""}}) {
    normalizeLineEnds(text);
    EXPECT_EQ(text, normal);
  }
}

TEST(Run, DocinfoAndCompletionReport) {
  // The default settings give 42 characters by 17 lines; two columns add a third factor.
  EXPECT_EQ(documentInfo(812, 3, Settings{}), "812文字／全3頁（42文字 × 17行）");
  EXPECT_EQ(documentInfo(5, 1, Settings{.column = 2}), "5文字／全1頁（42文字 × 17行 × 2段）");

  // Without warnings the report ends in four line feeds after the info; with them come a blank
  // line, the warnings and two line feeds.
  EXPECT_EQ(completionReport("/a/b.txt", "/home/a/Tosaqua.html", "812文字／全3頁（42文字 × 17行）", ""),
            "\n[ プレビュー書出終了 ]\n\n"
            "元ファイル : /a/b.txt\n"
            "書出先HTML: /home/a/Tosaqua.html\n"
            "812文字／全3頁（42文字 × 17行）\n\n\n\n");
  EXPECT_EQ(completionReport("a", "b", "d", "[Warning!] x\n[Warning!] y"),
            "\n[ プレビュー書出終了 ]\n\n元ファイル : a\n書出先HTML: b\nd\n\n[Warning!] x\n[Warning!] y\n\n");

  // Annotations of the Aozora notation left out: a count and the first few.
  std::vector<LeftOutNote> notes;
  // Seven notes against the default limit: five are listed and the other two only counted.
  for (int line = 1; line <= 7; ++line) notes.push_back({U"［＃挿絵］", line * 10});
  const std::string leftOut = leftOutReport(notes);
  EXPECT_EQ(leftOut,
            "[Info] 処理しなかった注記: 7件\n  10行目: ［＃挿絵］\n  20行目: ［＃挿絵］\n  30行目: ［＃挿絵］\n"
            "  40行目: ［＃挿絵］\n  50行目: ［＃挿絵］\n  ほか2件\n");
  // Control characters of the manuscript never reach the terminal.
  EXPECT_EQ(leftOutReport({{U"［＃\x1b]0;owned\x07\x1b[2J\x9b挿絵］", 4}}),
            "[Info] 処理しなかった注記: 1件\n  4行目: ［＃\uFFFD]0;owned\uFFFD\uFFFD[2J\uFFFD挿絵］\n");
  // A left-out report follows the same four line feeds and is followed by one more.
  EXPECT_EQ(completionReport("a", "b", "d", "", leftOutReport({{U"［＃挿絵］", 3}})),
            "\n[ プレビュー書出終了 ]\n\n元ファイル : a\n書出先HTML: b\nd\n\n\n\n[Info] 処理しなかった注記: 1件\n"
            "  3行目: ［＃挿絵］\n\n");
}

// A device file, which must not be read as a manuscript.
#ifdef _WIN32
constexpr const char* kDevice = "NUL";
#else
constexpr const char* kDevice = "/dev/zero";
#endif

// Runs that end before anything is written: safe in this process.
TEST(Run, EarlyEnds) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"no argument", {}, 0, "[Error!] ファイルを指定してください\n", ""},
      {"empty path", {"", "text"}, 0, "[Error!] ファイルを指定してください\n", ""},
      {"missing file", {"/nonexistent/a.txt"}, 1, "",
       "typeset: cannot read the manuscript /nonexistent/a.txt: open: No such file or directory\n"},
      {"a device", {kDevice}, 1, "",
       std::string("typeset: cannot read the manuscript ") + kDevice + ": not a regular file (a character device)\n"},
      {"missing file under the Windows conventions", {"C:\\nonexistent\\\x8D\xEC.txt"}, 1, "",
       "typeset: cannot read the manuscript C:\\nonexistent\\\x8D\xEC.txt: open: No such file or directory\n"},
  };
  // An empty or missing path is reported on stdout with status 0; an unreadable one on stderr with
  // status 1, its bytes (even ones that are not UTF-8) shown in the message as given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(run(c.args, out, err), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace typesetter
