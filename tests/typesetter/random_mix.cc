#include "tests/typesetter/random_mix.h"

#include <algorithm>
#include <string_view>

#include "tests/typesetter/book_reader.h"
#include "typesetter/notation.h"

namespace typesetter::testing {

namespace {

using View = std::u32string_view;

constexpr View kKana = U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんがぎぐざじずだでどばびぶっゃゅょー";
constexpr View kKatakana = U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワンッャュョー";
constexpr View kKanji = U"漢字吾輩猫名前生何処見当薄暗所泣記憶人間始東京山川花月雨雪夜空心手足目耳口";
// Runs of other classes: punctuation that kinsoku moves, no-break runs,
// latin, digits, marks set upright in pairs, characters the mark-up escapes.
constexpr View kRuns[] = {U"、",   U"。",   U"「",     U"」",  U"『",  U"』",   U"（",   U"）", U"！", U"？",
                          U"・",   U"……", U"――",   U"──", U"abc", U"Tokyo", U"12", U"2026", U"!?",
                          U"!!",   U"１２", U"<",      U">",   U"&",   U"\"",   U"　",   U"ゝ",  U"〃"};

struct Named {
  View name;
  bool format;  // written 「X」は…, else 「X」に…
};
// Every decoration and format of the reader but the headings, which change
// the line and are written apart.
constexpr Named kRanges[] = {
    {U"傍点", false},   {U"白ゴマ傍点", false}, {U"丸傍点", false},   {U"白丸傍点", false},
    {U"黒三角傍点", false}, {U"白三角傍点", false}, {U"二重丸傍点", false}, {U"蛇の目傍点", false},
    {U"ばつ傍点", false}, {U"傍線", false},       {U"二重傍線", false},   {U"鎖線", false},
    {U"破線", false},     {U"波線", false},       {U"縦中横", true},      {U"上付き小文字", true},
    {U"下付き小文字", true}, {U"太字", true},           {U"斜体", true},         {U"行右小書き", true},
    {U"行左小書き", true},   {U"割り注", true},         {U"横組み", true},       {U"キャプション", true},
    {U"１段階小さな文字", true}, {U"３段階小さな文字", true}, {U"２段階大きな文字", true},
    {U"罫囲み", true},
};
struct Heading {
  View name;
  int level;
};
constexpr Heading kHeadings[] = {{U"大見出し", 2},     {U"中見出し", 3},     {U"小見出し", 4},
                                 {U"同行大見出し", 2}, {U"同行中見出し", 3}, {U"同行小見出し", 4},
                                 {U"窓大見出し", 2},   {U"窓中見出し", 3},   {U"窓小見出し", 4}};
constexpr View kCounts[] = {U"１", U"２", U"3", U"三", U"四", U"十"};
constexpr View kLengths[] = {U"５", U"１０", U"20", U"二十"};
constexpr View kBreaks[] = {U"改ページ", U"改頁", U"改丁", U"改段", U"改見開き"};

class Generator {
 public:
  Generator(uint64_t seed, bool publish) : state_(seed * 0x9E3779B97F4A7C15ull + 1), publish_(publish) {}

  Mix run() {
    // A manuscript in the Aozora notation (one annotation makes it so) reads
    // braces and the ASCII bar as text; one without annotations reads them
    // as the book's notation.
    aozora_ = chance(80);
    const size_t lines = 1 + below(14);
    for (size_t i = 0; i < lines; ++i) {
      if (i > 0) mix_.manuscript += U'\n';
      line();
    }
    if (aozora_ && mix_.manuscript.find(U"［＃") == View::npos) mix_.manuscript += U"［＃］";
    mix_.text = joinedDashes(std::move(mix_.text));
    return std::move(mix_);
  }

 private:
  // splitmix64: the same numbers on every platform.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  template <typename T, size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(N)];
  }
  char32_t pickChar(View pool) { return pool[below(pool.size())]; }
  std::u32string chars(View pool, size_t from, size_t to) {
    std::u32string s;
    const size_t n = from + below(to - from + 1);
    for (size_t i = 0; i < n; ++i) s += pickChar(pool);
    return s;
  }
  std::u32string word(size_t from, size_t to) {
    static constexpr View kPools[] = {kKana, kKatakana, kKanji};
    std::u32string s;
    const size_t n = from + below(to - from + 1);
    for (size_t i = 0; i < n; ++i) s += pickChar(pick(kPools));
    return s;
  }

  // Text that the reader sees as written.
  void see(View written, View shown) {
    line_ += written;
    seen_ += shown;
  }
  void note(View body) {
    if (aozora_) line_ += U"［＃" + std::u32string(body) + U"］";
  }

  void line() {
    line_.clear();
    seen_.clear();
    open_.clear();
    heading_ = 0;
    markedHeading_ = false;
    const size_t kind = below(100);
    if (kind < 8) {
      // An empty line.
    } else if (kind < 18) {
      blockNote();
    } else if (kind < 22) {
      note(pick(kBreaks));
    } else if (kind < 30) {
      const int level = 2 + static_cast<int>(below(3));
      line_.append(static_cast<size_t>(level), U'#');
      line_ += U' ';
      // A heading's text begins after its blanks.
      const std::u32string first = chars(kKanji, 1, 3);
      see(first, first);
      plain();
      const size_t pieces = below(4);
      for (size_t i = 0; i < pieces; ++i) piece(/*inHeading=*/true);
      heading_ = level;
      markedHeading_ = true;
    } else {
      if (chance(8)) note(pick(kBreaks));
      if (chance(10)) note(std::u32string(pick(kCounts)) + U"字下げ");
      if (chance(5)) note(U"地付き");
      const size_t pieces = 1 + below(12);
      for (size_t i = 0; i < pieces; ++i) piece(/*inHeading=*/false);
      // Ranges still open end here, or never (and are left out).
      while (!open_.empty()) {
        const size_t k = below(open_.size());
        if (chance(60)) note(std::u32string(open_[k].range.name) + U"終わり");
        open_.erase(open_.begin() + static_cast<long>(k));
      }
    }
    mix_.manuscript += line_;
    // Outside publishing mode a line's own "#" marks are text; an annotation
    // makes no heading there, and writes no marks.
    if (markedHeading_ && !publish_) mix_.text += std::u32string(static_cast<size_t>(heading_), U'#') + U" ";
    mix_.text += seen_;
  }

  void blockNote() {
    switch (below(15)) {
      case 0: note(U"ここから" + std::u32string(pick(kCounts)) + U"字下げ"); break;
      case 1: note(U"ここから改行天付き、折り返して" + std::u32string(pick(kCounts)) + U"字下げ"); break;
      case 2: note(U"ここから１字下げ、折り返して" + std::u32string(pick(kCounts)) + U"字下げ"); break;
      case 3: case 4: note(U"ここで字下げ終わり"); break;
      case 5: note(U"ここから地付き"); break;
      case 6: note(U"ここから地から" + std::u32string(pick(kCounts)) + U"字上げ"); break;
      case 7: note(U"ここで地付き終わり"); break;
      case 8: note(U"ここで字上げ終わり"); break;
      case 9: note(U"ここから" + std::u32string(pick(kLengths)) + U"字詰め"); break;
      case 10: note(U"ここから罫囲み"); break;
      case 11: note(U"ここで罫囲み終わり"); break;
      case 12: note(U"ページの左右中央"); break;
      default: note(U"ここで字詰め終わり"); break;
    }
  }

  void plain() {
    const size_t n = 1 + below(6);
    for (size_t i = 0; i < n; ++i) {
      std::u32string s;
      switch (below(5)) {
        case 0: s = chars(kKana, 1, 8); break;
        case 1: s = chars(kKatakana, 1, 5); break;
        case 2: s = chars(kKanji, 1, 4); break;
        default: s = pick(kRuns); break;
      }
      see(s, s);
    }
  }

  void ruby(std::u32string written, std::u32string base, std::u32string reading) {
    see(written, base);
    mix_.rubies.emplace_back(std::move(base), std::move(reading));
  }

  void piece(bool inHeading) {
    const size_t kind = below(100);
    if (kind < 28) {
      plain();
    } else if (kind < 38) {
      // A run of Han characters takes the reading: it must begin here (the
      // Aozora notation counts the sign of a missing character in the run).
      if (!seen_.empty() && (isHan(seen_.back()) || seen_.back() == U'〓')) see(U"の", U"の");
      const std::u32string base = chars(kKanji, 1, 3), reading = chars(kKana, 1, 5);
      ruby(base + U"《" + reading + U"》", base, reading);
    } else if (kind < 45) {
      const std::u32string base = word(1, 4), reading = chars(kKana, 1, 6);
      ruby((chance(80) || aozora_ ? U"｜" : U"|") + base + U"《" + reading + U"》", base, reading);
    } else if (kind < 52) {
      const std::u32string base = word(1, 4), reading = chars(kKana, 1, 6);
      const std::u32string written = U"{" + base + U"|" + reading + U"}";
      if (aozora_)
        see(written, written);
      else
        ruby(written, base, reading);
    } else if (kind < 57) {
      const std::u32string body = word(1, 4);
      see(U"《《" + body + U"》》", body);
    } else if (kind < 70) {
      target(inHeading);
    } else if (kind < 78 && !inHeading) {
      const Named& r = pick(kRanges);
      note(r.name);
      open_.push_back({r, seen_.size()});
    } else if (kind < 86 && !inHeading) {
      if (open_.empty() || chance(5)) {
        note(std::u32string(pick(kRanges).name) + U"終わり");  // nothing to end
      } else {
        // Not always the innermost: ranges overlap.
        const size_t k = chance(60) ? open_.size() - 1 : below(open_.size());
        note(std::u32string(open_[k].range.name) + U"終わり");
        // A unit or a side line on some of what the range held: nested.
        const size_t held = seen_.size() - open_[k].from;
        const Named closed = open_[k].range;
        open_.erase(open_.begin() + static_cast<long>(k));
        if (held > 0 && chance(30)) {
          const Named& inner = chance(50) ? closed : pick(kRanges);
          const size_t length = 1 + below(std::min<size_t>(2, held));
          note(U"「" + seen_.substr(seen_.size() - length) + (inner.format ? U"」は" : U"」に") +
               std::u32string(inner.name));
        }
      }
    } else if (kind < 89 && !inHeading) {
      note(chance(50) ? std::u32string(U"地付き") : U"地から" + std::u32string(pick(kCounts)) + U"字上げ");
    } else if (kind < 93) {
      if (!aozora_) {
        plain();
      } else if (chance(70)) {
        line_ += U"※［＃「魚＋生」、第3水準1-94-39］";
        seen_ += U'\u9B8F';
      } else {
        line_ += U"※［＃「口＋亡」、第4水準2-2-1］";
        seen_ += U'〓';
      }
    } else if (kind < 96) {
      // 返り点 and 訓点送り仮名: small characters the reader sees after the
      // character before them.
      static constexpr View kMarks[] = {U"レ", U"一", U"二", U"上レ", U"（ノ）", U"（ヲ）"};
      const View mark = pick(kMarks);
      if (seen_.empty()) return plain();  // (alone on a line it is left out)
      note(mark);
      if (aozora_) seen_ += mark.starts_with(U'（') ? mark.substr(1, mark.size() - 2) : mark;
    } else {
      static constexpr View kOthers[] = {U"挿絵", U"ママ", U"", U"「私は」は底本では「私に」"};
      note(pick(kOthers));
    }
  }

  // 「X」に… or 「X」は… on some of what the line shows so far.
  void target(bool inHeading) {
    if (seen_.empty()) return plain();
    const size_t length = 1 + below(std::min<size_t>(3, seen_.size()));
    const size_t back = below(std::min<size_t>(10, seen_.size() - length + 1));
    const std::u32string x = seen_.substr(seen_.size() - length - back, length);
    if (!inHeading && heading_ == 0 && chance(6)) {
      const Heading& h = pick(kHeadings);
      note(U"「" + x + U"」は" + std::u32string(h.name));
      heading_ = h.level;
      return;
    }
    const Named& r = pick(kRanges);
    note(U"「" + x + (r.format ? U"」は" : U"」に") + std::u32string(r.name));
  }

  uint64_t state_;
  bool publish_;
  bool aozora_ = true;
  Mix mix_;
  std::u32string line_, seen_;
  struct Open {
    Named range;
    size_t from;  // what the line showed when it opened
  };
  std::vector<Open> open_;  // ranges open on the line, in the order they opened
  int heading_ = 0;
  bool markedHeading_ = false;  // the heading is a "#" line
};

}  // namespace

Mix randomMix(uint64_t seed, bool publish) { return Generator(seed, publish).run(); }

bool isEmphasisReading(std::u32string_view reading) {
  return !reading.empty() && reading.find_first_not_of(U"﹅﹆●○▲△◎◉×・、，．•◦") == std::u32string_view::npos;
}

}  // namespace typesetter::testing
