#include "tests/typesetter/book_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "typesetter/charclass.h"
#include "typesetter/displaytext.h"
#include "typesetter/notation.h"
#include "typesetter/heading.h"
#include "typesetter/linebreak.h"
#include "typesetter/lines.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {

namespace {

bool startsWith(std::string_view s, size_t at, std::string_view what) {
  return s.compare(at, what.size(), what) == 0;
}

int parseInt(std::string_view s, size_t at, size_t* end) {
  size_t i = at;
  if (i < s.size() && s[i] == '-') ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  *end = i;
  return std::atoi(std::string(s.substr(at, i - at)).c_str());
}

std::string attribute(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const size_t from = at + key.size();
  return std::string(tag.substr(from, tag.find('"', from) - from));
}

double parseEm(std::string_view style, std::string_view name) {
  const size_t at = style.find(std::string(name) + ": ");
  if (at == std::string_view::npos) return 0;
  return std::atof(std::string(style.substr(at + name.size() + 2)).c_str());
}

// Reads one paragraph's content into lines of tokens.
// `continued` says that a ruby group cut by a line end goes on in the next
// group (which may begin the next fragment).
void readLines(Paragraph& p, std::vector<std::string>& errors, int& rubies, bool& continued) {
  const std::string_view s = p.content;
  p.lines.emplace_back();
  enum { kBody, kBase, kRt } where = kBody;
  bool inSpan = false, latinSpan = false, inBox = false, sideLine = false;
  int styleRun = 0;
  // In a span around one squeezed mark: its kind.
  char wrapper = 0;
  char unit = 0;  // in a unit of the reader's spans: 't' 縦中横, 's' small characters
  size_t spanLetters = 0;
  Token* token = nullptr;  // the group or span being read
  auto newToken = [&](Token::Kind kind) {
    Token fresh;
    fresh.kind = kind;
    fresh.styleRun = styleRun;
    fresh.sideLined = sideLine;
    p.lines.back().tokens.push_back(std::move(fresh));
    token = &p.lines.back().tokens.back();
  };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      if (startsWith(s, i, "<br>")) {
        i += 4;
        if (i < s.size() && s[i] == '\n') ++i;
        if (inBox) errors.push_back("line break inside a line box: " + p.content);
        if (!p.lines.back().boxed) p.lines.back().inBox = p.lines.back().tokens.size();
        p.lines.emplace_back();
        token = nullptr;
        if (where == kBase) {  // a base longer than a line
          newToken(Token::kGroup);
          token->cut = true;
        }
        if (inSpan) errors.push_back("line break inside a span: " + p.content);
        continue;
      }
      if (startsWith(s, i, "<ruby")) {
        const size_t close = s.find('>', i);
        const std::string_view tag = s.substr(i, close - i + 1);
        i = close + 1;
        if (where != kBody) errors.push_back("nested ruby: " + p.content);
        where = kBase;
        newToken(Token::kGroup);
        token->cut = continued;
        continued = false;
        if (tag != "<ruby>") {
          std::string cls = attribute(tag, "class");
          const std::string style = attribute(tag, "style");
          if (cls.ends_with("ob") || cls.ends_with("oa")) {
            token->overhang = cls.back();
            cls.resize(cls.size() >= 3 ? cls.size() - 3 : 0);
          }
          if (cls == "spread")
            token->spreadWidth = parseEm(style, "inline-size");
          else if (!cls.empty() || !style.empty())
            errors.push_back("unknown ruby tag: " + std::string(tag));
        }
        continue;
      }
      if (startsWith(s, i, "<rt>") || startsWith(s, i, "<rt class=\"sz")) {
        // A reading in the size of its base.
        i = s.find('>', i) + 1;
        if (where != kBase) errors.push_back("rt outside a ruby base: " + p.content);
        where = kRt;
        continue;
      }
      if (startsWith(s, i, "</rt></ruby>")) {
        i += 12;
        ++rubies;
        if (token) token->closesGroup = true;
        where = kBody;
        token = nullptr;
        continue;
      }
      if (startsWith(s, i, "</ruby>")) {  // a group cut by a line end
        i += 7;
        if (token) token->cut = true;
        continued = true;
        where = kBody;
        token = nullptr;
        continue;
      }
      if (startsWith(s, i, "<span class=\"ln\"")) {
        const size_t close = s.find('>', i);
        const std::string_view tag = s.substr(i, close - i + 1);
        i = close + 1;
        if (inBox || inSpan || where != kBody || !p.lines.back().tokens.empty())
          errors.push_back("line box not at a line's start: " + p.content);
        inBox = true;
        p.lines.back().boxed = true;
        p.lines.back().boxLength = parseEm(attribute(tag, "style"), "inline-size");
        continue;
      }
      if (startsWith(s, i, "<span class=\"blank\" style=\"height: ")) {
        constexpr std::string_view kEnd = "em\"></span>";
        const size_t end = s.find(kEnd, i);
        if (end == std::string_view::npos) {
          errors.push_back("blank room not closed: " + p.content);
          break;
        }
        if (inBox) errors.push_back("blank room inside a line box: " + p.content);
        const size_t from = s.find("height: ", i) + 8;
        p.lines.back().blank += std::strtod(std::string(s.substr(from, end - from)).c_str(), nullptr);
        i = end + kEnd.size();
        continue;
      }
      if (startsWith(s, i, "<span class=\"sq")) {
        if (wrapper) errors.push_back("nested squeeze: " + p.content);
        wrapper = s[i + 15];
        if (wrapper != 's' && wrapper != 'e' && wrapper != 'd' && wrapper != 'm')
          errors.push_back("unknown squeeze: " + p.content.substr(i, 30));
        i = s.find('>', i) + 1;
        continue;
      }
      const auto styleSpan = [&] {
        for (const char* cls : {"runin", "sz-1", "sz-2", "sz-3", "sz1", "sz2", "sz3", "bold", "italic", "yoko"})
          if (startsWith(s, i, "<span class=\"" + std::string(cls) + "\">")) return true;
        return false;
      };
      if (startsWith(s, i, "<span class=\"side") || styleSpan()) {
        // A side line goes with every character it is drawn beside, and so
        // does the style of a heading set inside the line.
        i = s.find('>', i) + 1;
        sideLine = true;
        ++styleRun;
        continue;
      }
      // 縦中横 and small characters are one unit each; two of ! and ? set
      // upright by the line filler read the same (in a ruby base they are
      // part of the group).
      const auto unitSpan = [&]() -> char {
        if (startsWith(s, i, "<span class=\"tcy\">")) return 't';
        if (startsWith(s, i, "<span class=\"small")) return 's';
        if (startsWith(s, i, "<span class=\"warichu\"")) return 'w';
        if (startsWith(s, i, "<span class=\"boxed\">")) return 'b';
        for (const char* cls : {"kaeri", "okuri", "rnote", "lnote"})
          if (startsWith(s, i, "<span class=\"" + std::string(cls) + "\">")) return 'z';
        return 0;
      };
      if (where == kBody && unitSpan()) {
        unit = unitSpan();
        i = s.find('>', i) + 1;
        inSpan = true;
        latinSpan = false;
        newToken(Token::kSpan);
        token->unitWidth = 0;
        token->upright = unit == 't';
        continue;
      }
      if (startsWith(s, i, "<span class=\"")) {
        const size_t close = s.find('>', i);
        const std::string cls = attribute(s.substr(i, close - i + 1), "class");
        i = close + 1;
        if (cls != "latin" && cls != "latin tcy" && cls != "nobreak" && cls != "tcy")
          errors.push_back("unknown span class: " + cls);
        latinSpan = cls.starts_with("latin");
        inSpan = true;
        spanLetters = 0;
        if (where == kBody) newToken(Token::kSpan);
        if (token) token->upright = token->upright || cls.ends_with("tcy");
        continue;
      }
      if (startsWith(s, i, "</span>") && sideLine) {
        i += 7;
        sideLine = false;
        ++styleRun;
        continue;
      }
      if (startsWith(s, i, "</span>") && wrapper) {
        i += 7;
        wrapper = 0;
        continue;
      }
      if (startsWith(s, i, "</span>") && unit && token) {
        i += 7;
        double w = 0;
        for (char32_t c : token->text) w += charWidth(c) / 2;
        // 割り注 in two lines of half-size text, the notes beside the line in
        // no room, 罫囲み at full size.
        token->unitWidth = unit == 't' ? 1 : unit == 'w' ? std::ceil(w) / 2 : unit == 'z' ? 0 : unit == 'b' ? 2 * w : w;
        unit = 0;
        inSpan = false;
        token = nullptr;
        continue;
      }
      if (startsWith(s, i, "</span>")) {
        i += 7;
        if (inSpan) {
          if (latinSpan && token) token->latinSpans.push_back(spanLetters);
          inSpan = false;
          if (where == kBody) token = nullptr;
        } else if (inBox) {
          inBox = false;
          p.lines.back().inBox = p.lines.back().tokens.size();
        } else {
          errors.push_back("stray </span>: " + p.content);
        }
        continue;
      }
      errors.push_back("unknown tag in: " + p.content.substr(i, 40));
      ++i;
      continue;
    }
    char32_t c;
    if (startsWith(s, i, "&lt;")) {
      c = U'<';
      i += 4;
    } else if (startsWith(s, i, "&gt;")) {
      c = U'>';
      i += 4;
    } else if (startsWith(s, i, "&amp;")) {
      c = U'&';
      i += 5;
    } else {
      size_t n = 1;
      const unsigned char b = static_cast<unsigned char>(s[i]);
      if (b >= 0xF0) n = 4; else if (b >= 0xE0) n = 3; else if (b >= 0xC0) n = 2;
      const std::u32string one = decodeUtf8(s.substr(i, n));
      c = one.empty() ? U'\uFFFD' : one[0];
      i += n;
    }
    if (where == kRt) {
      if (token) token->reading += c;
      continue;
    }
    if (extendsCluster(c) && !token) {
      // It stays with the character before it, on the same line.
      std::vector<Token>& tokens = p.lines.back().tokens;
      if (tokens.empty()) {
        if (p.lines.size() > 1) errors.push_back("a line begins with a combining mark: " + p.content);
        newToken(Token::kChar);
        token->text += c;
        token = nullptr;
      } else {
        tokens.back().text += c;
      }
      continue;
    }
    // What a squeezed mark leaves out of its token's width.
    const auto squeezeInto = [&](Token& t) {
      if (wrapper == 0) return;
      t.squeezed += wrapper == 'd' ? 1 : 0.5;
      t.squeeze = wrapper;
    };
    if (where == kBody && !inSpan) {
      newToken(Token::kChar);
      token->text += c;
      squeezeInto(*token);
      token = nullptr;
      continue;
    }
    if (!token) newToken(where == kBase ? Token::kGroup : Token::kSpan);
    token->text += c;
    squeezeInto(*token);
    if (inSpan && latinSpan && !extendsCluster(c)) ++spanLetters;
  }
  if (inBox) errors.push_back("line box not closed: " + p.content);
  if (!p.lines.back().boxed) p.lines.back().inBox = p.lines.back().tokens.size();
}

void readParagraphs(std::string_view body, Page& page, Column& column, std::string_view endofpara,
                    std::vector<std::string>& errors, int& rubies, bool& continued) {
  size_t at = 0;
  while ((at = body.find("<p", at)) != std::string_view::npos) {
    const size_t tagEnd = body.find('>', at);
    const std::string_view tag = body.substr(at, tagEnd - at + 1);
    Paragraph p;
    std::string classes = attribute(tag, "class");
    // The rule round a paragraph of a ruled block changes nothing of its lines.
    for (std::string_view boxed : {" boxed", "boxed"})
      if (classes.ends_with(boxed)) classes.resize(classes.size() - boxed.size());
    p.cls = classes.substr(0, classes.find(' '));
    if (const size_t lines = classes.find(" lines"); lines != std::string::npos) p.block = classes.substr(lines + 1);
    p.dscr = attribute(tag, "data-dscr");
    p.page = page.id;
    p.column = column.number;
    size_t k = 0;
    p.from = parseInt(p.dscr, 0, &k);
    p.to = p.from;
    if (startsWith(p.dscr, k, "〜")) p.to = parseInt(p.dscr, k + 3, &k);
    const size_t slash = p.dscr.find(" / ");
    if (slash != std::string::npos) p.chars = parseInt(p.dscr, slash + 3, &k);
    const size_t close = body.find("</p>\n", tagEnd);
    std::string content(body.substr(tagEnd + 1, close - tagEnd - 1));
    if (content.size() >= endofpara.size() &&
        content.compare(content.size() - endofpara.size(), endofpara.size(), endofpara) == 0)
      content.resize(content.size() - endofpara.size());
    else
      errors.push_back("paragraph without endofpara: " + content);
    // Empty lines in a row are one paragraph: the end of paragraph once a line.
    int moreEmptyLines = 0;
    std::string_view rest = content;
    while (!endofpara.empty() && rest.ends_with(endofpara)) {
      rest.remove_suffix(endofpara.size());
      ++moreEmptyLines;
    }
    if (!rest.empty()) moreEmptyLines = 0;
    if (moreEmptyLines > 0) content.clear();
    p.content = content;
    readLines(p, errors, rubies, continued);
    p.emptyLines = moreEmptyLines > 0;
    for (int n = 0; n < moreEmptyLines; ++n) p.lines.emplace_back();
    column.paragraphs.push_back(std::move(p));
    at = close + 5;
  }
}

}  // namespace

std::u32string Line::text() const {
  std::u32string out;
  for (const Token& t : tokens) out += t.text;
  return out;
}

namespace {

double baseWidth(const Token& t) {
  double w = 0;
  for (char32_t c : t.text)
    if (!extendsCluster(c)) w += charWidth(c);
  return w;
}

double tokenWidth(const Token& t) {
  if (t.unitWidth >= 0) return t.unitWidth;
  if (t.kind == Token::kGroup && t.spreadWidth > 0) return t.spreadWidth;
  // One or two digits upright take one em.
  if (t.kind == Token::kSpan && t.upright) return 1;
  return baseWidth(t) - t.squeezed;
}

}  // namespace

double readingWidth(std::u32string_view reading) {
  double w = 0;
  for (char32_t c : reading)
    if (!extendsCluster(c)) w += charWidth(c) / 2;
  return std::ceil(w * 2) / 2;
}

double Line::width() const {
  double w = blank;
  for (const Token& t : tokens) w += tokenWidth(t);
  return w;
}

std::u32string Paragraph::text() const {
  std::u32string out;
  for (const Line& l : lines) out += l.text();
  return out;
}

std::vector<const Paragraph*> Book::paragraphs() const {
  std::vector<const Paragraph*> out;
  for (const Page& page : pages)
    for (const Column& column : page.columns)
      for (const Paragraph& p : column.paragraphs) out.push_back(&p);
  return out;
}

Book readBook(std::string_view s, std::string_view endofpara) {
  Book book;
  bool continued = false;
  size_t at = 0;
  while ((at = s.find("<section id=\"page", at)) != std::string_view::npos) {
    Page page;
    size_t k = 0;
    page.id = parseInt(s, at + 17, &k);
    const size_t tagEnd = s.find('>', at);
    const std::string_view tag = s.substr(at, tagEnd - at + 1);
    page.hasClass = tag.find(" class=\"") != std::string_view::npos;
    page.cls = attribute(tag, "class");
    const size_t end = s.find("</section>", tagEnd);
    const std::string_view inner = s.substr(tagEnd + 1, end - tagEnd - 1);
    size_t after = end + 10;
    if (after < s.size() && s[after] == '\n') ++after;
    page.ruleAfter = startsWith(s, after, "<hr>");
    page.literal = page.id == 0 || inner.find("<div class=\"secbody\" onClick") != std::string_view::npos;
    const size_t head = inner.find("<div class=\"sechead\" onClick=\"pagejump(");
    if (head != std::string_view::npos) {
      page.prev = parseInt(inner, head + 39, &k);
      const size_t from = inner.find('>', k) + 1;
      page.head = std::string(inner.substr(from, inner.find("</div>", from) - from));
    }
    const size_t foot = inner.find("<div class=\"secfoot\" onClick=\"pagejump(");
    if (foot != std::string_view::npos) {
      page.next = parseInt(inner, foot + 39, &k);
      const size_t from = inner.find('>', k) + 1;
      page.foot = std::string(inner.substr(from, inner.find("</div>", from) - from));
    }
    if (!page.literal) {
      size_t c = 0;
      while ((c = inner.find("<div class=\"column columnof", c)) != std::string_view::npos) {
        Column column;
        column.number = parseInt(inner, c + 27, &k);
        column.fullheight = startsWith(inner, k, " fullheight");
        const size_t from = inner.find(">\n", c) + 2;
        const size_t to = inner.find("</div>", from);
        readParagraphs(inner.substr(from, to - from), page, column, endofpara, book.errors,
                       book.rubyCount, continued);
        page.columns.push_back(std::move(column));
        c = to;
      }
    }
    book.pages.push_back(std::move(page));
    at = end;
  }
  return book;
}

}  // namespace typesetter::testing

namespace typesetter::testing {

namespace {


std::string show(std::u32string_view text) {
  if (text.size() > 60) return toUtf8(text.substr(0, 60)) + "…";
  return toUtf8(text);
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isMark(char32_t c) { return c == U'!' || c == U'?'; }

// The last character of a text that takes a position.
char32_t lastChar(std::u32string_view text) {
  for (size_t i = text.size(); i > 0; --i)
    if (!extendsCluster(text[i - 1])) return text[i - 1];
  return 0;
}

// Faults of the form of the token `k` of line `l`: a span upright exactly
// when it holds one or two digits or two of ! and ?; a whole ruby group
// widened exactly to its reading when that is wider than its base, less the
// half em the reading overhangs a character beside it that it may overhang
// (on each side; its reading off the middle towards the side it overhangs
// more). A character after it that hangs beyond the line's end may or may
// not be overhung. With `shortLines` a group may be widened less, to the
// room its line leaves.
std::string tokenFault(const Line& l, size_t k, double capacity, bool shortLines) {
  const Token& t = l.tokens[k];
  std::u32string shown;  // without the marks that go with a character
  for (char32_t c : t.text)
    if (!extendsCluster(c)) shown += c;
  // A unit of the notation's spans is upright (or small) as the manuscript
  // asks, whatever it holds.
  if (t.kind == Token::kSpan && t.unitWidth < 0) {
    const bool two = shown.size() == 2;
    const bool digits = (shown.size() == 1 || two) && std::all_of(shown.begin(), shown.end(), isDigit) &&
                        t.latinSpans.size() == 1;
    const bool marks = two && isMark(shown[0]) && isMark(shown[1]) && t.latinSpans.empty();
    if (t.upright != (digits || marks)) return t.upright ? "set upright" : "not set upright";
  }
  if (t.kind == Token::kGroup) {
    const double base = baseWidth(t) - t.squeezed, reading = readingWidth(t.reading);
    const double widened = std::min(reading, capacity);  // a reading longer than a line
    double before = 0, after = 0;
    bool eitherAfter = false;
    if (!t.cut && !shown.empty() && reading < capacity && reading > base) {
      const double missing = reading - base;
      if (k > 0 && l.tokens[k - 1].kind == Token::kChar && readingMayOverhang(lastChar(l.tokens[k - 1].text), true))
        before = std::min(0.5, missing);
      if (k + 1 < l.tokens.size() && l.tokens[k + 1].kind == Token::kChar && missing > before &&
          readingMayOverhang(l.tokens[k + 1].text.front(), false)) {
        after = std::min(0.5, missing - before);
        eitherAfter = l.boxed && k + 1 >= l.inBox;
      }
    }
    const auto expectedWidth = [&](double overhangBefore, double overhangAfter) {
      const double width = std::max(base, widened - overhangBefore - overhangAfter);
      return !t.cut && !shown.empty() && width > base ? width : 0;
    };
    const auto side = [&](double overhangBefore, double overhangAfter) -> char {
      return overhangBefore > overhangAfter ? 'b' : overhangAfter > overhangBefore ? 'a' : 0;
    };
    const double expected = expectedWidth(before, after);
    const bool shorter = shortLines && (t.spreadWidth == 0 || (t.spreadWidth > base && t.spreadWidth < expected));
    bool asExpected = false;
    for (const double a : {after, eitherAfter ? 0.0 : after})
      asExpected = asExpected || (t.spreadWidth == expectedWidth(before, a) && t.overhang == side(before, a));
    if (!asExpected && !shorter)
      return "ruby group of width " + std::to_string(t.spreadWidth) + " overhanging '" +
             std::string(1, t.overhang ? t.overhang : '-') + "', not " + std::to_string(expected) + " '" +
             std::string(1, side(before, after) ? side(before, after) : '-') + "'";
  }
  return {};
}

// Exactly two of ! and ? standing alone together are one upright span.
std::string pairFault(const Line& l) {
  for (size_t k = 0; k + 1 < l.tokens.size(); ++k) {
    auto lone = [&](size_t j) {
      if (j >= l.tokens.size() || l.tokens[j].kind != Token::kChar) return false;
      const std::u32string& text = l.tokens[j].text;
      return isMark(text[0]) && std::all_of(text.begin() + 1, text.end(), extendsCluster);
    };
    const auto together = [&](size_t a, size_t b) { return l.tokens[a].styleRun == l.tokens[b].styleRun; };
    if (lone(k) && lone(k + 1) && together(k, k + 1) && !l.tokens[k + 1].sideLined &&
        (k == 0 || !lone(k - 1) || !together(k - 1, k)) && (!lone(k + 2) || !together(k + 1, k + 2)) && k > 0 &&
        k + 2 < l.tokens.size())
      return "two marks not set upright";
  }
  return {};
}


bool firstNoStart(const Token& t, const CharClasses& cls) {
  return !t.text.empty() && cls.noStart(t.text.front());
}


// The squeeze a character token must have: two marks that meet on a line
// share half an em (a closing mark before a closing or opening one loses
// the half after it, an opening bracket after an opening one the half
// before it); an opening bracket at a wrapped line's head loses the half
// before it, a full-width space there after ！ or ？ is dropped. 0 for none;
// '?' where either is right (a mark that may hang, a space after a unit); in
// capitals what a line's head asks for.
char expectedSqueeze(const std::vector<const Line*>& ls, size_t i, size_t k, const CharClasses& cls) {
  const Line& l = *ls[i];
  const Token& t = l.tokens[k];
  const auto single = [&](const Token& x) -> char32_t {
    return x.kind == Token::kChar && !x.text.empty() ? x.text.front() : 0;
  };
  const char32_t c = single(t);
  if (k == 0 && i > 0) {
    if ((cls.spacing(c) & kOpening) && !(cls.get(c) & kNoBreak)) return 'S';
    const Line& before = *ls[i - 1];
    if (c == U'\u3000' && !before.tokens.empty() && before.tokens.back().kind != Token::kGroup &&
        spaceDroppedAfter(lastChar(before.tokens.back().text)))
      return before.tokens.back().kind == Token::kSpan ? '?' : 'D';
  }
  if (k + 1 < l.tokens.size() && (cls.spacing(c) & kClosing) &&
      (cls.spacing(single(l.tokens[k + 1])) & (kOpening | kClosing))) {
    // A mark after it that hangs keeps this one's space.
    const bool mayHang = k + 2 == l.tokens.size() && (cls.get(single(l.tokens[k + 1])) & kHanging);
    if (mayHang) return l.boxed && k + 1 >= l.inBox ? 0 : '?';
    return 'e';
  }
  if (k > 0 && (cls.spacing(c) & kOpening) && (cls.spacing(single(l.tokens[k - 1])) & kOpening)) return 's';
  return 0;
}

// Faults of the squeezes of a paragraph's lines (its fragments' lines in
// order), with the length of a line's box. A line that is not the
// paragraph's last may give pairs' squeezes back to end flush; a line may
// squeeze other marks to hold what may not begin a line: only as far as
// that fills it.
std::vector<std::string> squeezeFaults(const std::vector<const Line*>& ls, const CharClasses& cls,
                                       double capacity, const std::string& where) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < ls.size(); ++i) {
    const Line& l = *ls[i];
    const std::string at = where + " line " + std::to_string(i + 1) + ": ";
    int missing = 0, pairs = 0, extra = 0;
    for (size_t k = 0; k < l.tokens.size(); ++k) {
      const Token& t = l.tokens[k];
      if (t.kind != Token::kChar) continue;
      char expected = expectedSqueeze(ls, i, k, cls);
      const char32_t c = t.text.front();
      const bool head = expected == 'S' || expected == 'D';
      if (head) expected = static_cast<char>(expected - 'A' + 'a');
      if (expected == '?' || (expected == t.squeeze && expected == 0)) continue;
      if (expected == t.squeeze) {
        pairs += head ? 0 : 1;
        continue;
      }
      const bool ownSide = (t.squeeze == 's' && (cls.spacing(c) & kOpening)) ||
                           (t.squeeze == 'e' && (cls.spacing(c) & kClosing)) ||
                           (t.squeeze == 'm' && (cls.spacing(c) & kMiddle));
      if (!head && expected != 0 && t.squeeze == 0) {
        ++missing;
      } else if (!head && expected == 0 && ownSide) {
        ++extra;
      } else {
        faults.push_back(at + show(t.text) + " squeezed '" + std::string(1, t.squeeze ? t.squeeze : '-') +
                         "', not '" + std::string(1, expected ? expected : '-') + "' in " + show(l.text()));
      }
    }
    if (missing == 0 && extra == 0) continue;
    double w = l.width() - l.blank;
    // An unboxed line (a paragraph's last) is as long as its class's less
    // its blank head.
    const double box = l.boxLength > 0 ? l.boxLength : l.boxed ? capacity : capacity - l.blank;
    // A mark that hangs stands after the line: after its box, or (on a
    // paragraph's last line) beyond its end.
    const Token* end = l.tokens.empty() ? nullptr : &l.tokens.back();
    const bool hangsAfter = end && end->kind == Token::kChar && (cls.get(lastChar(end->text)) & kHanging);
    if ((l.boxed && l.inBox < l.tokens.size()) || (!l.boxed && hangsAfter && w > box + 1e-3))
      w -= charWidth(lastChar(end->text));
    const bool full = l.boxed && std::abs(w - box) < 1e-3;
    if (missing > 0 && !(full || (l.boxed && pairs == 0 && extra == 0)))
      faults.push_back(at + std::to_string(missing) + " pairs of marks not squeezed on a line of " +
                       std::to_string(w) + " in " + show(l.text()));
    if (extra > 0 && !(w <= box + 1e-3 && w + 0.5 * extra > box + 1e-3))
      faults.push_back(at + std::to_string(extra) + " marks squeezed on a line of " + std::to_string(w) +
                       " that holds " + std::to_string(box) + " in " + show(l.text()));
  }
  return faults;
}

// Pushing in comes before spacing a line out: a justified line `l` whose
// text (of width `w` with its blank head; a mark that hangs after its box
// left out) ends short of its `length` could not have held the head of the
// next line (the characters the kinsoku rules keep together there) by
// squeezing the free halves of its marks' spaces (not at its head) and of
// the closing marks that would come along. Only a head of plain characters
// that may end a line is looked at.
std::string pushInFault(const Line& l, const Line* next, double w, double length, const CharClasses& cls) {
  const double room = length - w;
  if (!l.boxed || !next || room < 1e-3 || l.inBox < l.tokens.size() || next->tokens.empty()) return {};
  const auto markSpace = [&](const Token& t) -> uint8_t {
    return t.kind == Token::kChar && t.squeeze == 0 ? cls.spacing(t.text.front()) : 0;
  };
  double head = 0;
  int free = 0;
  // A mark that goes with a character may begin a ruby base: what the rules
  // look at is the character after it.
  const auto firstShown = [](const Token& t) {
    for (char32_t c : t.text)
      if (!extendsCluster(c)) return c;
    return char32_t{0};
  };
  for (size_t k = 0; k < next->tokens.size(); ++k) {
    const Token& t = next->tokens[k];
    if (k > 0 && !cls.noStart(firstShown(t)) && !cls.noEnd(lastChar(next->tokens[k - 1].text))) break;
    if (t.kind != Token::kChar || cls.noEnd(lastChar(t.text))) return {};
    head += baseWidth(t);
    if (cls.spacing(t.text.front()) & (kClosing | kMiddle)) ++free;
  }
  for (size_t k = 1; k < l.tokens.size(); ++k) free += markSpace(l.tokens[k]) ? 1 : 0;
  if (head - room > 0.5 * free + 1e-6) return {};
  return "ends " + std::to_string(room) + " short of its box, where squeezing " + std::to_string(free) +
         " marks would hold " + show(next->text().substr(0, 4));
}

}  // namespace

// The dashes that a no-break run joins up, as one.
std::u32string joinedDashes(std::u32string text) {
  for (char32_t& c : text)
    if (c == U'\u2014' || c == U'\u2015') c = U'\u2500';
  return text;
}

std::u32string visibleText(std::u32string_view line) {
  return joinedDashes(plainText(readNotation(line, Settings{}).inlines));
}

std::vector<std::string> checkBook(const Book& book, const Layout& layout,
                                   std::u32string_view convertedText, bool lineRules, bool shortLines,
                                   bool plainLines) {
  const Settings& s = layout.settings;
  const CharClasses cls(s);
  std::vector<std::string> faults = book.errors;
  const std::vector<const Paragraph*> paras = book.paragraphs();

  // Page and column structure, line descriptions and character counts.
  for (const Page& page : book.pages) {
    // An empty line is never the first of a page (nor a page all of them).
    if (!page.columns.empty() && !page.columns[0].paragraphs.empty()) {
      const Paragraph& first = page.columns[0].paragraphs[0];
      if (first.cls.empty() && first.text().empty())
        faults.push_back("page " + std::to_string(page.id) + " begins with an empty line");
    }
    for (const Column& column : page.columns) {
      int line = 0;
      for (const Paragraph& p : column.paragraphs) {
        const std::string where = "page " + std::to_string(page.id) + " column " +
                                  std::to_string(column.number) + " [" + p.dscr + "]";
        if (p.from != line + 1) faults.push_back(where + ": does not follow line " + std::to_string(line));
        // A run-on heading of K lines in a block of B lines ("linesBofK")
        // is described as the block's lines.
        int block = static_cast<int>(p.lines.size()), own = block;
        if (std::sscanf(p.block.c_str(), "lines%dof%d", &block, &own) == 2 && own != static_cast<int>(p.lines.size()))
          faults.push_back(where + ": " + p.block + " on a heading of " + std::to_string(p.lines.size()) + " lines");
        if (block != p.to - p.from + 1)
          faults.push_back(where + ": holds " + std::to_string(p.lines.size()) + " lines");
        if (p.to > s.lpp && !(column.fullheight))
          faults.push_back(where + ": runs past the column");
        line = p.to;
        const double line = std::min<double>(s.cpl, layout.lineCapacity(p.cls));
        const size_t latinLimit = line > 0 ? static_cast<size_t>(line * 2) : 0;
        long long counted = 0;
        long long shorterRuns = 0;  // latin spans that a shorter line would fill
        for (const Line& l : p.lines)
          for (size_t k = 0; k < l.tokens.size(); ++k) {
            const Token& t = l.tokens[k];
            for (char32_t c : t.text) counted += extendsCluster(c) ? 0 : 1;
            const std::string fault = tokenFault(l, k, layout.lineCapacity(p.cls), shortLines);
            if (!fault.empty()) faults.push_back(where + ": " + fault + " " + show(t.text));
            for (size_t n : t.latinSpans) {
              const bool filled = n >= std::max<size_t>(latinLimit, 1);
              counted -= static_cast<long long>(n) - (filled ? 1 : 0);
              if (!filled && n > 0) ++shorterRuns;
            }
          }
        if (counted != p.chars && !(shortLines && p.chars > counted && p.chars <= counted + shorterRuns))
          faults.push_back(where + ": counts " + std::to_string(counted) + " characters");
        for (size_t i = 0; i < p.lines.size(); ++i) {
          if (p.lines[i].tokens.empty() && !(p.lines.size() == 1) && !p.emptyLines)
            faults.push_back(where + ": empty line " + std::to_string(i + 1));
          if (const std::string fault = pairFault(p.lines[i]); !fault.empty())
            faults.push_back(where + ": " + fault + " " + show(p.lines[i].text()));
        }
      }
    }
  }

  // The manuscript's lines, matched against the paragraphs in order.
  std::vector<std::u32string_view> lines;
  size_t start = 0;
  while (start <= convertedText.size()) {
    size_t end = convertedText.find(U'\n', start);
    if (end == std::u32string_view::npos) end = convertedText.size();
    lines.push_back(convertedText.substr(start, end - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  size_t k = 0;
  size_t emptyLinesLeft = 0;  // of the run of empty lines last matched
  std::vector<std::vector<const Paragraph*>> logical;
  for (std::u32string_view line : lines) {
    if (s.publishmode) {
      std::u32string_view heading;
      const int level = parseHeading(line, &heading);
      if (level == 1) continue;
      if (level > 1) line = heading;
    }
    const std::u32string expected = plainLines ? joinedDashes(std::u32string(line)) : visibleText(line);
    // An empty line is an empty paragraph, a line of a run of them, or not
    // set (at the head of a page, after a break).
    if (expected.empty()) {
      if (emptyLinesLeft > 0) {
        --emptyLinesLeft;
      } else if (k < paras.size() && paras[k]->text().empty()) {
        emptyLinesLeft = paras[k]->lines.size() - 1;
        logical.push_back({paras[k++]});
      }
      continue;
    }
    emptyLinesLeft = 0;
    std::u32string got;
    std::vector<const Paragraph*> parts;
    while (got.size() < expected.size()) {
      if (k >= paras.size()) {
        faults.push_back("text missing: " + show(expected.substr(got.size())));
        return faults;
      }
      // A dash that a unit holds is not joined up as a run's are.
      const std::u32string text = joinedDashes(paras[k]->text());
      if (text.empty() || expected.compare(got.size(), text.size(), text) != 0) {
        faults.push_back("text differs: expected " + show(expected.substr(got.size())) +
                         " got " + show(text));
        return faults;
      }
      got += text;
      parts.push_back(paras[k++]);
    }
    logical.push_back(std::move(parts));
  }
  if (k < paras.size()) faults.push_back("extra paragraph: " + show(paras[k]->text()));
  if (!lineRules) return faults;

  // Lines, without the tokens that show nothing (ruby groups with an empty base).
  for (const auto& parts : logical) {
    if (parts.front()->emptyLines) continue;  // nothing on them to break
    std::vector<Line> visible;
    for (const Paragraph* p : parts)
      for (const Line& l : p->lines) {
        Line v;
        v.boxed = l.boxed;
        v.boxLength = l.boxLength;
        v.blank = l.blank;
        for (size_t k = 0; k < l.tokens.size(); ++k) {
          const Token& t = l.tokens[k];
          if (t.text.empty()) continue;
          v.tokens.push_back(t);
          if (k < l.inBox) v.inBox = v.tokens.size();
        }
        visible.push_back(std::move(v));
      }
    std::vector<const Line*> ls;
    for (const Line& l : visible) ls.push_back(&l);
    // The width of what cannot be parted from the start of a line: its first
    // token and every token after it that may not begin a line or follows
    // one that may not end it.
    auto chainWidth = [&](const Line& l) {
      double w = 0;
      for (size_t k = 0; k < l.tokens.size(); ++k) {
        if (k > 0 && !firstNoStart(l.tokens[k], cls) && !cls.noEnd(lastChar(l.tokens[k - 1].text))) break;
        w += tokenWidth(l.tokens[k]);
      }
      return w;
    };
    const Paragraph& first = *parts.front();
    {
      std::vector<const Line*> read;
      for (const Paragraph* p : parts)
        for (const Line& l : p->lines) read.push_back(&l);
      std::vector<std::string> more = squeezeFaults(read, cls, layout.lineCapacity(first.cls),
                                                    "page " + std::to_string(first.page) + " [" + first.dscr + "]");
      faults.insert(faults.end(), more.begin(), more.end());
    }
    std::string headingClass = first.cls;
    const double capacity = layout.lineCapacity(headingClass);
    for (size_t i = 0; i < ls.size(); ++i) {
      const Line& l = *ls[i];
      const std::string where = "page " + std::to_string(first.page) + " [" + first.dscr +
                                "] line " + std::to_string(i + 1) + " " + show(l.text());
      double w = l.width();
      const std::u32string text = l.text();
      const char32_t last = lastChar(text);
      // A line that is boxed says its own length (a shorter line of an
      // indent or of a line length); a hanging character stands after it.
      const double length = l.boxed ? l.blank + (l.boxLength > 0 ? l.boxLength : capacity) : capacity;
      const bool hangs = last && (cls.get(last) & kHanging) && w > std::min(length, capacity);
      if (hangs) w -= charWidth(last);  // a hanging character
      if (w > capacity) faults.push_back(where + ": " + std::to_string(w) + " positions");
      // Every line but the paragraph's last is justified in its box; only a
      // hanging character stands after the box.
      const bool last_line = i + 1 == ls.size();
      if (l.boxed == last_line)
        faults.push_back(where + (last_line ? ": the last line is justified" : ": a line is not justified"));
      // An indented line's box holds its own text, after the blank head: it
      // is that much shorter, and says so.
      if (l.boxed) {
        const double box = l.boxLength > 0 ? l.boxLength : capacity;
        // The mark-up gives lengths to six digits: a third of a position
        // is a little more or less.
        if (l.blank + box > capacity + 1e-4)
          faults.push_back(where + ": a box of " + std::to_string(box) + " after " + std::to_string(l.blank) +
                           " blank positions");
        if (w - l.blank > box) faults.push_back(where + ": text past its box of " + std::to_string(box));
      }
      const size_t outside = l.tokens.size() - l.inBox;
      if (outside > 0 && !(l.boxed && outside == 1 && hangs && l.tokens.back().kind == Token::kChar))
        faults.push_back(where + ": " + std::to_string(outside) + " tokens after the line's box");
      if (i > 0 && !l.tokens.empty() && cls.noStart(l.text()[0])) {
        // Could the rules have moved it? Only when the line before holds a
        // unit and something before it.
        // (Nor when that unit and this line's first token would not fit on
        // a line together.)
        const Line& prev = *ls[i - 1];
        size_t n = prev.tokens.size();
        while (n > 0 && firstNoStart(prev.tokens[n - 1], cls)) --n;
        double unit = chainWidth(l);
        for (size_t k = n > 0 ? n - 1 : 0; k < prev.tokens.size(); ++k) unit += tokenWidth(prev.tokens[k]);
        // An indented line's box says how long the line is.
        const double room = l.boxed && l.boxLength > 0 ? l.boxLength : capacity;
        if (n >= 2 && unit <= room) faults.push_back(where + ": begins with a kinsoku character");
      }
      if (i + 1 < ls.size() && !l.tokens.empty()) {
        const Token& last = l.tokens.back();
        if (last.kind == Token::kChar && cls.noEnd(lastChar(last.text))) {
          // Unless the line holds nothing else, or they would not fit on the
          // next line with what begins it.
          bool allC = true;
          double moved = chainWidth(*ls[i + 1]);
          for (size_t k = l.tokens.size(); k > 0; --k) {
            const Token& t = l.tokens[k - 1];
            if (!(t.kind == Token::kChar && cls.noEnd(lastChar(t.text)))) {
              allC = false;
              break;
            }
            moved += tokenWidth(t);
          }
          // The next line's box, or this one's, says how long a wrapped line is.
          const Line& next = *ls[i + 1];
          const double room = next.boxed && next.boxLength > 0 ? next.boxLength
                              : l.boxed && l.boxLength > 0     ? l.boxLength
                                                               : capacity;
          if (!allC && moved <= room) faults.push_back(where + ": ends with a no-end character");
        }
      }
      if (const std::string fault = pushInFault(*ls[i], i + 1 < ls.size() ? ls[i + 1] : nullptr, w, length, cls);
          !fault.empty())
        faults.push_back(where + ": " + fault);
    }
  }
  return faults;
}

}  // namespace typesetter::testing

namespace typesetter::testing {

namespace {

constexpr size_t kMostMarkupFaults = 20;

// The mark-up around a byte offset, for a fault's message.
std::string around(std::string_view s, size_t at) {
  size_t from = at > 60 ? at - 60 : 0;
  while (from > 0 && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) --from;
  size_t to = std::min(s.size(), at + 60);
  while (to < s.size() && (static_cast<unsigned char>(s[to]) & 0xC0) == 0x80) ++to;
  return std::string(s.substr(from, to - from));
}

// The code point of the well-formed UTF-8 sequence at `at` and its length,
// or length 0 when the bytes there are ill-formed.
std::pair<char32_t, size_t> decodeOne(std::string_view s, size_t at) {
  const unsigned char b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return {b, 1};
  size_t n;
  char32_t c, least;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + n > s.size()) return {0, 0};
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[at + k]);
    if ((t & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (t & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, n};
}

bool isVoidElement(std::string_view name) { return name == "br" || name == "hr"; }

}  // namespace

std::vector<std::string> checkMarkup(std::string_view s) {
  std::vector<std::string> faults;
  const auto fault = [&](size_t at, const std::string& what) {
    if (faults.size() < kMostMarkupFaults) faults.push_back(what + " at byte " + std::to_string(at) + ": " + around(s, at));
  };
  std::vector<std::string_view> open;  // elements open, outermost first
  size_t i = 0;
  while (i < s.size()) {
    if (startsWith(s, i, "<!--")) {
      const size_t end = s.find("-->", i + 4);
      if (end == std::string_view::npos) {
        fault(i, "comment not closed");
        break;
      }
      // The blank page before a chapter says so; any other comment is a
      // placeholder that was not replaced.
      if (!startsWith(s, i + 4, "blankpage")) fault(i, "placeholder " + std::string(s.substr(i, end + 3 - i)));
      i = end + 3;
      continue;
    }
    if (s[i] == '<') {
      size_t j = i + 1;
      const bool closing = j < s.size() && s[j] == '/';
      if (closing) ++j;
      const size_t nameFrom = j;
      while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= '0' && s[j] <= '9'))) ++j;
      const std::string_view name = s.substr(nameFrom, j - nameFrom);
      if (name.empty()) {
        fault(i, "a '<' that opens no tag");
        ++i;
        continue;
      }
      bool quoted = false, split = false;
      while (j < s.size() && (quoted || s[j] != '>')) {
        if (s[j] == '"') quoted = !quoted;
        if (s[j] == '<' && !quoted) {
          split = true;
          break;
        }
        ++j;
      }
      if (split || j >= s.size()) {
        fault(i, split ? "a tag split by another" : "a tag not closed");
        i = j;
        continue;
      }
      if (closing) {
        if (open.empty() || open.back() != name) {
          fault(i, "</" + std::string(name) + "> closes " +
                       (open.empty() ? std::string("nothing") : "<" + std::string(open.back()) + ">"));
          const auto at = std::find(open.rbegin(), open.rend(), name);
          if (at != open.rend()) open.erase(std::next(at).base(), open.end());
        } else {
          open.pop_back();
        }
      } else if (!isVoidElement(name)) {
        open.push_back(name);
      }
      i = j + 1;
      continue;
    }
    if (s[i] == '>') {
      fault(i, "a '>' outside a tag");
      ++i;
      continue;
    }
    const auto [c, n] = decodeOne(s, i);
    if (n == 0) {
      fault(i, "bytes that are not UTF-8");
      ++i;
      continue;
    }
    if (c >= 0xFDD0 && c <= 0xFDEF) fault(i, "a noncharacter (a mark of the reader) in the page");
    i += n;
  }
  for (std::string_view name : open) fault(s.size(), "<" + std::string(name) + "> never closed");
  return faults;
}

std::vector<std::string> checkRubyBases(const Book& book) {
  std::vector<std::string> faults;
  for (const Paragraph* p : book.paragraphs())
    for (const Line& l : p->lines)
      for (const Token& t : l.tokens)
        if (t.kind == Token::kGroup && !t.reading.empty() && t.text.empty())
          faults.push_back("page " + std::to_string(p->page) + " [" + p->dscr + "]: the reading " +
                           toUtf8(t.reading) + " without its base: " + p->content.substr(0, 400));
  return faults;
}

std::vector<std::pair<std::u32string, std::u32string>> rubyGroups(const Book& book) {
  std::vector<std::pair<std::u32string, std::u32string>> out;
  std::u32string base;  // the parts of a group read so far
  for (const Paragraph* p : book.paragraphs())
    for (const Line& l : p->lines)
      for (const Token& t : l.tokens) {
        if (t.kind != Token::kGroup) continue;
        base += t.text;
        if (!t.closesGroup) continue;
        out.emplace_back(std::move(base), t.reading);
        base.clear();
      }
  if (!base.empty()) out.emplace_back(std::move(base), U"");
  return out;
}

std::u32string bookText(const Book& book) {
  std::u32string out;
  for (const Paragraph* p : book.paragraphs()) out += p->text();
  return joinedDashes(std::move(out));
}

std::vector<std::string> checkIndex(const Book& book, const std::vector<IndexEntry>& index) {
  std::vector<std::string> faults;
  // Where each heading stands: its level and the page of its first fragment.
  const auto headingOn = [&](const Page& page, const std::string& cls, std::u32string_view title) {
    for (const Column& column : page.columns)
      for (const Paragraph& p : column.paragraphs) {
        const std::u32string text = joinedDashes(p.text());
        // An entry too long for a line is shortened, ending in "…".
        const std::u32string_view shown = title.ends_with(U'…') ? title.substr(0, title.size() - 1) : title;
        if (p.cls == cls && !text.empty() && (shown.starts_with(text) || std::u32string_view(text).starts_with(shown)))
          return true;
      }
    return false;
  };
  for (const IndexEntry& e : index) {
    // " 章" level 2, " - 節" level 3, " - - 項" level 4 and so on; a heading
    // whose own text begins with "- " reads as one more level, so each
    // reading of the prefix is tried, the longest first.
    int level = 2;
    size_t at = 0;
    while (e.title.compare(at, 3, " - ") == 0) {
      ++level;
      at += 2;
    }
    const auto page = std::find_if(book.pages.begin(), book.pages.end(), [&](const Page& p) { return p.id == e.page; });
    std::u32string title;
    std::string cls;
    bool found = false;
    for (int l = level; l >= 2 && !found; --l) {
      title = joinedDashes(decodeUtf8(e.title.substr(std::min(e.title.size(), static_cast<size_t>(2 * (l - 2) + 1)))));
      cls = "h" + std::to_string(l);
      found = page != book.pages.end() && headingOn(*page, cls, title);
    }
    if (found) continue;
    // The page nearest to the entry's that shows a heading of that title.
    std::string shownOn = "no page";
    int nearest = -1;
    for (const Page& p : book.pages)
      if (headingOn(p, cls, title) && (nearest < 0 || std::abs(p.id - e.page) < std::abs(nearest - e.page))) {
        nearest = p.id;
        shownOn = "page " + std::to_string(p.id);
      }
    faults.push_back("index entry \"" + e.title + "\" jumps to page " + std::to_string(e.page) +
                     ", its heading is on " + shownOn);
  }
  return faults;
}

}  // namespace typesetter::testing
