// The typesetting state shared by the document structure, the line filling,
// the character measure and the mark-up: the four buffers, the counters, the
// heading class, the ruby state and the pending run.
#ifndef TYPESETTER_CONTEXT_H_
#define TYPESETTER_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "typesetter/charclass.h"
#include "typesetter/settings.h"

namespace typesetter {

// What the line filling knows of each thing set on the current line: where
// it starts in the paragraph buffer and how far the line had got before it.
// A line break can only go before an item; the items of the line are what
// the kinsoku rules look back over.
struct LineItem {
  enum Kind : uint8_t {
    kChar,   // one placed character
    kSpan,   // a latin or no-break run (written as a span when it ends)
    kOpen,   // the "<ruby>" of the ruby group being set
    kGroup,  // a finished ruby group, from its "<ruby>" to its "</ruby>"
  };
  size_t off = 0;         // byte offset in the paragraph buffer
  double pos = 0;         // `tmpcnt` before the item: positions used on the line
  long long chars = 0;    // `charcnt` before the item
  Kind kind = kChar;
  bool noStart = false;   // may not begin a line (kinsokua, kinsokub)
  bool noEnd = false;     // may not end a line (kinsokuc)
  bool empty = false;     // a ruby group with an empty base
};

// A latin run or a no-break run being collected. At most one is
// pending: a character of the other kind ends it first.
struct PendingRun {
  bool active = false;
  bool latin = false;     // latin run, else no-break run
  std::string text;       // UTF-8
  size_t count = 0;       // characters collected
  unsigned segment = 0;   // body text, ruby base or ruby text it belongs to
  size_t off = 0;         // the run's place in the paragraph buffer
  size_t item = 0;        // its line item (or the finished ruby group holding it)
};

enum class RubyState { kHonmon, kRuby, kRt };

struct Context {
  Context(const Layout& l, const CharClasses& c) : layout(l), settings(l.settings), classes(c) {}

  const Layout& layout;
  const Settings& settings;
  const CharClasses& classes;

  // Buffers (UTF-8): paragraph, column, page, document.
  std::string tmptext, tmptext2, tmptext3, tmptext4;

  // Counters.
  double tmpcnt = 0;
  long long charcnt = 0;
  int linecnt = 0;
  int columncnt = 0;
  int pagecnt = 0;
  int tmplinefrom = 1;
  long long numofchars = 0;  // total character count

  // The paragraph being set.
  std::string pclass;      // "" or "h1".."h6"
  std::string pclasscode;  // "" or " class=\"hN\""
  double capacity = 0;     // getTruecpl(cpl, pclass)
  RubyState state = RubyState::kHonmon;

  // Running heads, already escaped for mark-up.
  std::string doctitleMarkup;
  std::string sectitleMarkup;

  // Line filling.
  std::vector<LineItem> items;  // the things set on the current line
  // Index in `items` of the open ruby group's kOpen item; -1 when no group is
  // open or when the open group began on an earlier line.
  long groupIdx = -1;
  unsigned segment = 0;  // advanced at every "{", "|" and "}" of a ruby group
  PendingRun run;
  double measuring = 0;  // width of the character being measured, in `tmpcnt` already

  // The character that the current step is to place (`cc`).
  std::string cc;
  char32_t ccCode = 0;
  bool ccPlace = false;
};

}  // namespace typesetter

#endif  // TYPESETTER_CONTEXT_H_
