#include "typesetter/notation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <regex>

#include "typesetter/encoding.h"
#include "typesetter/file_io.h"
#include "typesetter/run.h"
#include "typesetter/utf8.h"

namespace typesetter {
namespace {

std::string convert(std::string_view text, const Settings& settings = {}) {
  return toUtf8(convertNotation(decodeUtf8(text), settings));
}

TEST(Notation, ConvertsEveryFormToBraces) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // Emphasis: double brackets, then one group per base character.
      {"《《強調》》", "{強|﹅}{調|﹅}"},
      {"{強調|・}", "{強|﹅}{調|﹅}"},
      {"{強調|●○●}", "{強|﹅}{調|﹅}"},
      {"{漢字|かんじ}と《《強》》", "{漢字|かんじ}と{強|﹅}"},
      {"{a|b|・}", "{a|﹅}{||﹅}{b|﹅}"},  // a "|" of the base becomes a character of its own
      {"《《強", "《《強"},
      {"《《》》》", "{》|﹅}"},
      // Ruby after a pipe.
      {"｜東京タワー《とうきょうタワー》", "{東京タワー|とうきょうタワー}"},
      {"｜あいう《アイウ》", "{あいう|アイウ}"},
      {"|abc《エービーシー》", "{abc|エービーシー}"},
      {"｜あ｜い《う》", "｜あ{い|う}"},
      {"｜あ《》い》", "{あ|》い}"},
      // Ruby after a run of Han characters.
      {"私は東京《とうきょう》へ", "私は{東京|とうきょう}へ"},
      {"「東京《とうきょう》」", "「{東京|とうきょう}」"},
      {"人々《ひとびと》", "{人々|ひとびと}"},
      {"あ《い》", "あ《い》"},
      {"東京《とうきょう", "東京《とうきょう"},
      // A ruby whose reading happens to be emphasis marks stays one group.
      {"東京《・・》", "{東京|・・}"},
      // Written brace groups pass through.
      {"{漢字|かんじ}", "{漢字|かんじ}"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.in), c.out) << c.in;
}

TEST(Notation, NothingReachesAcrossALineFeed) {
  EXPECT_EQ(convert("《《強\n調》》"), "《《強\n調》》");
  EXPECT_EQ(convert("｜東京\n《とうきょう》"), "｜東京\n《とうきょう》");
  EXPECT_EQ(convert("東京《とう\nきょう》"), "東京《とう\nきょう》");
  EXPECT_EQ(convert("{強\n|・}"), "{強\n|・}");
  EXPECT_EQ(convert("東京《とうきょう》\n\n大阪《おおさか》\n"),
            "{東京|とうきょう}\n\n{大阪|おおさか}\n");
}

TEST(Notation, EmphasisMarkComesFromTheSettings) {
  EXPECT_EQ(convert("《《強調》》", Settings{.emph = U"●"}), "{強|●}{調|●}");
}

TEST(Notation, HanIsTheScriptPropertyNotItsExtensions) {
  for (char32_t c : {U'一', U'龥', U'々', U'〇', U'〻', U'\u3400', U'\U00020000', U'\uF900'})
    EXPECT_TRUE(isHan(c)) << std::hex << static_cast<unsigned>(c);
  // U+3001 and U+30FC have Han among their script extensions, not as their script.
  for (char32_t c : {U'あ', U'ア', U'ー', U'、', U'《', U'A', U'\u3006', U'\U0002A6E0'})
    EXPECT_FALSE(isHan(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Notation, LongLinesWithoutClosersStayLinear) {
  // Each of these would rescan the rest of the line from every start if the
  // steps did not skip what cannot match.
  for (const char* unit : {"《", "|", "漢《", "{a"}) {
    std::string line;
    for (int i = 0; i < 200000; ++i) line += unit;
    EXPECT_EQ(convert(line), line) << unit;
  }
}

}  // namespace
}  // namespace typesetter

namespace typesetter {
namespace {

// The four steps are hand-written scanners; a regular-expression form of each
// step (non-greedy, within lines) serves as their reference on random texts
// over the characters that matter.
std::wstring referenceStep(const std::wstring& text, const std::wregex& pattern,
                           const std::function<std::wstring(const std::wsmatch&)>& replace) {
  std::wstring out;
  auto from = text.cbegin();
  std::wsmatch m;
  while (std::regex_search(from, text.cend(), m, pattern)) {
    out.append(from, m[0].first);
    out += replace(m);
    from = m[0].second;
  }
  out.append(from, text.cend());
  return out;
}

std::wstring referenceConvert(std::wstring t) {
  const std::wstring emph = L"\uFE45";
  t = referenceStep(t, std::wregex(L"《《([^\\n]+?)》》"), [&](const std::wsmatch& m) {
    std::wstring marks;
    for (size_t i = 0; i < m[1].str().size(); ++i) marks += emph;
    return L"{" + m[1].str() + L"|" + marks + L"}";
  });
  t = referenceStep(t, std::wregex(L"\\{([^{}\\n]+?)\\|([・●﹅]+)\\}"), [&](const std::wsmatch& m) {
    std::wstring groups;
    for (wchar_t c : m[1].str()) groups += L"{" + std::wstring(1, c) + L"|" + emph + L"}";
    return groups;
  });
  const auto ruby = [](const std::wsmatch& m) { return L"{" + m[1].str() + L"|" + m[2].str() + L"}"; };
  t = referenceStep(t, std::wregex(L"[｜|]([^\\n｜{}]+?)《([^\\n]+?)》"), ruby);
  return referenceStep(t, std::wregex(L"([漢字々]+)《([^\\n]+?)》"), ruby);
}

TEST(Notation, MatchesARegularExpressionReference) {
  const std::wstring alphabet = L"《》{}|｜漢字々あ・●\na";
  std::mt19937 random(20261215);
  int changed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::wstring text;
    const int length = std::uniform_int_distribution<int>(1, 24)(random);
    for (int i = 0; i < length; ++i)
      text += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    const std::u32string input(text.begin(), text.end());
    const std::u32string got = convertNotation(input, Settings{});
    const std::wstring expected = referenceConvert(text);
    changed += got != input;
    ASSERT_EQ(toUtf8(got), toUtf8(std::u32string(expected.begin(), expected.end())))
        << "input: " << toUtf8(input);
  }
  EXPECT_GT(changed, 1000) << "the random texts must exercise the conversions";
}

}  // namespace
}  // namespace typesetter

namespace typesetter {
namespace {

// The inlines written back in the brace form.
std::u32string braceForm(const std::vector<Inline>& inlines) {
  std::u32string out;
  for (const Inline& node : inlines) {
    if (node.kind == Inline::Kind::kText) {
      out += node.text;
    } else {
      out += U'{';
      for (const Inline& base : node.children) out += base.text;
      out += U'|' + node.text + U'}';
    }
  }
  return out;
}

// The inlines one node a word: text "…", ruby R{base|reading}, emphasis E{base|mark}.
std::string describe(const std::vector<Inline>& inlines) {
  std::string out;
  for (const Inline& node : inlines) {
    if (!out.empty()) out += ' ';
    if (node.kind == Inline::Kind::kText) {
      out += '"' + toUtf8(node.text) + '"';
      continue;
    }
    out += node.kind == Inline::Kind::kEmphasis ? "E" : node.kind == Inline::Kind::kRuby ? "R" : "?";
    if (node.children.size() != 1 || node.children[0].kind != Inline::Kind::kText) out += "!";
    out += toUtf8(braceForm({node}));
  }
  return out;
}

TEST(ReadNotation, ReadsEachFormIntoInlinesWithTheirPlacesInTheLine) {
  const struct {
    const char* line;
    const char* inlines;
    std::vector<uint32_t> offsets;  // of the characters a reader sees
  } cases[] = {
      {"", "", {}},
      {"あいう", "\"あいう\"", {0, 1, 2}},
      // Kanji ruby: the base characters stay where the line has them.
      {"私は東京《とうきょう》へ", "\"私は\" R{東京|とうきょう} \"へ\"", {0, 1, 2, 3, 11}},
      {"｜東京タワー《とうきょうタワー》だ", "R{東京タワー|とうきょうタワー} \"だ\"", {1, 2, 3, 4, 5, 16}},
      {"|ab《エー》", "R{ab|エー}", {1, 2}},
      // 《《text》》: one group per character, each at its place inside the brackets.
      {"《《強調》》だ", "E{強|﹅} E{調|﹅} \"だ\"", {2, 3, 6}},
      {"{強調|・}", "E{強|﹅} E{調|﹅}", {1, 2}},
      {"{漢字|かんじ}と", "R{漢字|かんじ} \"と\"", {1, 2, 8}},
      {"東京《・》", "R{東京|・}", {0, 1}},
      {"東《・》", "E{東|・}", {0}},
      {"{東|x}", "R{東|x}", {1}},
      // Braces without a bar and a closer after it are characters.
      {"{a}|b", "\"{a}|b\"", {0, 1, 2, 3, 4}},
      {"{a|b", "\"{a|b\"", {0, 1, 2, 3}},
      // The base runs to the first bar, the reading to the first closer after it.
      {"{a{b|c|d}e}", "R{a{b|c|d} \"e}\"", {1, 2, 3, 9, 10}},
      // A group with no base stays text, as written.
      {"{|x}y", "\"{|x}y\"", {0, 1, 2, 3, 4}},
      // ... but "{||reading}" stands over a bar, as an emphasis over a "|" is written.
      {"{a|b|・}", "E{a|﹅} E{||﹅} E{b|﹅}", {1, 2, 3}},
      {"{||x}", "R{||x}", {1}},
      {"《《強", "\"《《強\"", {0, 1, 2}},
      // A written group takes in what an emphasis writes: its marks, bar
      // and closer stand at the brackets of 《《text》》.
      {"{x|y《《a}b》》", "R{x|y{a} \"b|﹅﹅﹅}\"", {1, 8, 9, 9, 9, 9, 10}},
  };
  for (const auto& c : cases) {
    const std::u32string line = decodeUtf8(c.line);
    const NotationLine read = readNotation(line, Settings{}, true);
    EXPECT_EQ(describe(read.inlines), c.inlines) << c.line;
    EXPECT_EQ(read.offsets, c.offsets) << c.line;
    EXPECT_EQ(describe(readNotation(line, Settings{}).inlines), c.inlines) << c.line;
  }
}

// The brace form read the plain way: a "{" opens a group when a "|" follows
// and a "}" follows that "|".
std::vector<Inline> referenceBraces(std::u32string_view t, const Settings& settings) {
  std::vector<Inline> out;
  for (size_t i = 0; i < t.size(); ++i) {
    const size_t pipe = t[i] == U'{' ? t.find(U'|', i + 1) : std::u32string_view::npos;
    const size_t close = pipe == std::u32string_view::npos ? pipe : t.find(U'}', pipe + 1);
    const bool overBar = pipe == i + 1 && close != std::u32string_view::npos && pipe + 1 < close && t[pipe + 1] == U'|';
    if (close == std::u32string_view::npos || (pipe == i + 1 && !overBar)) {
      // Not a group, or one with no base: text as written.
      const size_t end = close == std::u32string_view::npos ? i + 1 : close + 1;
      if (out.empty() || out.back().kind != Inline::Kind::kText) out.push_back(Inline::textOf({}));
      out.back().text += t.substr(i, end - i);
      i = end - 1;
      continue;
    }
    const size_t baseEnd = overBar ? pipe + 1 : pipe;
    Inline group;
    group.text = t.substr(baseEnd + 1, close - baseEnd - 1);
    group.children = {Inline::textOf(std::u32string(t.substr(i + 1, baseEnd - i - 1)))};
    group.kind = group.children[0].text.size() == 1 && group.text.size() == 1 &&
                         settings.emphcanuse.find(group.text[0]) != std::u32string::npos
                     ? Inline::Kind::kEmphasis
                     : Inline::Kind::kRuby;
    out.push_back(std::move(group));
    i = close;
  }
  return out;
}

// What the notation writes of its own, with the marks of both settings below.
constexpr std::u32string_view kWritten = U"{|}﹅●";

// readNotation(line) against convertNotation(line) read by referenceBraces,
// and its map against the line. Counts the groups read and the characters
// a reader sees that the notation wrote.
void expectAgreement(const std::u32string& line, const Settings& settings, int& groups, int& written) {
  const std::string shown = toUtf8(line);
  const std::u32string braced = convertNotation(line, settings);
  const NotationLine read = readNotation(line, settings, true);
  ASSERT_EQ(toUtf8(braceForm(read.inlines)), toUtf8(braced)) << shown;
  ASSERT_EQ(describe(read.inlines), describe(referenceBraces(braced, settings))) << shown;
  ASSERT_EQ(describe(readNotation(line, settings).inlines), describe(read.inlines)) << shown;

  // The map: one place and group per character a reader sees.
  std::u32string seen;
  std::vector<int32_t> expectedGroups;
  for (size_t n = 0; n < read.inlines.size(); ++n) {
    const Inline& node = read.inlines[n];
    const std::u32string& text = node.kind == Inline::Kind::kText ? node.text : node.children[0].text;
    seen += text;
    expectedGroups.insert(expectedGroups.end(), text.size(),
                          node.kind == Inline::Kind::kText ? -1 : static_cast<int32_t>(n));
    groups += node.kind != Inline::Kind::kText;
  }
  ASSERT_EQ(read.groups, expectedGroups) << shown;
  ASSERT_EQ(read.offsets.size(), seen.size()) << shown;
  // Characters of the line point at themselves, in order; what the
  // notation wrote stands between them (a group without a base, text as
  // written, may show a written character at the place of one of the line's).
  int64_t lastOwn = -1;
  for (size_t v = 0; v < seen.size(); ++v) {
    const uint32_t at = read.offsets[v];
    ASSERT_LT(at, line.size()) << shown;
    if (v > 0) {
      ASSERT_LE(read.offsets[v - 1], at) << shown << " at " << v;
    }
    if (kWritten.find(seen[v]) != std::u32string_view::npos && line[at] != seen[v]) {
      ++written;
      continue;
    }
    ASSERT_EQ(line[at], seen[v]) << shown << " at " << v;
    ASSERT_LE(lastOwn, static_cast<int64_t>(at)) << shown << " at " << v;
    lastOwn = at;
  }
}

TEST(ReadNotation, AgreesWithTheBraceFormOnRandomLines) {
  const std::u32string alphabet = U"《》《》{}||｜漢字々かな﹅・●a1";
  std::mt19937 random(20261216);
  for (const Settings& settings : {Settings{}, Settings{.emph = U"●"}}) {
    int groups = 0, written = 0;
    for (int round = 0; round < 20000; ++round) {
      std::u32string line;
      const int length = std::uniform_int_distribution<int>(1, 28)(random);
      for (int i = 0; i < length; ++i)
        line += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
      expectAgreement(line, settings, groups, written);
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(groups, 5000) << "the random lines must exercise the groups";
    EXPECT_GT(written, 100) << "and written groups taking in what the notation writes";
  }
}

TEST(ReadNotation, AgreesOnEveryLineOfTheCorpus) {
  if (!std::filesystem::is_directory(VIEWER_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " << VIEWER_CORPUS_DIR;
  int files = 0, groups = 0, written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VIEWER_CORPUS_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    std::string bytes;
    ASSERT_EQ(readFile(entry.path().string(), bytes), "");
    std::u32string text = decodeText(bytes, detectEncoding(bytes).encoding);
    normalizeLineEnds(text);
    ++files;
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(U'\n', start);
      if (end == std::u32string::npos) end = text.size();
      expectAgreement(text.substr(start, end - start), Settings{}, groups, written);
      if (::testing::Test::HasFatalFailure()) return;
      start = end + 1;
    }
  }
  if (files == 0) GTEST_SKIP() << "no corpus at " << VIEWER_CORPUS_DIR;
  EXPECT_GT(groups, 1000);
}

TEST(ReadNotation, LongLinesWithoutClosersStayLinear) {
  for (const char* unit : {"《", "《《a", "|", "｜a", "漢《", "{a", "{a|"}) {
    std::string line;
    for (int i = 0; i < 200000; ++i) line += unit;
    const NotationLine read = readNotation(decodeUtf8(line), Settings{}, true);
    EXPECT_EQ(toUtf8(braceForm(read.inlines)), line) << unit;
  }
}

}  // namespace
}  // namespace typesetter
