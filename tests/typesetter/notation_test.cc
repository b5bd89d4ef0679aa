#include "typesetter/notation.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>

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
