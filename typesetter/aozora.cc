#include "typesetter/aozora.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>

#include "typesetter/charclass.h"
#include "typesetter/encoding.h"
#include "typesetter/heading.h"
#include "typesetter/lines.h"
#include "typesetter/notation.h"
#include "typesetter/paragraphs.h"
#include "typesetter/utf8.h"

namespace typesetter {
namespace {

using View = std::u32string_view;
constexpr size_t npos = View::npos;

constexpr View kOpenNote = U"［＃";
constexpr char32_t kGaijiSign = U'※';
constexpr char32_t kMissing = U'〓';  // the customary sign of a character that cannot be shown

// Noncharacters are code points for a program's internal use; in a manuscript
// they stand for no text.
constexpr char32_t neutral(char32_t c) { return c >= 0xFDD0 && c <= 0xFDEF ? 0xFFFD : c; }

// Characters of the book's own notation that are text where they stand: a
// decoded gaiji is never notation, and in a manuscript in the Aozora
// notation the braces and the ASCII bar are not its notation. They are read
// as noncharacters in their place (so that the notation passes them by, and
// offsets stay) and given back in the paragraphs.
constexpr View kNotationSigns = U"{}|《》｜";
constexpr char32_t kLiteralFirst = 0xFDD0;

char32_t literal(char32_t c) {
  const size_t at = kNotationSigns.find(c);
  return at == npos ? c : kLiteralFirst + static_cast<char32_t>(at);
}

void restoreLiterals(std::u32string& text) {
  for (char32_t& c : text)
    if (c >= kLiteralFirst && c < kLiteralFirst + kNotationSigns.size()) c = kNotationSigns[c - kLiteralFirst];
}

void restoreLiterals(std::vector<Inline>& inlines) {
  for (Inline& in : inlines) {
    restoreLiterals(in.text);
    restoreLiterals(in.children);
  }
}

// ---------------------------------------------------------------------------
// Numbers in annotations: ASCII or full-width digits, or kanji numerals.

int digitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'０' && c <= U'９') return static_cast<int>(c - U'０');
  return -1;
}

int kanjiDigit(char32_t c) {
  static constexpr View kDigits = U"〇一二三四五六七八九";
  const size_t at = kDigits.find(c);
  return at == npos ? (c == U'零' ? 0 : -1) : static_cast<int>(at);
}

// Counts above this are no layout; they are read as no number.
constexpr int kMaxCount = 999;

// The whole of `s` as a count.
std::optional<int> parseCount(View s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  int value = 0;
  if (digitValue(s[0]) >= 0) {
    for (char32_t c : s) {
      if (digitValue(c) < 0) return std::nullopt;
      value = value * 10 + digitValue(c);
    }
    return value <= kMaxCount ? std::optional(value) : std::nullopt;
  }
  // 十 with an optional digit before (the tens) and after (the ones).
  const size_t ten = s.find(U'十');
  if (ten != npos) {
    if (ten > 1 || s.size() - ten > 2) return std::nullopt;
    const int tens = ten == 0 ? 1 : kanjiDigit(s[0]);
    const int ones = ten + 1 == s.size() ? 0 : kanjiDigit(s[ten + 1]);
    if (tens < 1 || ones < 0) return std::nullopt;
    return tens * 10 + ones;
  }
  for (char32_t c : s) {
    if (kanjiDigit(c) < 0) return std::nullopt;
    value = value * 10 + kanjiDigit(c);
  }
  return value <= kMaxCount ? std::optional(value) : std::nullopt;
}

// `s` is `prefix`, a count and `suffix`.
std::optional<int> countBetween(View s, View prefix, View suffix) {
  if (s.size() <= prefix.size() + suffix.size() || !s.starts_with(prefix) || !s.ends_with(suffix))
    return std::nullopt;
  return parseCount(s.substr(prefix.size(), s.size() - prefix.size() - suffix.size()));
}

// ---------------------------------------------------------------------------
// Gaiji: ※［＃description、codes］.

bool isHexDigit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// A code point that can stand in text for a missing character.
bool isTextCodePoint(char32_t c) {
  const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  return !control && !surrogate && !noncharacter && c <= 0x10FFFF;
}

// "U+20B9F" anywhere in the description.
std::optional<char32_t> unicodeIn(View body) {
  for (size_t k = 0; k + 2 < body.size(); ++k) {
    if ((body[k] != U'U' && body[k] != U'u') || body[k + 1] != U'+') continue;
    size_t end = k + 2;
    char32_t value = 0;
    while (end < body.size() && end - (k + 2) < 7 && isHexDigit(body[end])) {
      const char32_t c = body[end];
      value = value * 16 + (c <= U'9' ? c - U'0' : (c | 0x20) - U'a' + 10);
      ++end;
    }
    const size_t digits = end - (k + 2);
    if (digits >= 4 && digits <= 6 && isTextCodePoint(value)) return value;
  }
  return std::nullopt;
}

// Reads the digits at `i`, at most `most` of them; advances `i`.
std::optional<int> readDigits(View s, size_t& i, size_t most) {
  const size_t from = i;
  int value = 0;
  while (i < s.size() && digitValue(s[i]) >= 0 && i - from < most) value = value * 10 + digitValue(s[i++]);
  if (i == from || (i < s.size() && digitValue(s[i]) >= 0)) return std::nullopt;
  return value;
}

// The JIS X 0213 plane-row-cell ("1-85-57", as in 第3水準1-85-57) anywhere
// in the description that names a character. Two numbers alone ("168-12")
// are the page and line of the source book and name none.
std::u32string jisCharacterIn(View body) {
  const auto isDash = [](char32_t c) { return c == U'-' || c == U'－'; };
  int tries = 4;  // a description names one character
  for (size_t k = 0; k < body.size() && tries > 0; ++k) {
    if (digitValue(body[k]) < 0 || (k > 0 && digitValue(body[k - 1]) >= 0)) continue;
    size_t i = k;
    const auto plane = readDigits(body, i, 1);
    if (!plane || i >= body.size() || !isDash(body[i++])) continue;
    const auto row = readDigits(body, i, 2);
    if (!row || i >= body.size() || !isDash(body[i++])) continue;
    const auto cell = readDigits(body, i, 2);
    if (!cell) continue;
    --tries;
    std::u32string c = decodeJisX0213(*plane, *row, *cell);
    if (!c.empty()) return c;
  }
  return {};
}

// The character a gaiji annotation describes; empty when it names none.
std::u32string gaijiCharacter(View body) {
  if (const auto c = unicodeIn(body)) return std::u32string(1, *c);
  return jisCharacterIn(body);
}

// ---------------------------------------------------------------------------
// Lines: text, gaiji and annotations.

// For each "［" of the line, the index of the "］" that closes it (brackets
// nest, so an annotation may hold a gaiji), or npos.
std::vector<size_t> matchBrackets(View line) {
  std::vector<size_t> match(line.size(), npos);
  std::vector<size_t> open;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == U'［') {
      open.push_back(i);
    } else if (line[i] == U'］' && !open.empty()) {
      match[open.back()] = i;
      open.pop_back();
    }
  }
  return match;
}

// Walks a line: `onText` for each character of text, `onGaiji` and `onNote`
// with the body (between "［＃" and "］") and the whole annotation as written.
// An opening "［＃" whose "］" is not on the line is text.
template <typename OnText, typename OnGaiji, typename OnNote>
void lexLine(View line, OnText onText, OnGaiji onGaiji, OnNote onNote) {
  if (line.find(kOpenNote) == npos) {
    for (char32_t c : line) onText(neutral(c));
    return;
  }
  const std::vector<size_t> match = matchBrackets(line);
  const auto opensNote = [&](size_t at) {
    return at < line.size() && line.substr(at).starts_with(kOpenNote) && match[at] != npos;
  };
  for (size_t i = 0; i < line.size();) {
    const bool gaiji = line[i] == kGaijiSign && opensNote(i + 1);
    const size_t open = gaiji ? i + 1 : i;
    if (gaiji || opensNote(i)) {
      const size_t close = match[open];
      const View body = line.substr(open + kOpenNote.size(), close - open - kOpenNote.size());
      const View raw = line.substr(i, close + 1 - i);
      if (gaiji)
        onGaiji(body, raw);
      else
        onNote(body, raw);
      i = close + 1;
      continue;
    }
    onText(neutral(line[i++]));
  }
}

// A text from inside an annotation or from the header: gaiji set, other
// annotations dropped.
std::u32string cleanText(View text) {
  std::u32string out;
  lexLine(
      text, [&](char32_t c) { out += c; },
      [&](View body, View) {
        const std::u32string c = gaijiCharacter(body);
        out += c.empty() ? std::u32string(1, kMissing) : c;
      },
      [](View, View) {});
  return out;
}

// ---------------------------------------------------------------------------
// What an annotation asks for.

// An effect on a stretch of text: emphasis dots, a span, or a heading.
struct Effect {
  enum Type : uint8_t { kDots, kSpan, kHeading } type = kDots;
  char32_t mark = 0;                  // kDots: the emphasis mark
  SpanKind span = SpanKind::kUpright; // kSpan
  int level = 0;                      // kHeading: "#" marks of the heading line
  bool runIn = false;                 // kHeading: set inside the line (同行, 窓)
  bool operator==(const Effect&) const = default;
};

constexpr Effect dots(char32_t mark) { return {Effect::kDots, mark, SpanKind::kUpright, 0}; }
constexpr Effect span(SpanKind kind) { return {Effect::kSpan, 0, kind, 0}; }
constexpr Effect heading(int level) { return {Effect::kHeading, 0, SpanKind::kUpright, level}; }
constexpr Effect runInHeading(int level) { return {Effect::kHeading, 0, SpanKind::kUpright, level, true}; }

struct NamedEffect {
  View name;
  Effect effect;
};

// Written 「X」に…, or around the text as a range (…, …終わり). The dot kinds
// take the marks that the notation conversion knows as emphasis marks; ばつ
// has none there.
constexpr NamedEffect kDecorations[] = {
    {U"傍点", dots(U'﹅')},          {U"白ゴマ傍点", dots(U'﹆')},
    {U"丸傍点", dots(U'●')},        {U"白丸傍点", dots(U'○')},
    {U"黒三角傍点", dots(U'▲')},    {U"白三角傍点", dots(U'△')},
    {U"二重丸傍点", dots(U'◎')},    {U"蛇の目傍点", dots(U'◉')},
    {U"ばつ傍点", dots(U'×')},      {U"傍点（白丸）", dots(U'○')},
    {U"傍線", span(SpanKind::kSideLine)},
    {U"二重傍線", span(SpanKind::kDoubleSideLine)},
    {U"鎖線", span(SpanKind::kChainSideLine)},
    {U"破線", span(SpanKind::kDashedSideLine)},
    {U"波線", span(SpanKind::kWavySideLine)},
};

// Written 「X」は…, or around the text as a range. Headings: 大 a chapter,
// 中 a section, 小 an item, as "##", "###" and "####" lines are.
constexpr NamedEffect kFormats[] = {
    {U"縦中横", span(SpanKind::kUpright)},
    {U"上付き小文字", span(SpanKind::kSuperscript)},
    {U"下付き小文字", span(SpanKind::kSubscript)},
    {U"大見出し", heading(2)},     {U"中見出し", heading(3)},     {U"小見出し", heading(4)},
    {U"太字", span(SpanKind::kBold)},
    {U"斜体", span(SpanKind::kItalic)},
    {U"行右小書き", span(SpanKind::kRightNote)},
    {U"行左小書き", span(SpanKind::kLeftNote)},
    {U"割り注", span(SpanKind::kWarichu)},
    {U"罫囲み", span(SpanKind::kBoxed)},
    {U"横組み", span(SpanKind::kSideways)},
    {U"キャプション", span(SpanKind::kSmaller2)},
    {U"小さな文字", span(SpanKind::kSmaller1)},
    {U"大きな文字", span(SpanKind::kLarger1)},
    {U"同行大見出し", runInHeading(2)}, {U"同行中見出し", runInHeading(3)}, {U"同行小見出し", runInHeading(4)},
    {U"窓大見出し", runInHeading(2)},   {U"窓中見出し", runInHeading(3)},   {U"窓小見出し", runInHeading(4)},
};

template <size_t N>
std::optional<Effect> named(const NamedEffect (&table)[N], View name) {
  for (const NamedEffect& e : table)
    if (e.name == name) return e.effect;
  // N段階小さな文字 and N段階大きな文字: a size by steps (at most three).
  if (&table[0] == &kFormats[0]) {
    for (const auto& [suffix, first] : {std::pair(View(U"段階小さな文字"), SpanKind::kSmaller1),
                                        std::pair(View(U"段階大きな文字"), SpanKind::kLarger1)}) {
      if (const auto steps = countBetween(name, U"", suffix); steps && *steps > 0)
        return span(static_cast<SpanKind>(static_cast<int>(first) + std::min(*steps, 3) - 1));
    }
  }
  return std::nullopt;
}

// Whether an end of `end` closes a range opened as `start`: the same, or
// sizes the same way (小さな文字終わり ends N段階小さな文字).
bool closes(const Effect& end, const Effect& start) {
  if (end == start) return true;
  if (end.type != Effect::kSpan || start.type != Effect::kSpan) return false;
  const int a = sizeStep(end.span), b = sizeStep(start.span);
  return a != 0 && (a < 0) == (b < 0) && b != 0;
}

// 返り点 (レ, 一二三, 上中下, 甲乙丙丁, 天地人 and their pairs with レ).
bool isReturnMark(View body) {
  return !body.empty() && body.size() <= 3 &&
         body.find_first_not_of(U"一二三四五六七八九上中下甲乙丙丁天地人レ") == npos;
}

// 訓点送り仮名: the kana of a kanbun reading in parentheses, ［＃（ノ）］.
bool isKanbunKana(View body) {
  if (body.size() < 3 || body.size() > 10 || !body.starts_with(U'（') || !body.ends_with(U'）')) return false;
  for (char32_t c : body.substr(1, body.size() - 2))
    if (!((c >= U'ぁ' && c <= U'ゖ') || (c >= U'ァ' && c <= U'ヺ') || c == U'ー' || c == U'ヽ' || c == U'ヾ'))
      return false;
  return true;
}

enum class NoteType : uint8_t {
  kDrop,     // understood, and nothing to do (editorial notes, ［＃］)
  kUnknown,  // left out
  kBreak,
  kIndent,      // this line
  kIndentFrom,  // the lines from here
  kIndentEnd,
  kRaise,
  kRaiseFrom,
  kRaiseEnd,
  kLengthFrom,
  kLengthEnd,
  kInsert,      // small characters beside the character before it (返り点, 訓点送り仮名)
  kBoxFrom,     // ここから罫囲み: the lines from here, each paragraph in a rule
  kBoxEnd,
  kCentrePage,  // ページの左右中央: a page of its own, up to the next break
  kStyleFrom,   // ここから太字 and the like: the lines from here
  kStyleEnd,
  kTarget,      // 「X」に傍点 and the like: the nearest X before it
  kRangeStart,  // 傍点 … 傍点終わり
  kRangeEnd,
};

struct Note {
  NoteType type = NoteType::kUnknown;
  size_t at = 0;            // offset in the line's text where it stood
  int first = 0, rest = 0;  // counts: indent of the first and the wrapped lines, raise, length
  PageBreak pageBreak = PageBreak::kNone;
  Effect effect;
  std::u32string target;    // kTarget, gaiji set
  View raw;                 // as written
};

Note typed(NoteType type, int first = 0, int rest = 0) {
  Note n;
  n.type = type;
  n.first = first;
  n.rest = rest;
  return n;
}

// Notes of the editor about the source book, which change nothing here.
bool isEditorial(View body) {
  return body.ends_with(U"ママ") || body.find(U"底本では") != npos || body.ends_with(U"の注記") ||
         body.starts_with(U"ルビの");
}

Note classify(View body) {
  if (body.empty()) return typed(NoteType::kDrop);

  static constexpr std::pair<View, PageBreak> kBreaks[] = {
      {U"改ページ", PageBreak::kPage}, {U"改頁", PageBreak::kPage}, {U"改丁", PageBreak::kRecto},
      {U"改段", PageBreak::kColumn},   {U"改見開き", PageBreak::kSpread}};
  for (const auto& [name, kind] : kBreaks) {
    if (body != name) continue;
    Note n = typed(NoteType::kBreak);
    n.pageBreak = kind;
    return n;
  }

  if (auto n = countBetween(body, U"", U"字下げ")) return typed(NoteType::kIndent, *n, *n);
  if (auto n = countBetween(body, U"天から", U"字下げ")) return typed(NoteType::kIndent, *n, *n);
  if (auto n = countBetween(body, U"ここから", U"字下げ")) return typed(NoteType::kIndentFrom, *n, *n);
  if (auto n = countBetween(body, U"ここから改行天付き、折り返して", U"字下げ"))
    return typed(NoteType::kIndentFrom, 0, *n);
  static constexpr View kWrap = U"、折り返して";
  if (const size_t wrap = body.find(kWrap); wrap != npos) {
    const auto first = countBetween(body.substr(0, wrap), U"ここから", U"字下げ");
    const auto rest = countBetween(body.substr(wrap + kWrap.size()), U"", U"字下げ");
    if (first && rest) return typed(NoteType::kIndentFrom, *first, *rest);
  }
  if (body == U"ここで字下げ終わり") return typed(NoteType::kIndentEnd);

  if (body == U"地付き") return typed(NoteType::kRaise, 0);
  if (auto n = countBetween(body, U"地から", U"字上げ")) return typed(NoteType::kRaise, *n);
  if (body == U"ここから地付き") return typed(NoteType::kRaiseFrom, 0);
  if (auto n = countBetween(body, U"ここから地から", U"字上げ")) return typed(NoteType::kRaiseFrom, *n);
  if (body == U"ここで地付き終わり" || body == U"ここで字上げ終わり") return typed(NoteType::kRaiseEnd);

  if (auto n = countBetween(body, U"ここから", U"字詰め")) return typed(NoteType::kLengthFrom, *n);
  if (body == U"ここで字詰め終わり") return typed(NoteType::kLengthEnd);
  if (body == U"ここから罫囲み") return typed(NoteType::kBoxFrom);
  if (body == U"ここで罫囲み終わり") return typed(NoteType::kBoxEnd);
  if (body == U"ページの左右中央") return typed(NoteType::kCentrePage);

  static constexpr View kEnd = U"終わり";
  const bool isEnd = body.ends_with(kEnd);
  const View name = isEnd ? body.substr(0, body.size() - kEnd.size()) : body;
  if (auto e = named(kDecorations, name); e || (e = named(kFormats, name))) {
    Note n = typed(isEnd ? NoteType::kRangeEnd : NoteType::kRangeStart);
    n.effect = *e;
    return n;
  }

  // 「X」に傍点: X may hold a "」" of its own, so every "」" is tried.
  if (body.starts_with(U'「')) {
    for (size_t close = body.find(U'」', 1); close != npos; close = body.find(U'」', close + 1)) {
      const View rest = body.substr(close + 1);
      std::optional<Effect> e;
      if (rest.starts_with(U'に')) e = named(kDecorations, rest.substr(1));
      if (rest.starts_with(U'は')) e = named(kFormats, rest.substr(1));
      if (!e) continue;
      Note n = typed(NoteType::kTarget);
      n.effect = *e;
      n.target = cleanText(body.substr(1, close - 1));
      return n;
    }
  }

  if (isReturnMark(body) || isKanbunKana(body)) {
    Note n = typed(NoteType::kInsert);
    const bool kana = body.starts_with(U'（');
    n.effect = span(kana ? SpanKind::kKanbunKana : SpanKind::kReturnMark);
    n.target = kana ? body.substr(1, body.size() - 2) : body;
    return n;
  }
  // A picture (挿絵, 図): the file is not in the text; its caption, or a
  // short bracketed note of what it is, in small text. Never the file name.
  if (const size_t paren = body.find(U'（'); paren != npos && paren > 0 && body.ends_with(U"入る")) {
    const View what = body.substr(0, paren);
    static constexpr View kCaptioned = U"」のキャプション付きの";
    const size_t captioned = what.find(kCaptioned);
    Note n = typed(NoteType::kInsert);
    n.effect = span(SpanKind::kSmaller2);
    std::u32string text = what.starts_with(U'「') && captioned != npos ? cleanText(what.substr(1, captioned - 1))
                                                                       : U"〔" + cleanText(what) + U"〕";
    // What the note shows is text: ruby readings written in it are left out.
    for (size_t open = text.find(U'《'); open != npos; open = text.find(U'《', open)) {
      const size_t close = text.find(U'》', open);
      if (close == npos) break;
      text.erase(open, close + 1 - open);
    }
    n.target = std::move(text);
    return n;
  }
  // Blocks of a format: ここから太字 … ここで太字終わり, and the block headings.
  if (body.starts_with(U"ここから")) {
    if (auto e = named(kFormats, body.substr(4)); e && !e->runIn) {
      Note n = typed(NoteType::kStyleFrom);
      n.effect = *e;
      return n;
    }
  }
  if (body.starts_with(U"ここで") && isEnd) {
    if (auto e = named(kFormats, name.substr(3)); e && !e->runIn) {
      Note n = typed(NoteType::kStyleEnd);
      n.effect = *e;
      return n;
    }
  }
  // A line break inside a line or a 割り注 (the line filler decides), and
  // the mark of the body's end (read with the colophon).
  if (body == U"改行" || body == U"本文終わり") return typed(NoteType::kDrop);
  if (isEditorial(body)) return typed(NoteType::kDrop);
  return typed(NoteType::kUnknown);
}

struct ParsedLine {
  std::u32string text;  // annotations taken out, gaiji set
  std::vector<Note> notes;
  bool notesOnly = false;  // the line held annotations and nothing else
};

// A character that belongs to the run of kanji an implicit ruby base is:
// Han, the 〆 and ヶ that stand in kanji words, the sign of a missing
// character, and a gaiji that is not a sign.
bool extendsKanjiRun(char32_t c, bool gaiji) {
  if (isHan(c) || c == U'〆' || c == U'ヶ' || c == kMissing || c == U'□') return true;
  const bool sign = c < 0x80 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) ||
                    (c >= 0xFF00 && c <= 0xFF65) || (c >= kLiteralFirst && c <= 0xFDEF);
  return gaiji && !sign;
}

// Other runs a reading may follow: letters and digits of the alphabets
// (half or full width), katakana, hiragana. 0 for none of them.
int letterClass(char32_t c) {
  const bool alphabet = (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') ||
                        (c >= U'０' && c <= U'９') || (c >= U'Ａ' && c <= U'Ｚ') || (c >= U'ａ' && c <= U'ｚ') ||
                        (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x4FF);
  if (alphabet) return 1;
  if ((c >= U'ァ' && c <= U'ヺ') || c == U'ー') return 2;
  if ((c >= U'ぁ' && c <= U'ゖ') || c == U'ゝ' || c == U'ゞ') return 3;
  return 0;
}

// In the Aozora notation the implicit ruby base is the run of kanji before
// "《" (extendsKanjiRun), or else the run of one kind of letters
// (letterClass), and an annotation inside the run ends it where it stands. Where that differs from the run of Han characters that the book's
// notation takes, a "｜" before the base says so; a "｜" written before the
// run governs by itself.
void markRubyBases(ParsedLine& p, const std::vector<bool>& gaijiAt) {
  std::u32string& t = p.text;
  size_t noteIndex = p.notes.size();
  for (size_t open = t.rfind(U'《'); open != npos && open > 0; open = t.rfind(U'《', open - 1)) {
    if (t[open - 1] == U'《' || (open + 1 < t.size() && t[open + 1] == U'《')) continue;  // 《《emphasis》》
    const size_t close = t.find(U'》', open + 1);
    if (close == npos || close == open + 1) continue;
    // The notes that stand inside the run: those after its first character
    // and before the "《".
    while (noteIndex > 0 && p.notes[noteIndex - 1].at >= open) --noteIndex;
    size_t from = open, n = noteIndex;
    const auto inKanjiRun = [&](size_t k) { return extendsKanjiRun(t[k], k < gaijiAt.size() && gaijiAt[k]); };
    const int letters = inKanjiRun(open - 1) ? 0 : letterClass(t[open - 1]);
    const auto inRun = [&](size_t k) { return letters == 0 ? inKanjiRun(k) : letterClass(t[k]) == letters; };
    while (from > 0 && inRun(from - 1)) {
      while (n > 0 && p.notes[n - 1].at > from) --n;
      if (n > 0 && p.notes[n - 1].at == from && from < open) break;
      --from;
    }
    if (from == open) continue;
    size_t han = open;
    while (han > 0 && isHan(t[han - 1])) --han;
    if (han == from) continue;
    const size_t pipe = t.rfind(U'｜', open);
    if (pipe != npos && View(t).substr(pipe, open - pipe).find_first_of(U"《》") == npos) continue;
    t.insert(from, 1, U'｜');
    for (Note& note : p.notes)
      if (note.at > from) ++note.at;
  }
}

// `aozora`: the manuscript is in the Aozora notation, where braces and the
// ASCII bar are text.
ParsedLine parseLine(View line, int lineNo, bool aozora, std::vector<LeftOutNote>& leftOut) {
  ParsedLine p;
  p.text.reserve(line.size());  // a gaiji note is longer than its character
  std::vector<bool> gaijiAt;
  bool text = false;
  lexLine(
      line,
      [&](char32_t c) {
        p.text += aozora && c != U'《' && c != U'》' && c != U'｜' ? literal(c) : c;
        text = true;
      },
      [&](View body, View raw) {
        std::u32string c = gaijiCharacter(body);
        if (c.empty()) {
          c = kMissing;
          leftOut.push_back({std::u32string(raw), lineNo});
        }
        gaijiAt.resize(p.text.size() + c.size(), false);
        for (char32_t g : c) {
          gaijiAt[p.text.size()] = true;
          p.text += literal(g);
        }
        text = true;
      },
      [&](View body, View raw) {
        Note n = classify(body);
        n.at = p.text.size();
        n.raw = raw;
        if (aozora)
          for (char32_t& c : n.target) c = c != U'《' && c != U'》' && c != U'｜' ? literal(c) : c;
        p.notes.push_back(std::move(n));
      });
  p.notesOnly = !text && !p.notes.empty();
  if (aozora && p.text.find(U'《') != npos) markRubyBases(p, gaijiAt);
  return p;
}

// ---------------------------------------------------------------------------
// What a reader sees of a line: its characters and ruby groups, as the
// book's own notation reads them.

struct LineModel {
  NotationLine notation;  // of the line's text from `base` on
  size_t base = 0;        // what a heading line's marks take
  std::u32string visible; // the characters a reader sees (ruby bases, not readings)
  std::vector<size_t> firstOfGroup;  // by group (index in notation.inlines): its first visible character

  int32_t group(size_t k) const { return notation.groups[k]; }
  size_t size() const { return visible.size(); }

  // How many visible characters stand before `at` in the line's text.
  size_t before(size_t at) const {
    if (at <= base) return 0;
    const auto& o = notation.offsets;
    return static_cast<size_t>(std::lower_bound(o.begin(), o.end(), at - base) - o.begin());
  }
  // The visible character before which a mark standing at `at` goes: a mark
  // inside a ruby group, between its base characters or in its reading, goes
  // before the group, which it would otherwise cut.
  size_t placeAround(size_t at) const {
    const size_t v = before(at);
    if (v > 0 && group(v - 1) >= 0) {
      const int32_t g = group(v - 1);
      const bool inBase = v < size() && group(v) == g;
      if (inBase || at - base < notation.groupEnds[static_cast<size_t>(g)]) return firstOfGroup[static_cast<size_t>(g)];
    }
    return v;
  }
  // The visible characters [from, to) begin or end inside a group's base.
  bool cutsGroup(size_t from, size_t to) const {
    return (from > 0 && group(from) >= 0 && group(from - 1) == group(from)) ||
           (to < size() && group(to - 1) >= 0 && group(to) == group(to - 1));
  }
  bool holdsGroup(size_t from, size_t to) const {
    for (size_t k = from; k < to; ++k)
      if (group(k) >= 0) return true;
    return false;
  }
};

LineModel readLineModel(View text, size_t base, const Settings& settings) {
  LineModel m;
  m.base = base;
  m.notation = readNotation(text.substr(base), settings, true);
  m.visible.reserve(m.notation.offsets.size());
  m.firstOfGroup.assign(m.notation.inlines.size(), 0);
  for (size_t g = 0; g < m.notation.inlines.size(); ++g) {
    const Inline& in = m.notation.inlines[g];
    if (in.kind == Inline::Kind::kText) {
      m.visible += in.text;
      continue;
    }
    m.firstOfGroup[g] = m.visible.size();
    for (const Inline& base : in.children) m.visible += base.text;
  }
  return m;
}

// ---------------------------------------------------------------------------
// Effects on the visible characters of one line, and the line as inlines.

struct Span {
  SpanKind kind;
  size_t from, to;  // visible characters
};

// Bounds on the work one line can ask for; what lies beyond is left out.
constexpr size_t kTargetReach = 4096;  // visible characters looked back over for a target
constexpr size_t kMostSpans = 256;     // spans on one line
constexpr size_t kMostOpenRanges = 64; // ranges open at once on one line

struct LineEffects {
  std::vector<char32_t> dots;  // the emphasis mark of each visible character, or 0
  std::vector<Span> spans;
  int heading = 0;
  size_t footAt = npos;  // the visible character the foot goes before
  // Small characters set after the visible character before the place, in order.
  std::vector<std::pair<size_t, Inline>> inserts;
};

// Applies `e` to the visible characters [from, to); false when it cannot be:
// nothing to apply to, dots on a ruby base (a base takes one reading), a
// span that cuts a ruby group or crosses another span, a unit (upright or
// small characters) over a ruby group.
bool applyEffect(const Effect& e, size_t from, size_t to, const LineModel& m, LineEffects& fx) {
  if (from >= to) return false;
  switch (e.type) {
    case Effect::kHeading: {
      // A heading set inside the line is its own words; the paragraph goes
      // on after it. Alone on its line it is a heading line.
      const auto blank = [](View s) { return s.find_first_not_of(U" \u3000") == npos; };
      const View v = m.visible;
      if (e.runIn && !(blank(v.substr(0, from)) && blank(v.substr(to))))
        return applyEffect(span(SpanKind::kRunInHeading), from, to, m, fx);
      if (fx.heading == 0) fx.heading = e.level;
      return true;
    }
    case Effect::kDots:
      if (m.holdsGroup(from, to)) return false;
      if (fx.dots.empty()) fx.dots.assign(m.size(), 0);
      std::fill(fx.dots.begin() + static_cast<long>(from), fx.dots.begin() + static_cast<long>(to), e.mark);
      return true;
    case Effect::kSpan:
      if (m.cutsGroup(from, to) || (isUnitSpan(e.span) && m.holdsGroup(from, to))) return false;
      if (fx.spans.size() >= kMostSpans) return false;
      for (const Span& s : fx.spans) {
        if (s.kind == e.span && s.from == from && s.to == to) return true;
        const bool apart = to <= s.from || from >= s.to;
        const bool nested = (from <= s.from && s.to <= to) || (s.from <= from && to <= s.to);
        if (!apart && !nested) return false;
      }
      fx.spans.push_back({e.span, from, to});
      return true;
  }
  return false;
}

// Builds the inline tree of a line from its model and effects. Spans nest
// properly (applyEffect keeps them so): at each place, the spans that end
// there close (the inner first), the foot follows, and the spans that begin
// there open (the outer first: the longer, or of two on the same characters
// the one applied first).
class TreeBuilder {
 public:
  TreeBuilder(const LineModel& m, const LineEffects& fx) : m_(m), fx_(fx) {
    opening_.resize(fx.spans.size());
    for (size_t k = 0; k < fx.spans.size(); ++k) opening_[k] = k;
    std::sort(opening_.begin(), opening_.end(), [&](size_t a, size_t b) {
      const Span &x = fx.spans[a], &y = fx.spans[b];
      return std::tie(x.from, y.to, a) < std::tie(y.from, x.to, b);
    });
  }

  std::vector<Inline> build() {
    size_t v = 0;  // the next visible character
    for (const Inline& in : m_.notation.inlines) {
      if (in.kind == Inline::Kind::kText) {
        // Characters between the places where something happens go as one piece.
        const std::u32string_view text = in.text;
        size_t from = 0;
        for (size_t k = 0; k < text.size(); ++k, ++v) {
          const char32_t mark = fx_.dots.empty() ? 0 : fx_.dots[v];
          if (mark == 0 && !eventDue(v)) continue;
          appendText(text.substr(from, k - from));
          eventsAt(v);
          from = k;
          if (mark == 0) continue;
          target().push_back({Inline::Kind::kEmphasis, SpanKind::kUpright, std::u32string(1, mark),
                              {Inline::textOf(std::u32string(1, text[k]))}});
          from = k + 1;
        }
        appendText(text.substr(from));
        continue;
      }
      const size_t baseSize = in.children[0].text.size();
      eventsAt(v);
      target().push_back(in);
      v += baseSize;
    }
    eventsAt(v);
    return std::move(root_);
  }

 private:
  std::vector<Inline>& target() { return open_.empty() ? root_ : open_.back()->children; }

  bool eventDue(size_t v) const {
    return (!open_.empty() && closesAt_.back() == v) || fx_.footAt == v ||
           (nextInsert_ < fx_.inserts.size() && fx_.inserts[nextInsert_].first == v) ||
           (next_ < opening_.size() && fx_.spans[opening_[next_]].from == v);
  }

  void appendText(std::u32string_view text) {
    if (text.empty()) return;
    std::vector<Inline>& t = target();
    if (!t.empty() && t.back().kind == Inline::Kind::kText)
      t.back().text += text;
    else
      t.push_back(Inline::textOf(std::u32string(text)));
  }

  void eventsAt(size_t v) {
    while (!open_.empty() && closesAt_.back() == v) {
      open_.pop_back();
      closesAt_.pop_back();
    }
    while (nextInsert_ < fx_.inserts.size() && fx_.inserts[nextInsert_].first == v)
      target().push_back(fx_.inserts[nextInsert_++].second);
    if (fx_.footAt == v) target().push_back({Inline::Kind::kFoot, SpanKind::kUpright, {}, {}});
    while (next_ < opening_.size() && fx_.spans[opening_[next_]].from == v) {
      const Span& s = fx_.spans[opening_[next_++]];
      target().push_back({Inline::Kind::kSpan, s.kind, {}, {}});
      open_.push_back(&target().back());
      closesAt_.push_back(s.to);
    }
  }

  const LineModel& m_;
  const LineEffects& fx_;
  std::vector<size_t> opening_;  // spans by where they open, the outer first
  size_t next_ = 0;
  size_t nextInsert_ = 0;  // the next of fx_.inserts
  std::vector<Inline> root_;
  std::vector<Inline*> open_;     // the open spans, the innermost last
  std::vector<size_t> closesAt_;  // where each closes
};

// The paragraph of a heading line: its text begins after blanks (the last
// blank stays when there is nothing else).
void trimHeadingStart(std::vector<Inline>& inlines) {
  if (inlines.empty() || inlines[0].kind != Inline::Kind::kText) return;
  std::u32string& t = inlines[0].text;
  size_t k = 0;
  while (k < t.size() && isBlank(t[k])) ++k;
  if (k == t.size() && inlines.size() == 1 && k > 0) --k;
  t.erase(0, k);
  if (t.empty()) inlines.erase(inlines.begin());
}

// ---------------------------------------------------------------------------
// Lines into the book: blocks, breaks and effects.

enum BlockKind { kIndentBlock, kRaiseBlock, kLengthBlock, kBoxBlock, kBlockKinds };

// The block a note opens (+1) or ends (-1), or 0.
int blockStep(NoteType t, BlockKind* kind) {
  switch (t) {
    case NoteType::kIndentFrom: *kind = kIndentBlock; return 1;
    case NoteType::kIndentEnd: *kind = kIndentBlock; return -1;
    case NoteType::kRaiseFrom: *kind = kRaiseBlock; return 1;
    case NoteType::kRaiseEnd: *kind = kRaiseBlock; return -1;
    case NoteType::kLengthFrom: *kind = kLengthBlock; return 1;
    case NoteType::kLengthEnd: *kind = kLengthBlock; return -1;
    case NoteType::kBoxFrom: *kind = kBoxBlock; return 1;
    case NoteType::kBoxEnd: *kind = kBoxBlock; return -1;
    default: return 0;
  }
}

bool isHeadingNote(const Note& n) {
  return (n.type == NoteType::kTarget || n.type == NoteType::kRangeStart) && n.effect.type == Effect::kHeading;
}

// The open blocks: indent of the first and the wrapped lines, raise, line length, a rule round them.
struct Blocks {
  std::array<std::optional<std::pair<int, int>>, kBlockKinds> open;
};

class Assembler {
 public:
  Assembler(const std::vector<ParsedLine>& lines, int firstLineNo, const Settings& settings, bool headings,
            std::vector<LeftOutNote>& leftOut)
      : lines_(lines), firstLineNo_(firstLineNo), settings_(settings), headings_(headings), leftOut_(leftOut) {
    // For each line and kind of block, whether the first block note of that
    // kind from this line on ends a block (+1 end, -1 start, 0 none): a block
    // open at a heading goes on through it only if it is ended later.
    for (auto& v : nextStep_) v.assign(lines.size() + 1, 0);
    for (size_t i = lines.size(); i-- > 0;) {
      for (int k = 0; k < kBlockKinds; ++k) nextStep_[k][i] = nextStep_[k][i + 1];
      for (auto n = lines[i].notes.rbegin(); n != lines[i].notes.rend(); ++n) {
        BlockKind kind;
        if (const int step = blockStep(n->type, &kind)) nextStep_[kind][i] = step < 0 ? 1 : -1;
      }
    }
  }

  // The paragraphs; with `proxies`, for each a line that the heading
  // summary reads as the paragraph's line (its heading marks and text).
  // (`owned` keeps the lines made for headings of an annotation).
  std::vector<Paragraph> run(std::vector<View>* proxies = nullptr, std::deque<std::u32string>* owned = nullptr) {
    std::vector<Paragraph> out;
    out.reserve(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i) {
      const size_t before = out.size();
      line(i, out);
      if (!proxies || out.size() == before) continue;
      std::u32string text = lines_[i].text;
      restoreLiterals(text);
      if (headingLevel_ == 0 && text == lines_[i].text) {
        proxies->push_back(lines_[i].text);
        continue;
      }
      owned->push_back(headingLevel_ == 0 ? text
                                          : std::u32string(static_cast<size_t>(headingLevel_), U'#') + U" " + text);
      proxies->push_back(owned->back());
    }
    return out;
  }

 private:
  void leaveOut(const Note& n, size_t i) {
    leftOut_.push_back({std::u32string(n.raw), firstLineNo_ + static_cast<int>(i)});
  }

  // A line without effects: a heading line in publishing mode, else body text.
  Paragraph plainParagraph(View text) const {
    if (headings_) return paragraphOf(text, settings_);
    Paragraph p;
    p.inlines = readNotation(text, settings_).inlines;
    return p;
  }

  void line(size_t i, std::vector<Paragraph>& out) {
    const ParsedLine& p = lines_[i];
    const int lineNo = firstLineNo_ + static_cast<int>(i);
    headingLevel_ = 0;
    for (OpenStyle& style : styles_) style.from = 0;
    if (p.notes.empty() && styles_.empty()) {
      Paragraph para = plainParagraph(p.text);
      para.layout = layoutOf(blocks_, {}, {});
      para.layout.breakBefore = std::exchange(pending_, PageBreak::kNone);
      para.layout.centredPage = std::exchange(centrePending_, false);
      para.sourceLine = lineNo;
      restoreLiterals(para.inlines);
      out.push_back(std::move(para));
      return;
    }

    // A block never ended ends at the next heading.
    if (std::any_of(p.notes.begin(), p.notes.end(), isHeadingNote)) {
      for (int k = 0; k < kBlockKinds; ++k)
        if (blocks_.open[k] && nextStep_[k][i] != 1) blocks_.open[k].reset();
    }

    Blocks current = blocks_;  // as they hold for this line
    PageBreak breakHere = PageBreak::kNone, breakAfter = PageBreak::kNone;
    std::optional<std::pair<int, int>> indent;
    std::optional<int> raise;
    std::optional<LineModel> model;
    LineEffects fx;
    std::vector<const Note*> ranges;
    // A heading line's marks stand before its text, unless an annotation
    // makes the line a heading.
    size_t base = 0;
    int level = 0;
    if (headings_ && std::none_of(p.notes.begin(), p.notes.end(), isHeadingNote)) {
      View text;
      level = parseHeading(p.text, &text);
      if (level > 0) base = static_cast<size_t>(text.data() - p.text.data());
    }
    const auto lineModel = [&]() -> const LineModel& {
      if (!model) model = readLineModel(p.text, base, settings_);
      return *model;
    };

    for (const Note& n : p.notes) {
      const bool atStart = n.at == 0;
      BlockKind kind;
      if (const int step = blockStep(n.type, &kind)) {
        // Before any text a block note holds for this line, after it from the next.
        if (step > 0) {
          blocks_.open[kind] = std::pair(n.first, n.rest);
        } else if (!blocks_.open[kind]) {
          leaveOut(n, i);
          continue;
        } else {
          blocks_.open[kind].reset();
        }
        if (atStart) current.open[kind] = blocks_.open[kind];
        continue;
      }
      switch (n.type) {
        case NoteType::kDrop:
          break;
        case NoteType::kUnknown:
          leaveOut(n, i);
          break;
        case NoteType::kBreak:
          (atStart ? breakHere : breakAfter) = n.pageBreak;
          break;
        case NoteType::kCentrePage:
          centrePending_ = true;
          break;
        case NoteType::kIndent:
          if (atStart)
            indent = std::pair(n.first, n.rest);
          else
            leaveOut(n, i);
          break;
        case NoteType::kRaise:
          // Within the line, what follows goes to the foot; at its end, nothing does.
          if (n.at == p.text.size() && !atStart) {
            leaveOut(n, i);
            break;
          }
          raise = n.first;
          fx.footAt = atStart ? npos : lineModel().placeAround(n.at);
          break;
        case NoteType::kTarget: {
          const LineModel& m = lineModel();
          const size_t end = m.before(n.at), from = end > kTargetReach ? end - kTargetReach : 0;
          const View seen = View(m.visible).substr(from, end - from);
          const size_t found = n.target.empty() ? npos : seen.rfind(n.target);
          const size_t at = found == npos ? npos : from + found;
          if (at == npos || !applyEffect(n.effect, at, at + n.target.size(), m, fx)) leaveOut(n, i);
          break;
        }
        case NoteType::kInsert:
          // Alone on its line a return mark has no character to stand
          // beside; a picture's note is the line.
          if (p.notesOnly && n.effect.span != SpanKind::kSmaller2) {
            leaveOut(n, i);
            break;
          }
          fx.inserts.push_back({lineModel().placeAround(n.at),
                                {Inline::Kind::kSpan, n.effect.span, {}, {Inline::textOf(n.target)}}});
          break;
        case NoteType::kStyleFrom:
          if (styles_.size() < kMostOpenRanges)
            styles_.push_back({&n, lineModel().before(n.at)});
          else
            leaveOut(n, i);
          break;
        case NoteType::kStyleEnd: {
          const auto open = std::find_if(styles_.rbegin(), styles_.rend(),
                                         [&](const OpenStyle& s) { return closes(n.effect, s.note->effect); });
          if (open == styles_.rend()) {
            leaveOut(n, i);
            break;
          }
          const OpenStyle style = *open;
          styles_.erase(std::next(open).base());
          const LineModel& m = lineModel();
          if (m.before(n.at) > style.from && !applyEffect(style.note->effect, style.from, m.before(n.at), m, fx))
            leaveOut(*style.note, i);
          break;
        }
        case NoteType::kRangeStart:
          if (ranges.size() < kMostOpenRanges)
            ranges.push_back(&n);
          else
            leaveOut(n, i);
          break;
        case NoteType::kRangeEnd: {
          const auto open = std::find_if(ranges.rbegin(), ranges.rend(),
                                         [&](const Note* r) { return closes(n.effect, r->effect); });
          if (open == ranges.rend()) {
            leaveOut(n, i);
            break;
          }
          const Note& start = **open;
          ranges.erase(std::next(open).base());
          const LineModel& m = lineModel();
          if (!applyEffect(n.effect, m.before(start.at), m.before(n.at), m, fx)) {
            leaveOut(start, i);
            leaveOut(n, i);
          }
          break;
        }
        default:
          break;
      }
    }
    for (const Note* r : ranges) leaveOut(*r, i);  // never ended on its line
    // Blocks of a format hold for the rest of the line.
    if (!p.notesOnly) {
      for (const OpenStyle& style : styles_) {
        const LineModel& m = lineModel();
        if (m.size() > style.from && !applyEffect(style.note->effect, style.from, m.size(), m, fx))
          leaveOut(*style.note, i);
      }
    }
    std::stable_sort(fx.inserts.begin(), fx.inserts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    if (p.notesOnly && fx.inserts.empty()) {
      // A line of annotations alone is no paragraph; a break it asks for
      // waits for the next line.
      if (breakHere != PageBreak::kNone) pending_ = breakHere;
      if (breakAfter != PageBreak::kNone) pending_ = breakAfter;
      return;
    }
    const bool changed =
        fx.heading > 0 || !fx.dots.empty() || !fx.spans.empty() || fx.footAt != npos || !fx.inserts.empty();
    Paragraph para;
    if (!changed) {
      para = plainParagraph(p.text);
    } else {
      para.inlines = TreeBuilder(lineModel(), fx).build();
      para.level = level;
      if (fx.heading > 0 && headings_) {
        para.level = headingLevel_ = fx.heading;
        para.lineBlock = runOnLineBlock(fx.heading);
        trimHeadingStart(para.inlines);
      }
    }
    para.layout = layoutOf(current, indent, raise);
    para.layout.breakBefore = breakHere != PageBreak::kNone ? breakHere : pending_;
    para.layout.centredPage = std::exchange(centrePending_, false);
    para.sourceLine = lineNo;
    pending_ = breakAfter;
    restoreLiterals(para.inlines);
    out.push_back(std::move(para));
  }

  static LineLayout layoutOf(const Blocks& b, std::optional<std::pair<int, int>> indent, std::optional<int> raise) {
    LineLayout l;
    if (!indent) indent = b.open[kIndentBlock];
    if (indent) {
      l.indent = indent->first;
      l.wrapIndent = indent->second;
    }
    if (!raise && b.open[kRaiseBlock]) raise = b.open[kRaiseBlock]->first;
    l.raise = raise.value_or(-1);
    if (b.open[kLengthBlock]) l.lineLength = b.open[kLengthBlock]->first;
    l.boxed = b.open[kBoxBlock].has_value();
    return l;
  }

  const std::vector<ParsedLine>& lines_;
  const int firstLineNo_;
  const Settings& settings_;
  const bool headings_;  // heading lines and annotations make headings (publishing mode, the body)
  std::vector<LeftOutNote>& leftOut_;
  int headingLevel_ = 0;  // of the line just read, when an annotation made it a heading
  std::array<std::vector<signed char>, kBlockKinds> nextStep_;
  Blocks blocks_;
  // Blocks of a format (ここから太字 …) open, in the order they opened, and
  // the visible character of the line they begin on.
  struct OpenStyle {
    const Note* note;
    size_t from;
  };
  std::vector<OpenStyle> styles_;
  PageBreak pending_ = PageBreak::kNone;
  bool centrePending_ = false;  // ページの左右中央: the next paragraph begins a centred page
};

std::vector<ParsedLine> parseLines(const std::vector<View>& lines, size_t from, size_t to, bool aozora,
                                   std::vector<LeftOutNote>& leftOut) {
  std::vector<ParsedLine> parsed;
  parsed.reserve(to - from);
  for (size_t i = from; i < to; ++i) parsed.push_back(parseLine(lines[i], static_cast<int>(i) + 1, aozora, leftOut));
  return parsed;
}

// ---------------------------------------------------------------------------
// Header and colophon.

bool isRule(View line) {
  return line.size() >= 10 && line.find_first_not_of(U'-') == npos;
}

bool isBlankLine(View line) { return line.find_first_not_of(U" \u3000\t") == npos; }

constexpr size_t kHeaderMostLines = 12;  // title to translator, with blank lines
constexpr size_t kHeaderMostFields = 6;
// Aozora Bunko's explanations of the signs run to about twenty lines.
constexpr size_t kExplanationMostLines = 40;

// Names the header's lines: title, subtitles, author and a translator (or
// editor), whose line ends in what they did.
void readHeaderFields(const std::vector<View>& fields, AozoraBook& book) {
  std::vector<std::u32string> f;
  for (View field : fields) f.push_back(cleanText(field));
  book.title = f.front();
  if (f.size() == 1) return;
  static constexpr View kRoles[] = {U"訳", U"編", U"編集", U"校訂", U"監修", U"校注", U"訳注"};
  size_t last = f.size() - 1;
  if (f.size() >= 3 && std::any_of(std::begin(kRoles), std::end(kRoles),
                                   [&](View role) { return View(f[last]).ends_with(role); })) {
    book.translator = f[last];
    --last;
  }
  book.author = f[last];
  for (size_t k = 1; k < last; ++k) {
    if (!book.subtitle.empty()) book.subtitle += U'\u3000';
    book.subtitle += f[k];
  }
}

bool isColophonStart(View line) { return line.starts_with(U"底本："); }

// A header without the explanation of the signs, in a text that ends in a
// colophon as the library's texts do: the title, subtitles and author on
// the first lines, a blank line (and maybe a rule) after them. Returns the
// line the body begins on, or 0.
size_t readShortHeader(const std::vector<View>& lines, AozoraBook& book) {
  std::vector<View> fields;
  size_t k = 0;
  while (k < lines.size() && !isBlankLine(lines[k]) && !isRule(lines[k])) {
    // Header fields are short and set flush: a paragraph is text.
    const View line = lines[k];
    if (line.size() > 60 || line.starts_with(U'　') || line.find(kOpenNote) != npos)
      return 0;
    fields.push_back(line);
    ++k;
  }
  if (fields.size() < 2 || fields.size() > kHeaderMostFields || k >= lines.size()) return 0;
  const auto colophon = std::find_if(lines.begin() + static_cast<long>(k), lines.end(), isColophonStart);
  if (colophon == lines.end()) return 0;
  size_t body = k;
  while (body < lines.size() && isBlankLine(lines[body])) ++body;
  if (isRule(lines[body])) {
    // A rule closes the header only when it is the text's one rule: rules
    // that come in pairs may be the writer's own, round text of the work.
    if (std::any_of(lines.begin() + static_cast<long>(body) + 1, colophon, isRule)) return 0;
    k = body + 1;
  }
  book.hasHeader = true;
  readHeaderFields(fields, book);
  return k;
}

// The line after the header's second rule, or 0 without a header.
size_t readHeader(const std::vector<View>& lines, AozoraBook& book) {
  std::vector<View> fields;
  size_t rule = 0;
  while (rule < lines.size() && rule < kHeaderMostLines && !isRule(lines[rule])) {
    if (!isBlankLine(lines[rule])) fields.push_back(lines[rule]);
    ++rule;
  }
  if (rule >= lines.size() || !isRule(lines[rule]) || fields.empty() || fields.size() > kHeaderMostFields)
    return readShortHeader(lines, book);
  // The explanation of the signs opens the block; without it the rules may
  // be the writer's own, and the text between them part of the work.
  size_t k = rule + 1;
  while (k < lines.size() && isBlankLine(lines[k])) ++k;
  if (k >= lines.size() || !lines[k].starts_with(U"【テキスト中に現れる記号について】")) return readShortHeader(lines, book);
  // The explanation is a few lines; a rule far below it is a scene divider
  // of the text, and taking it for the close would drop the text between.
  // Such a block is no header: its lines are set as text, with a note.
  const size_t explanation = k;
  while (k < lines.size() && k - explanation <= kExplanationMostLines && !isRule(lines[k])) ++k;
  if (k >= lines.size() || !isRule(lines[k])) {
    book.leftOut.push_back({U"【テキスト中に現れる記号について】（閉じる罫線がないため本文として組みました）",
                            static_cast<int>(explanation) + 1});
    return 0;
  }
  book.hasHeader = true;
  readHeaderFields(fields, book);
  return k + 1;
}

}  // namespace

AozoraBook readAozora(std::u32string_view manuscript, const Settings& settings) {
  AozoraBook book;
  const std::vector<View> lines = splitLines(manuscript);
  const size_t bodyFrom = readHeader(lines, book);
  size_t bodyTo = lines.size();
  if (book.hasHeader) {
    for (size_t i = bodyFrom; i < lines.size(); ++i) {
      if (isColophonStart(lines[i]) || lines[i] == U"［＃本文終わり］") {
        bodyTo = i;
        break;
      }
    }
  }
  Document& d = book.document;
  const bool aozora = book.hasHeader || manuscript.find(kOpenNote) != npos;
  const bool publish = settings.publishmode != 0;
  // The header's title and author reach the title page as a title line
  // would: a first line of its own, which publishing mode does not set.
  const std::u32string title = titleLine(book);
  {
    // What the heading summary reads: the lines as they are set.
    std::vector<View> proxies;
    std::deque<std::u32string> owned;
    if (!title.empty()) {
      proxies.push_back(title);
      d.body.push_back(paragraphOf(title, settings));
    }
    const std::vector<ParsedLine> body = parseLines(lines, bodyFrom, bodyTo, aozora, book.leftOut);
    std::vector<Paragraph> paragraphs =
        Assembler(body, static_cast<int>(bodyFrom) + 1, settings, publish, book.leftOut).run(&proxies, &owned);
    std::move(paragraphs.begin(), paragraphs.end(), std::back_inserter(d.body));
    summarizeLines(proxies, settings, d);
  }
  {
    const std::vector<ParsedLine> colophon = parseLines(lines, bodyTo, lines.size(), aozora, book.leftOut);
    d.colophon = Assembler(colophon, static_cast<int>(bodyTo) + 1, settings, false, book.leftOut).run();
  }
  std::stable_sort(book.leftOut.begin(), book.leftOut.end(),
                   [](const LeftOutNote& a, const LeftOutNote& b) { return a.line < b.line; });
  return book;
}

std::u32string titleLine(const AozoraBook& book) {
  if (book.title.empty()) return {};
  std::u32string line = U"# " + book.title;
  if (!book.subtitle.empty()) line += U" " + book.subtitle;
  if (!book.author.empty()) {
    line += U" [" + book.author;
    if (!book.translator.empty()) line += U"\u3000" + book.translator;
    line += U"]";
  }
  return line;
}

std::string leftOutReport(const std::vector<LeftOutNote>& leftOut, size_t most) {
  if (leftOut.empty()) return {};
  // The report goes to a terminal: a control character of the manuscript
  // (an escape sequence could retitle or clear it) is shown as U+FFFD.
  const auto printable = [](std::u32string text) {
    for (char32_t& c : text)
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U'\uFFFD';
    return toUtf8(text);
  };
  std::string out = "[Info] 処理しなかった注記: " + std::to_string(leftOut.size()) + "件\n";
  for (size_t i = 0; i < leftOut.size() && i < most; ++i)
    out += "  " + std::to_string(leftOut[i].line) + "行目: " + printable(leftOut[i].annotation) + "\n";
  if (leftOut.size() > most) out += "  ほか" + std::to_string(leftOut.size() - most) + "件\n";
  return out;
}

}  // namespace typesetter
