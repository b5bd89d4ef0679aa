#include "typesetter/aozora.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "typesetter/encoding.h"
#include "typesetter/file_io.h"
#include "typesetter/notation.h"
#include "typesetter/run.h"
#include "typesetter/utf8.h"

namespace typesetter {
namespace {

// Inlines in UTF-8: ruby and emphasis as {base|reading}, spans written as
// <tcy>…</tcy> and the like, the foot as <foot>.
std::string shown(const std::vector<Inline>& inlines) {
  static constexpr const char* kNames[kSpanKinds] = {
      "tcy",  "sup",  "sub",    "line",  "double", "chain", "dashed", "wavy",  "runin", "sz-1", "sz-2",
      "sz-3", "sz1",  "sz2",    "sz3",   "bold",   "italic", "yoko", "kaeri", "okuri", "rnote", "lnote", "warichu", "boxed"};
  std::string out;
  for (const Inline& in : inlines) {
    switch (in.kind) {
      case Inline::Kind::kText:
        out += toUtf8(in.text);
        break;
      case Inline::Kind::kRuby:
      case Inline::Kind::kEmphasis:
        out += "{" + shown(in.children) + "|" + toUtf8(in.text) + "}";
        break;
      case Inline::Kind::kSpan:
        out += std::string("<") + kNames[static_cast<int>(in.span)] + ">" + shown(in.children) + "</" +
               kNames[static_cast<int>(in.span)] + ">";
        break;
      case Inline::Kind::kFoot:
        out += "<foot>";
        break;
    }
  }
  return out;
}

int countSpans(const std::vector<Inline>& inlines) {
  int n = 0;
  for (const Inline& in : inlines) n += (in.kind == Inline::Kind::kSpan ? 1 : 0) + countSpans(in.children);
  return n;
}

// A paragraph as its line would be written: a heading with its marks; a
// paragraph that begins a centred page or stands in a ruled block marked so.
std::string shown(const Paragraph& p) {
  return std::string(p.layout.centredPage ? "[centred page]" : "") + (p.layout.boxed ? "[boxed]" : "") +
         (p.level > 0 ? std::string(static_cast<size_t>(p.level), '#') + " " : "") + shown(p.inlines);
}

// What a text in the book's own notation reads as, written as `shown` writes
// it: the form the expectations below are compared in. Their brace groups
// keep their marks (the book's emphasis mark would take their place), unless
// `settings` say otherwise.
Settings keepingMarks() {
  Settings s;
  s.emphcanuse.clear();
  return s;
}
std::string asRead(std::string_view text, const Settings& settings = keepingMarks()) {
  std::string out;
  const std::u32string t = decodeUtf8(text);
  size_t start = 0;
  for (;;) {
    const size_t end = t.find(U'\n', start);
    out += shown(readNotation(std::u32string_view(t).substr(start, end - start), settings).inlines);
    if (end == std::u32string::npos) return out;
    out += "\n";
    start = end + 1;
  }
}

AozoraBook read(std::string_view manuscript) { return readAozora(decodeUtf8(manuscript), Settings{}); }

// The body's paragraphs (after the header's title paragraph), one a line.
std::vector<const Paragraph*> bodyOf(const AozoraBook& book) {
  std::vector<const Paragraph*> out;
  for (size_t i = book.hasHeader ? 1 : 0; i < book.document.body.size(); ++i) out.push_back(&book.document.body[i]);
  return out;
}

std::string joined(const std::vector<const Paragraph*>& paragraphs) {
  std::string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) out += (i > 0 ? "\n" : "") + shown(*paragraphs[i]);
  return out;
}

std::string body(const AozoraBook& book) { return joined(bodyOf(book)); }

std::string colophon(const AozoraBook& book) {
  std::vector<const Paragraph*> out;
  for (const Paragraph& p : book.document.colophon) out.push_back(&p);
  return joined(out);
}

std::string leftOut(const AozoraBook& book) {
  std::string out;
  for (const LeftOutNote& n : book.leftOut) out += std::to_string(n.line) + ":" + toUtf8(n.annotation) + " ";
  return out;
}

LineLayout layout(int indent, int wrapIndent, int raise = -1, int lineLength = 0,
                  PageBreak breakBefore = PageBreak::kNone) {
  return {breakBefore, indent, wrapIndent, raise, lineLength};
}

std::string describe(const LineLayout& l) {
  return "break " + std::to_string(static_cast<int>(l.breakBefore)) + " indent " + std::to_string(l.indent) +
         "/" + std::to_string(l.wrapIndent) + " raise " + std::to_string(l.raise) + " length " +
         std::to_string(l.lineLength);
}

// One line in, one line out, nothing left out.
struct InlineCase {
  const char* in;
  const char* out;
};

template <size_t N>
void expectInline(const InlineCase (&cases)[N]) {
  for (const InlineCase& c : cases) {
    const AozoraBook book = read(c.in);
    EXPECT_EQ(body(book), asRead(c.out)) << c.in;
    EXPECT_EQ(leftOut(book), "") << c.in;
  }
}

TEST(Aozora, TextWithoutNotationComesBackAsItWas) {
  const char* texts[] = {
      "",
      "\n",
      "# 作品 [著者]\n\n## 第一章\n　本文《ほんぶん》と｜東京《とうきょう》と《《強調》》と{漢字|かんじ}。\n",
      "※印の注意。［括弧］と＃と［ ＃］。\n\n\n最後の行に改行なし",
      // Rules without the explanation of signs are no header (they may be
      // the writer's own), and without a header there is no colophon.
      "題\n著者\n\n-------------------------------------------------------\n本文\n"
      "-------------------------------------------------------\n底本：どこか\n",
      // Too many lines before the rule.
      "一\n二\n三\n四\n五\n六\n七\n-------------------------------------------------------\n"
      "【テキスト中に現れる記号について】\n-------------------------------------------------------\n",
  };
  for (const char* text : texts) {
    const AozoraBook book = read(text);
    EXPECT_EQ(body(book), asRead(text, Settings{}));
    EXPECT_FALSE(book.hasHeader);
    EXPECT_TRUE(book.document.colophon.empty());
    EXPECT_TRUE(book.leftOut.empty());
    for (const Paragraph& p : book.document.body) EXPECT_EQ(p.layout, LineLayout{}) << text;
  }
}

TEST(Aozora, NoncharactersOfTheManuscriptStandForNoText) {
  EXPECT_EQ(body(read("a\uFDD0b\uFDEFc")), "a\uFFFDb\uFFFDc");
}

constexpr const char* kHeader =
    "-------------------------------------------------------\n"
    "【テキスト中に現れる記号について】\n"
    "\n"
    "《》：ルビ\n"
    "［＃］：入力者注　主に外字の説明や、傍点の位置の指定\n"
    "（例）※［＃「てへん＋劣」、第3水準1-84-77］\n"
    "-------------------------------------------------------\n";

// An explanation of the signs whose closing rule is missing, or so far
// below it that it is a scene divider of the text, opens no header: every
// line is set as text, and the report says why.
TEST(Aozora, AnUnclosedExplanationIsSetAsTextWithANote) {
  const std::string rule = "-------------------------------------------------------\n";
  std::string longText;
  for (int i = 0; i < 45; ++i) longText += "本文の行\n";
  const struct {
    const char* what;
    std::string in;
  } cases[] = {
      {"one rule only", "題\n著者\n" + rule + "【テキスト中に現れる記号について】\n"},
      {"a scene divider far below", "題\n著者\n" + rule + "【テキスト中に現れる記号について】\n\n" +
                                        longText + rule + "続き\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AozoraBook book = read(c.in);
    EXPECT_FALSE(book.hasHeader);
    EXPECT_EQ(book.title, U"");
    EXPECT_EQ(body(book), asRead(c.in, Settings{}));
    EXPECT_EQ(leftOut(book), "4:【テキスト中に現れる記号について】（閉じる罫線がないため本文として組みました） ");
  }
  // Within the bound the block closes as before.
  std::string shortText;
  for (int i = 0; i < 30; ++i) shortText += "《》：ルビ\n";
  EXPECT_TRUE(read("題\n著者\n" + rule + "【テキスト中に現れる記号について】\n" + shortText + rule + "本文\n")
                  .hasHeader);
}

TEST(Aozora, HeaderGivesTitleAndAuthorAndIsDropped) {
  const AozoraBook book = read(std::string("こころ\n夏目漱石\n\n") + kHeader +
                               "\n本文［＃「本文」に傍点］\n［＃妙な注記］\n\n底本：「こころ」集英社文庫\n"
                               "入力：誰か［＃注記］\n");
  EXPECT_TRUE(book.hasHeader);
  EXPECT_EQ(toUtf8(book.title), "こころ");
  EXPECT_EQ(toUtf8(book.author), "夏目漱石");
  EXPECT_EQ(book.subtitle, U"");
  EXPECT_EQ(toUtf8(titleLine(book)), "# こころ [夏目漱石]");
  EXPECT_EQ(body(book), "\n{本|﹅}{文|﹅}\n");
  EXPECT_EQ(bodyOf(book)[1]->sourceLine, 12);
  EXPECT_EQ(colophon(book), "底本：「こころ」集英社文庫\n入力：誰か\n");
  EXPECT_EQ(book.document.colophon[0].sourceLine, 15);
  // The header's title paragraph names the work, as a title line would.
  EXPECT_EQ(book.document.body[0].level, 1);
  EXPECT_TRUE(book.document.hasTitle);
  EXPECT_EQ(toUtf8(book.document.title), "こころ");
  EXPECT_EQ(toUtf8(book.document.author), "夏目漱石");
  // Line numbers count the manuscript's lines, header included.
  EXPECT_EQ(leftOut(book), "13:［＃妙な注記］ 16:［＃注記］ ");
}

// Small cases from texts of the library, one a row: the manuscript, the
// header's title and author it gives (empty: none), the body and the
// colophon as `shown` writes them, and the annotations left out.
TEST(Aozora, LibraryTextsSetWhole) {
  const struct {
    const char* in;
    const char* title;
    const char* author;
    const char* body;
    const char* colophon;
    const char* leftOut;
  } cases[] = {
      // A header without the explanation of the signs: title, author, a
      // blank line, the body; the colophon is the colophon.
      {"分裂的な感想\n坂口安吾\n\n　私にとつての文学は\n\n底本：「坂口安吾全集　01」筑摩書房\n", "分裂的な感想",
       "坂口安吾", "\n　私にとつての文学は\n", "底本：「坂口安吾全集　01」筑摩書房\n", ""},
      // ... and with a rule after it, the text's only rule.
      {"小熊秀雄全集-10\n詩集（９）流民詩集２\n小熊秀雄\n\n------------------------------\n\n漂泊詩集\n"
       "底本：「小熊秀雄全集」\n",
       "小熊秀雄全集-10", "小熊秀雄", "\n漂泊詩集", "底本：「小熊秀雄全集」\n", ""},
      // A 同行 heading is its own words, set as a heading inside the line.
      {"　二月十一日。［＃「二月十一日。」は同行中見出し］陰。春寒料峭。", "", "",
       "　<runin>二月十一日。</runin>陰。春寒料峭。", "", ""},
      {"［＃窓小見出し］一［＃窓小見出し終わり］　朝が来た", "", "", "<runin>一</runin>　朝が来た", "", ""},
      // The implicit ruby base is the run of kanji, gaiji (decoded or not),
      // 〆, 々 and ヶ included.
      {"焼※［＃「魚＋昜」、164-上-21］《やきするめ》を", "", "", "{焼〓|やきするめ}を", "", "1:※［＃「魚＋昜」、164-上-21］ "},
      {"姦※［＃「宀／九」、第4水準2-5-93］《かんき》", "", "", "{姦宄|かんき}", "", ""},
      // (An empty annotation makes a row an Aozora manuscript.)
      {"し、〆《しめ》［＃］", "", "", "し、{〆|しめ}", "", ""},
      {"、根〆《ねじめ》［＃］", "", "", "、{根〆|ねじめ}", "", ""},
      {"寸断々々《ずたずた》［＃］", "", "", "{寸断々々|ずたずた}", "", ""},
      {"駒ヶ峰《こまがたけ》［＃］", "", "", "{駒ヶ峰|こまがたけ}", "", ""},
      {"益※［＃二の字点、1-2-22］《ますます》", "", "", "{益〻|ますます}", "", ""},
      // Else the run of one kind of letters.
      {"してゐる Lessner《レスナー》 も［＃］", "", "", "してゐる {Lessner|レスナー} も", "", ""},
      {"小母さんの易をト《み》る［＃］", "", "", "小母さんの易を{ト|み}る", "", ""},
      {"この御依頼にＮＯ《ノー》と［＃］", "", "", "この御依頼に{ＮＯ|ノー}と", "", ""},
      // A decoded gaiji is text, never notation.
      {"※［＃始め二重山括弧、1-1-52］ほととぎす※［＃終わり二重山括弧、1-1-53］", "", "", "《ほととぎす》", "", ""},
      {"漢字※［＃始め二重山括弧、1-1-52］かんじ※［＃終わり二重山括弧、1-1-53］", "", "", "漢字《かんじ》", "", ""},
      // An annotation inside a kanji run ends the ruby base.
      {"当麻［＃（ノ）］真人《マヒト》", "", "", "当麻<okuri>ノ</okuri>{真人|マヒト}", "", ""},
      {"は御［＃（ン）］幣《へい》", "", "", "は御<okuri>ン</okuri>{幣|へい}", "", ""},
      // ... but a bar written before the run governs (and what stood inside
      // the base goes before it).
      {"｜当麻［＃（ノ）］真人《マヒト》", "", "", "<okuri>ノ</okuri>{当麻真人|マヒト}", "", ""},
      // In an Aozora manuscript braces and the ASCII bar are text.
      {"B={A+(A-a)} の値［＃「値」に傍点］", "", "", "B={A+(A-a)} の{値|﹅}", "", ""},
      {"魚沼郡|雲洞村《うんどうむら》［＃］", "", "", "魚沼郡|{雲洞村|うんどうむら}", "", ""},
      // 返り点 and 訓点送り仮名: small characters beside their character.
      {"「不［＃レ］惑」といった", "", "", "「不<kaeri>レ</kaeri>惑」といった", "", ""},
      {"去［＃レ］此不［＃レ］遠", "", "", "去<kaeri>レ</kaeri>此不<kaeri>レ</kaeri>遠", "", ""},
      {"熟田津石湯行宮［＃一］", "", "", "熟田津石湯行宮<kaeri>一</kaeri>", "", ""},
      // Notes beside the line; sizes by steps, in a line and as a block.
      {"える（注）［＃「（注）」は行右小書き］。", "", "", "える<rnote>（注）</rnote>。", "", ""},
      {"江戸［＃１段階大きな文字］京山人百樹［＃大きな文字終わり］", "", "", "江戸<sz1>京山人百樹</sz1>", "", ""},
      {"［＃ここから１段階小さな文字］\n二十年前\n［＃ここで小さな文字終わり］\n本文", "", "",
       "<sz-1>二十年前</sz-1>\n本文", "", ""},
      {"天上［＃「天上」は太字］", "", "", "<bold>天上</bold>", "", ""},
      {"Rosellinia necatrix［＃「Rosellinia necatrix」は斜体］", "", "", "<italic>Rosellinia necatrix</italic>", "", ""},
      // 割り注, 横組み, a caption in small text.
      {"教授［＃割り注］原文では［＃割り注終わり］", "", "", "教授<warichu>原文では</warichu>", "", ""},
      {"處女詩集［＃横組み］Le Coeur［＃横組み終わり］", "", "", "處女詩集<yoko>Le Coeur</yoko>", "", ""},
      {"［＃キャプション］第一図　宇宙観［＃キャプション終わり］", "", "", "<sz-2>第一図　宇宙観</sz-2>", "", ""},
      // Pictures: their caption, or a short note of what they are, never the file name.
      {"［＃第1図（fig1_1.png、横320×縦240）入る］\n本文", "", "", "<sz-2>〔第1図〕</sz-2>\n本文", "", ""},
      {"図は［＃「宇宙観」のキャプション付きの図（fig2.png、横400×縦300）入る］", "", "",
       "図は<sz-2>宇宙観</sz-2>", "", ""},
      // Block headings; the end of the body, after which comes the colophon.
      {"［＃ここから中見出し］\n第一　発端\n［＃ここで中見出し終わり］", "", "", "### 第一　発端", "", ""},
      {"題\n著者\n\n本文\n［＃本文終わり］\n後記\n\n底本：どこか\n", "題", "著者", "\n本文", "後記\n\n底本：どこか\n", ""},
      // A gaiji named by its JIS X 0213 plane, row and cell is that character.
      {"※［＃ローマ数字1、1-13-21］　宇宙の生成", "", "", "Ⅰ　宇宙の生成", "", ""},
      {"刻み、※［＃「木＋兌」、第3水準1-85-72］《せつ》には", "", "", "刻み、{\u68B2|せつ}には", "", ""},
      // 罫囲み: a run in a rule, or a block whose paragraphs are.
      {"　　　注文書のリスト［＃「注文書のリスト」は罫囲み］", "", "", "　　　<boxed>注文書のリスト</boxed>", "", ""},
      {"［＃ここから罫囲み］\n　本号で犯人探しを締切《しめき》ります。\n［＃ここで罫囲み終わり］\n本文", "", "",
       "[boxed]　本号で犯人探しを{締切|しめき}ります。\n本文", "", ""},
      // 傍点（白丸） is the white circle of 白丸傍点.
      {"真夜中にふと［＃「ふと」に傍点（白丸）］", "", "", "真夜中に{ふ|○}{と|○}", "", ""},
      // ページの左右中央: the lines up to the next break make a centred page.
      {"［＃ページの左右中央］\n\n\n扉の言葉\n［＃改ページ］\n本文", "", "", "[centred page]\n\n扉の言葉\n本文", "", ""},
  };
  for (const auto& c : cases) {
    const AozoraBook book = read(c.in);
    EXPECT_EQ(toUtf8(book.title), c.title) << c.in;
    EXPECT_EQ(toUtf8(book.author), c.author) << c.in;
    EXPECT_EQ(body(book), c.body) << c.in;
    EXPECT_EQ(colophon(book), c.colophon) << c.in;
    EXPECT_EQ(leftOut(book), c.leftOut) << c.in;
  }
}

TEST(Aozora, HeaderFieldsAreNamedByTheirPlace) {
  const struct {
    const char* fields;
    const char* title;
    const char* subtitle;
    const char* author;
    const char* translator;
    const char* line;
  } cases[] = {
      {"題\n", "題", "", "", "", "# 題"},
      {"題\n副題\n著者\n", "題", "副題", "著者", "", "# 題 副題 [著者]"},
      {"題\n著者\n訳者訳\n", "題", "", "著者", "訳者訳", "# 題 [著者　訳者訳]"},
      {"題\n副題\n原題\n著者\n訳者訳\n\n", "題", "副題　原題", "著者", "訳者訳", "# 題 副題　原題 [著者　訳者訳]"},
      {"※［＃「魚＋生」、第3水準1-94-39］の話\n著者\n", "\u9B8Fの話", "", "著者", "",
       "# \u9B8Fの話 [著者]"},
  };
  for (const auto& c : cases) {
    const AozoraBook book = read(std::string(c.fields) + kHeader + "本文\n");
    EXPECT_TRUE(book.hasHeader) << c.fields;
    EXPECT_EQ(toUtf8(book.title), c.title) << c.fields;
    EXPECT_EQ(toUtf8(book.subtitle), c.subtitle) << c.fields;
    EXPECT_EQ(toUtf8(book.author), c.author) << c.fields;
    EXPECT_EQ(toUtf8(book.translator), c.translator) << c.fields;
    EXPECT_EQ(toUtf8(titleLine(book)), c.line) << c.fields;
    EXPECT_EQ(body(book), "本文\n") << c.fields;
  }
}

TEST(Aozora, HeadingsBecomeHeadingLinesOfTheirLevel) {
  const InlineCase cases[] = {
      {"［＃２字下げ］上　先生と私［＃「上　先生と私」は大見出し］", "## 上　先生と私"},
      {"［＃５字下げ］一［＃「一」は中見出し］", "### 一"},
      {"節［＃「節」は小見出し］", "#### 節"},
      {"［＃中見出し］二［＃中見出し終わり］", "### 二"},
      {"［＃大見出し］第一部［＃大見出し終わり］", "## 第一部"},
      // A heading set inside the line is its own words; the paragraph goes on.
      {"［＃同行中見出し］三［＃同行中見出し終わり］　本文が続く", "<runin>三</runin>　本文が続く"},
      {"四［＃「四」は窓小見出し］", "#### 四"},
      {"五［＃「五」は同行大見出し］", "## 五"},
      // The target is what a reader sees: ruby readings are not part of it.
      {"一、午后《ごご》の授業［＃「一、午后の授業」は中見出し］", "### 一、午后《ごご》の授業"},
  };
  expectInline(cases);
  EXPECT_EQ(read("［＃５字下げ］一［＃「一」は中見出し］").document.body[0].layout, layout(5, 5));
}

TEST(Aozora, DotsBecomeOneBraceGroupPerCharacterWithTheKindsMark) {
  const InlineCase cases[] = {
      {"へっつい［＃「へっつい」に傍点］の角", "{へ|﹅}{っ|﹅}{つ|﹅}{い|﹅}の角"},
      {"あ［＃「あ」に白ゴマ傍点］", "{あ|﹆}"},
      {"あ［＃「あ」に丸傍点］", "{あ|●}"},
      {"あ［＃「あ」に白丸傍点］", "{あ|○}"},
      {"あ［＃「あ」に黒三角傍点］", "{あ|▲}"},
      {"あ［＃「あ」に白三角傍点］", "{あ|△}"},
      {"あ［＃「あ」に二重丸傍点］", "{あ|◎}"},
      {"あ［＃「あ」に蛇の目傍点］", "{あ|◉}"},
      {"あ［＃「あ」にばつ傍点］", "{あ|×}"},
      // The nearest occurrence before the annotation.
      {"猫と猫と猫［＃「猫」に傍点］と猫", "猫と猫と{猫|﹅}と猫"},
      {"猫と猫［＃「猫と」に傍点］", "{猫|﹅}{と|﹅}猫"},
      // Range forms.
      {"［＃傍点］強い［＃傍点終わり］声", "{強|﹅}{い|﹅}声"},
      {"［＃白丸傍点］あ［＃白丸傍点終わり］い", "{あ|○}い"},
      // Ruby next to the dots stays ruby.
      {"漢《かん》字［＃「字」に傍点］", "漢《かん》{字|﹅}"},
      // A gaiji in the target and in the text alike.
      {"［＃傍点］香一※［＃「火＋（麈－鹿）」、第3水準1-87-40］［＃傍点終わり］", "{香|﹅}{一|﹅}{炷|﹅}"},
      {"香一※［＃「火＋（麈－鹿）」、第3水準1-87-40］［＃「香一※［＃「火＋（麈－鹿）」、第3水準1-87-40］」に丸傍点］",
       "{香|●}{一|●}{炷|●}"},
      // A target that holds a "」".
      {"「はい」［＃「「はい」」に傍点］", "{「|﹅}{は|﹅}{い|﹅}{」|﹅}"},
  };
  expectInline(cases);
}

TEST(Aozora, SpansAreMarkedAroundTheirText) {
  const InlineCase cases[] = {
      {"１２［＃「１２」は縦中横］月", "<tcy>１２</tcy>月"},
      {"［＃縦中横］１２［＃縦中横終わり］月", "<tcy>１２</tcy>月"},
      {"H2［＃「2」は下付き小文字］O", "H<sub>2</sub>O"},
      {"x2［＃「2」は上付き小文字］+y", "x<sup>2</sup>+y"},
      {"［＃下付き小文字］12［＃下付き小文字終わり］", "<sub>12</sub>"},
      {"線［＃「線」に傍線］", "<line>線</line>"},
      {"線［＃「線」に二重傍線］", "<double>線</double>"},
      {"線［＃「線」に鎖線］", "<chain>線</chain>"},
      {"線［＃「線」に破線］", "<dashed>線</dashed>"},
      {"線［＃「線」に波線］", "<wavy>線</wavy>"},
      {"［＃傍線］線［＃傍線終わり］", "<line>線</line>"},
      // A span takes whole ruby groups, notation included.
      {"東京《とうきょう》へ［＃「東京」に傍線］", "<line>東京《とうきょう》</line>へ"},
      {"｜青空《あおぞら》［＃「青空」に波線］", "<wavy>｜青空《あおぞら》</wavy>"},
      {"大｜青空《あおぞら》［＃「大青空」に波線］", "<wavy>大｜青空《あおぞら》</wavy>"},
      // Spans nest: the one applied first is the outer on the same text.
      {"ab［＃「ab」に傍線］［＃「b」は縦中横］", "<line>a<tcy>b</tcy></line>"},
      {"12［＃「12」は縦中横］［＃「12」に傍線］", "<tcy><line>12</line></tcy>"},
      {"12［＃「2」は縦中横］［＃「12」に傍線］", "<line>1<tcy>2</tcy></line>"},
      // What follows a 地付き within the line goes to the foot.
      {"本文［＃地付き］署名", "本文<foot>署名"},
      {"本文［＃地から２字上げ］署名", "本文<foot>署名"},
      // ... and takes the ruby group it stands in along.
      // An annotation inside a run of kanji ends the ruby base there.
      {"本文、漢［＃地付き］字《かんじ》", "本文、漢<foot>字《かんじ》"},
      {"本文、｜漢字《かん［＃地付き］じ》", "本文、<foot>｜漢字《かんじ》"},
  };
  expectInline(cases);
  EXPECT_EQ(read("本文［＃地から２字上げ］署名").document.body[0].layout, layout(0, 0, 2));
}

TEST(Aozora, GaijiBecomeTheirCharacter) {
  const InlineCase cases[] = {
      {"※［＃「てへん＋丑」、第4水準2-12-93］《ね》じ", "扭《ね》じ"},
      {"※［＃「特のへん＋廴＋聿」、第3水準1-87-71］陀多", "\u728D陀多"},
      {"※［＃「魚＋生」、1-94-39］", "\u9B8F"},
      {"※［＃二の字点、1-2-22］", "〻"},
      {"※［＃「か」に半濁点、1-4-87］", "か\u309A"},
      {"※［＃「口＋世」、U+546D、41-3］", "呭"},
      {"※［＃「土へん＋竒」、U+2123D、56-2］", "\U0002123D"},
      {"※［＃感嘆符三つ、U+2762、626-10］", "❢"},
      // Not gaiji: a lone ※, an annotation not closed on its line.
      {"※印", "※印"},
      {"※［＃「口＋世」、U+546D", "※［＃「口＋世」、U+546D"},
  };
  expectInline(cases);
}

TEST(Aozora, GaijiWithNothingToGoOnIsTheGetaMarkAndLeftOut) {
  for (const char* in : {"僕※［＃小書き平仮名ん、168-12］とこ", "僕※［＃「口＋亡」、第4水準2-2-1］とこ",
                         "僕※［＃「口＋亡」、U+D800］とこ"}) {
    const AozoraBook book = read(in);
    EXPECT_EQ(body(book), "僕〓とこ") << in;
    ASSERT_EQ(book.leftOut.size(), 1u) << in;
    EXPECT_EQ(book.leftOut[0].line, 1);
    EXPECT_TRUE(book.leftOut[0].annotation.starts_with(U"※［＃")) << in;
  }
}

// Several lines in; each line out with its layout.
struct LayoutCase {
  const char* in;
  std::vector<std::pair<const char*, LineLayout>> out;
  const char* leftOut = "";
};

void expectLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    const AozoraBook book = read(c.in);
    const std::vector<const Paragraph*> paragraphs = bodyOf(book);
    ASSERT_EQ(paragraphs.size(), c.out.size()) << c.in << "\n" << body(book);
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(shown(*paragraphs[i]), asRead(c.out[i].first)) << c.in;
      EXPECT_EQ(describe(paragraphs[i]->layout), describe(c.out[i].second)) << c.in << " line " << i;
    }
    EXPECT_EQ(leftOut(book), c.leftOut) << c.in;
  }
}

TEST(Aozora, IndentsAlignmentAndLineLengths) {
  expectLayouts({
      {"［＃３字下げ］本文", {{"本文", layout(3, 3)}}},
      {"［＃天から３字下げ］本文", {{"本文", layout(3, 3)}}},
      {"［＃三字下げ］あ\n［＃十二字下げ］い", {{"あ", layout(3, 3)}, {"い", layout(12, 12)}}},
      {"［＃ここから２字下げ］\nあ\nい\n［＃ここで字下げ終わり］\nう",
       {{"あ", layout(2, 2)}, {"い", layout(2, 2)}, {"う", layout(0, 0)}}},
      {"［＃ここから改行天付き、折り返して３字下げ］\nあ\n［＃ここで字下げ終わり］\nい",
       {{"あ", layout(0, 3)}, {"い", layout(0, 0)}}},
      {"［＃ここから１字下げ、折り返して２字下げ］\nあ", {{"あ", layout(1, 2)}}},
      // A line's own indent wins over its block's.
      {"［＃ここから２字下げ］\n［＃４字下げ］あ\nい", {{"あ", layout(4, 4)}, {"い", layout(2, 2)}}},
      // Before any text a block note holds for its line; after text, from the next line.
      {"［＃ここから２字下げ］あ\nい［＃ここで字下げ終わり］\nう",
       {{"あ", layout(2, 2)}, {"い", layout(2, 2)}, {"う", layout(0, 0)}}},
      {"あ［＃ここから２字下げ］\n［＃ここで字下げ終わり］い", {{"あ", layout(0, 0)}, {"い", layout(0, 0)}}},
      {"［＃地付き］署名\n［＃地から１字上げ］（大正四年九月）", {{"署名", layout(0, 0, 0)}, {"（大正四年九月）", layout(0, 0, 1)}}},
      {"［＃ここから地から２字上げ］\nあ\n［＃ここで字上げ終わり］\nい", {{"あ", layout(0, 0, 2)}, {"い", layout(0, 0)}}},
      {"［＃ここから地付き］\nあ\n［＃ここで地付き終わり］\nい", {{"あ", layout(0, 0, 0)}, {"い", layout(0, 0)}}},
      {"［＃ここから１０字詰め］\nあ\n［＃ここで字詰め終わり］\nい", {{"あ", layout(0, 0, -1, 10)}, {"い", layout(0, 0)}}},
      // Blocks of different kinds hold together.
      {"［＃ここから２字下げ］\n［＃ここから２０字詰め］\nあ\n［＃ここで字下げ終わり］\nい",
       {{"あ", layout(2, 2, -1, 20)}, {"い", layout(0, 0, -1, 20)}}},
  });
}

TEST(Aozora, PageBreaksOfEachKindBeginTheNextLine) {
  const auto brk = [](PageBreak b) { return layout(0, 0, -1, 0, b); };
  expectLayouts({
      {"あ\n［＃改ページ］\nい", {{"あ", {}}, {"い", brk(PageBreak::kPage)}}},
      {"あ\n［＃改頁］\n\nい", {{"あ", {}}, {"", brk(PageBreak::kPage)}, {"い", {}}}},
      {"あ\n［＃改丁］\nい", {{"あ", {}}, {"い", brk(PageBreak::kRecto)}}},
      {"あ\n［＃改段］\nい", {{"あ", {}}, {"い", brk(PageBreak::kColumn)}}},
      {"あ\n［＃改見開き］\nい", {{"あ", {}}, {"い", brk(PageBreak::kSpread)}}},
      {"あ［＃改ページ］\nい", {{"あ", {}}, {"い", brk(PageBreak::kPage)}}},
      {"［＃改ページ］あ", {{"あ", brk(PageBreak::kPage)}}},
      // With nothing after it, a break has nothing to begin.
      {"あ\n［＃改ページ］", {{"あ", {}}}},
      {"あ\n［＃改ページ］\n", {{"あ", {}}, {"", brk(PageBreak::kPage)}}},
  });
}

TEST(Aozora, EditorialNotesAreDroppedQuietly) {
  const InlineCase cases[] = {
      {"私に［＃「私に」は底本では「私は」］固《もと》より", "私に固《もと》より"},
      {"措しい［＃「措しい」はママ］事", "措しい事"},
      {"懸《か》［＃ルビの「か」は底本では「け」］けて", "懸《か》けて"},
      {"なります」［＃「なります」」は底本では「なります。」］「それ", "なります」「それ"},
      {"あ［＃「あ」に「ママ」の注記］い［＃ママ］う［＃］", "あいう"},
  };
  expectInline(cases);
}

TEST(Aozora, WhatCannotBeDoneIsLeftOutAndListed) {
  expectLayouts({
      // Unknown annotations.
      {"あ［＃挿絵入る］い", {{"あい", {}}}, "1:［＃挿絵入る］ "},
      {"あ［＃「あ」の左に傍点］", {{"あ", {}}}, "1:［＃「あ」の左に傍点］ "},
      {"あ［＃「あ」は篆書体］", {{"あ", {}}}, "1:［＃「あ」は篆書体］ "},
      // A line of unknown annotations alone is no paragraph.
      {"あ\n［＃天地中央］\nい", {{"あ", {}}, {"い", {}}}, "2:［＃天地中央］ "},
      // The target is not in the line before the annotation.
      {"あ［＃「い」に傍点］", {{"あ", {}}}, "1:［＃「い」に傍点］ "},
      {"［＃「い」に傍点］い", {{"い", {}}}, "1:［＃「い」に傍点］ "},
      {"い\nあ［＃「い」は中見出し］", {{"い", {}}, {"あ", {}}}, "2:［＃「い」は中見出し］ "},
      // Ranges not closed on their line, closed without being opened, or empty.
      {"［＃傍点］あ\nい［＃傍点終わり］", {{"あ", {}}, {"い", {}}}, "1:［＃傍点］ 2:［＃傍点終わり］ "},
      {"あ［＃傍点］［＃傍点終わり］い", {{"あい", {}}}, "1:［＃傍点］ 1:［＃傍点終わり］ "},
      {"［＃傍点］あ［＃丸傍点終わり］", {{"あ", {}}}, "1:［＃丸傍点終わり］ 1:［＃傍点］ "},
      // An indent for one line stands at its start.
      {"あ［＃２字下げ］い", {{"あい", {}}}, "1:［＃２字下げ］ "},
      {"あ［＃地付き］", {{"あ", {}}}, "1:［＃地付き］ "},
      // A ruby base takes no dots; a span takes a ruby group whole or not at all.
      {"｜青空《あおぞら》［＃「青空」に傍点］", {{"｜青空《あおぞら》", {}}}, "1:［＃「青空」に傍点］ "},
      // (An annotation inside a kanji run ends the ruby base there.)
      {"字［＃「字」に傍点］漢《かん》", {{"{字|﹅}漢《かん》", {}}}, ""},
      {"東京《とうきょう》［＃「京」に傍線］", {{"東京《とうきょう》", {}}}, "1:［＃「京」に傍線］ "},
      {"［＃傍線］東［＃傍線終わり］京《とうきょう》", {{"<line>東</line>京《とうきょう》", {}}}, ""},
      // Spans that cross.
      {"abc［＃「ab」に傍線］［＃「bc」に波線］", {{"<line>ab</line>c", {}}}, "1:［＃「bc」に波線］ "},
      // An annotation not closed on its line is text.
      {"あ［＃傍点", {{"あ［＃傍点", {}}}},
      {"あ［＃［＃「あ」に傍点］", {{"{あ|﹅}［＃", {}}}},
  });
}

TEST(Aozora, BlocksEndWhereTheyCan) {
  expectLayouts({
      // An end with no block open.
      {"［＃ここで字下げ終わり］\nあ", {{"あ", {}}}, "1:［＃ここで字下げ終わり］ "},
      {"あ\n［＃ここで地付き終わり］", {{"あ", {}}}, "2:［＃ここで地付き終わり］ "},
      // A block within a block of its kind takes over from it; the second
      // end then has no block to end.
      {"［＃ここから２字下げ］\nあ\n［＃ここから４字下げ］\nい\n［＃ここで字下げ終わり］\nう\n"
       "［＃ここで字下げ終わり］\nえ",
       {{"あ", layout(2, 2)}, {"い", layout(4, 4)}, {"う", {}}, {"え", {}}},
       "7:［＃ここで字下げ終わり］ "},
      // A block never ended ends at the next heading ...
      {"［＃ここから２字下げ］\nあ\n一［＃「一」は中見出し］\nい",
       {{"あ", layout(2, 2)}, {"### 一", {}}, {"い", {}}}},
      {"［＃ここから２字下げ］\nあ\n［＃ここから地付き］\n一［＃「一」は中見出し］\n［＃ここで地付き終わり］\nい",
       {{"あ", layout(2, 2)}, {"### 一", layout(0, 0, 0)}, {"い", {}}}},
      // ... or at the end of the book; one ended later goes on through it.
      {"［＃ここから２字下げ］\nあ\n一［＃「一」は小見出し］\nい\n［＃ここで字下げ終わり］\nう",
       {{"あ", layout(2, 2)}, {"#### 一", layout(2, 2)}, {"い", layout(2, 2)}, {"う", {}}}},
  });
}

TEST(Aozora, LongLinesOfOpenersAndAnnotationsStayLinear) {
  // Each of these would look over the rest of the line, or back over all of
  // it, from every unit if the reader did not keep to what can still match.
  for (const char* unit : {"［＃", "※［＃", "［", "漢《", "|a", "《《", "「", "x［＃「y」に傍点］",
                           "［＃傍点］", "［＃「」」」」」に傍点］", "1［＃「1」は縦中横］", "※［＃1-1-1-1-1-1］"}) {
    std::string line;
    for (int i = 0; i < 100000; ++i) line += unit;
    const AozoraBook book = read(line + "あ［＃傍点終わり］\n");
    EXPECT_EQ(book.document.body.size(), 2u) << unit;
  }
}

// Every novel of the corpus: no annotation is left in the text, the header
// gives the title and author, and the headings and page breaks are counted.
TEST(Aozora, CorpusNovelsReadWhole) {
  namespace fs = std::filesystem;
  const fs::path dir = VIEWER_CORPUS_DIR;
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().string().ends_with(".sjis.txt")) files.push_back(entry.path());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VIEWER_CORPUS_DIR;
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string bytes;
    ASSERT_EQ(readFile(file.string(), bytes), "");
    std::u32string text = decodeText(bytes, kCp932);
    normalizeLineEnds(text);
    const AozoraBook book = readAozora(text, Settings{});
    const Document& d = book.document;

    EXPECT_TRUE(book.hasHeader);
    const size_t firstLf = text.find(U'\n');
    EXPECT_EQ(book.title, text.substr(0, firstLf));
    EXPECT_EQ(book.author, text.substr(firstLf + 1, text.find(U'\n', firstLf + 1) - firstLf - 1));
    ASSERT_FALSE(d.colophon.empty());
    EXPECT_TRUE(plainText(d.colophon[0].inlines).starts_with(U"底本："));

    std::map<int, int> headings;
    int breaks = 0, indented = 0, raised = 0, spans = 0, dotted = 0;
    for (const std::vector<Paragraph>* part : {&d.body, &d.colophon}) {
      for (const Paragraph& p : *part) {
        const std::string text = shown(p.inlines);
        EXPECT_EQ(text.find("［＃"), std::string::npos) << text;
        ++headings[p.level];
        breaks += p.layout.breakBefore != PageBreak::kNone;
        indented += p.layout.indent > 0;
        raised += p.layout.raise >= 0;
        spans += countSpans(p.inlines);
        for (size_t at = text.find("|﹅}"); at != std::string::npos; at = text.find("|﹅}", at + 1)) ++dotted;
      }
    }
    // What the annotations of the novel ask for, counted in the manuscript
    // after the header (whose explanation shows examples).
    constexpr std::u32string_view kRule = U"\n-------------------------------------------------------\n";
    const size_t bodyFrom = text.find(kRule, text.find(kRule) + 1);
    const auto occurrences = [&](std::u32string_view what) {
      int n = 0;
      for (size_t at = text.find(what, bodyFrom); at != std::u32string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(headings[2], occurrences(U"」は大見出し］"));
    EXPECT_EQ(headings[3], occurrences(U"」は中見出し］"));
    EXPECT_EQ(breaks, occurrences(U"［＃改ページ］"));
    EXPECT_EQ(raised, occurrences(U"字上げ］"));
    EXPECT_EQ(spans, occurrences(U"」は下付き小文字］"));

    std::cout << file.filename().string() << ": 「" << toUtf8(book.title) << "」 " << toUtf8(book.author) << ", "
              << d.body.size() << " lines, headings " << headings[2] << "/" << headings[3] << "/" << headings[4]
              << " (chapter/section/item), " << breaks << " page breaks, " << indented << " indented lines, "
              << raised << " at the foot, " << spans << " spans, " << dotted << " dotted characters, "
              << d.colophon.size() << " colophon lines, " << book.leftOut.size() << " left out\n";
    for (const LeftOutNote& n : book.leftOut)
      std::cout << "  left out, line " << n.line << ": " << toUtf8(n.annotation) << "\n";
  }
}

}  // namespace
}  // namespace typesetter
