// The document model that the readers build and the engine sets: a book is a
// list of paragraphs, a paragraph is its kind, its line layout, the
// manuscript line it came from and a tree of inlines.
//
// The manuscript's notations are read once into this tree (notation.h for the
// book's own ruby and emphasis forms, aozora.h for the annotations of the
// Aozora Bunko notation); the engine flattens each paragraph into boxes,
// breaks them into lines and writes the mark-up. Nothing here knows HTML or
// any notation.
#ifndef TYPESETTER_DOCUMENT_H_
#define TYPESETTER_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace typesetter {

// ［＃改ページ］ and its kin: what begins with the line.
enum class PageBreak : uint8_t {
  kNone,
  kPage,    // the next page
  kRecto,   // the next page that begins a spread, as a chapter does
  kColumn,  // the next column (the next page with one column)
  kSpread,  // the next spread
};

// How a paragraph is set beyond its text. Counts are in full-width positions.
struct LineLayout {
  PageBreak breakBefore = PageBreak::kNone;
  int indent = 0;      // positions left free before the first line of the paragraph
  int wrapIndent = 0;  // before each of its wrapped lines
  // Set at the foot of the line: -1 not at all, 0 flush with the foot, N that
  // many positions above it. With a foot inline in the paragraph, only what
  // follows it.
  int raise = -1;
  int lineLength = 0;  // lines of at most this many positions; 0 the full line
  bool boxed = false;  // in a block with a rule round it (罫囲み)
  // Begins a page of its own whose lines stand centred across it, up to the
  // next page break (ページの左右中央).
  bool centredPage = false;

  bool operator==(const LineLayout&) const = default;
};

// Spans of the inline tree.
enum class SpanKind : uint8_t {
  kUpright,         // set upright as one unit (縦中横)
  kSuperscript,     // small characters above (上付き小文字)
  kSubscript,       // small characters below (下付き小文字)
  kSideLine,        // side lines drawn beside the characters: single,
  kDoubleSideLine,  // double,
  kChainSideLine,   // chain,
  kDashedSideLine,  // dashed,
  kWavySideLine,    // wavy
  kRunInHeading,    // a heading set inside its paragraph's line (同行 and 窓 headings)
  // The sizes of text by steps of the type scale (×0.9 a step), and faces:
  // like side lines they go with every character.
  kSmaller1,
  kSmaller2,
  kSmaller3,
  kLarger1,
  kLarger2,
  kLarger3,
  kBold,
  kItalic,
  kSideways,  // a run set horizontally within the line (横組み): its characters turned
  // Small characters beside their character that take no position: the
  // return marks of kanbun on the left of its lower half, the kana of its
  // reading on the right, and notes beside the line on the right or left.
  kReturnMark,
  kKanbunKana,
  kRightNote,
  kLeftNote,
  kWarichu,  // a note in two lines of half-size text within the line (割り注)
  kBoxed,    // a run with a rule round it (罫囲み)
};
inline constexpr int kSpanKinds = 24;

// Upright text, the small characters and the notes within or beside the
// line are set as one unit each, which a line break does not part; side
// lines, sizes and faces go with every character they are drawn on.
constexpr bool isUnitSpan(SpanKind kind) {
  return kind == SpanKind::kUpright || kind == SpanKind::kSuperscript || kind == SpanKind::kSubscript ||
         kind >= SpanKind::kReturnMark;
}

// The units that take no position on the line.
constexpr bool isBesideSpan(SpanKind kind) { return kind >= SpanKind::kReturnMark && kind <= SpanKind::kLeftNote; }

// A size step of the type scale: -3..-1 smaller, 1..3 larger; 0 for no size.
constexpr int sizeStep(SpanKind kind) {
  return kind >= SpanKind::kSmaller1 && kind <= SpanKind::kSmaller3 ? -(static_cast<int>(kind) - static_cast<int>(SpanKind::kSmaller1) + 1)
         : kind >= SpanKind::kLarger1 && kind <= SpanKind::kLarger3 ? static_cast<int>(kind) - static_cast<int>(SpanKind::kLarger1) + 1
                                                                    : 0;
}

// One node of a paragraph's inline tree.
struct Inline {
  enum class Kind : uint8_t {
    kText,      // `text`: characters as a reader sees them
    kRuby,      // `children`: the base; `text`: the reading
    kEmphasis,  // `children`: the base; `text`: the mark over each of its characters
    kSpan,      // `children` under a span of kind `span`
    kFoot,      // what follows is set at the foot of the line
  };
  Kind kind = Kind::kText;
  SpanKind span = SpanKind::kUpright;
  std::u32string text;
  std::vector<Inline> children;

  static Inline textOf(std::u32string text) { return {Kind::kText, SpanKind::kUpright, std::move(text), {}}; }
};

struct Paragraph {
  // 0 body text, 1 a title line (names the work; not set), 2 to 6 a heading
  // of that level.
  int level = 0;
  LineLayout layout;
  int sourceLine = 0;  // 1-based line of the manuscript, 0 when it has none
  // A heading that runs on in the text (an annotation's section or item
  // heading) takes this block of lines with the heading centred in it (行取り);
  // 0 for one that begins a page or column (the notation's own).
  int lineBlock = 0;
  std::vector<Inline> inlines;
};

// The block of lines a run-on heading of `level` takes: 3 for a section
// heading, 2 for an item heading, none for the others.
inline constexpr int kMostLineBlock = 3;
constexpr int runOnLineBlock(int level) { return level == 3 ? 3 : level == 4 ? 2 : 0; }

struct Document {
  std::vector<Paragraph> body;
  std::vector<Paragraph> colophon;  // set on a page of its own at the end
  // From a header or a title line, when the manuscript has one: the work's
  // title (blanks part its lines on the title page) and author.
  bool hasTitle = false, hasAuthor = false;
  std::u32string title, author;
  // What the headings of the whole text say about it.
  int titleLines = 0;         // title lines (and a header); more than one is warned of
  bool hasChapter = false;    // a chapter heading
  bool hasSection = false;    // a section heading
};

// What a reader sees of inlines: their text and bases, without readings.
std::u32string plainText(const std::vector<Inline>& inlines);

// True when the paragraph sets nothing (no inline).
inline bool isEmpty(const Paragraph& p) { return p.inlines.empty(); }

}  // namespace typesetter

#endif  // TYPESETTER_DOCUMENT_H_
