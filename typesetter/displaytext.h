// Texts from the manuscript that reach places other than the body: the work
// title, the author, heading labels (running head, title page, index).
#ifndef TYPESETTER_DISPLAYTEXT_H_
#define TYPESETTER_DISPLAYTEXT_H_

#include <span>
#include <string>
#include <string_view>

namespace typesetter {

// Tells, for each "{" of one line (met in increasing order), whether it opens
// a complete brace group: the ruby state machine takes the base up
// to the first "|" after the "{" and the reading up to the first "}" after
// that "|". A "{" without both on its line is an ordinary character. Linear
// in the line over all queries.
class BraceScanner {
 public:
  explicit BraceScanner(std::u32string_view line);
  // Index of the group's "|" for the "{" at `open`, or npos.
  size_t pipeFor(size_t open);

 private:
  std::u32string_view line_;
  size_t pipe_ = 0;      // first "|" at or after the last query's start
  size_t lastClose_;     // last "}" of the line, or npos
};

// The text as a reader sees it outside the body: every complete brace group
// {base|reading} replaced by its base. Everything else stays.
std::u32string plainText(std::u32string_view text);

// One character to escape and what replaces it.
struct Escape {
  char c;
  std::string_view with;
};

// `text` with every character that has an entry in `table` replaced.
std::string escapeChars(std::string_view text, std::span<const Escape> table);

// Escapes &, <, > and " for HTML mark-up.
std::string escapeHtml(std::string_view text);

}  // namespace typesetter

#endif  // TYPESETTER_DISPLAYTEXT_H_
