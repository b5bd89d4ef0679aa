// Escaping of texts from the manuscript, in one place: the body's text,
// readings and units, and what reaches places other than the body (the work
// title, the author, heading labels in running heads, title page and index,
// the page script's strings).
#ifndef TYPESETTER_DISPLAYTEXT_H_
#define TYPESETTER_DISPLAYTEXT_H_

#include <span>
#include <string>
#include <string_view>

namespace typesetter {

// One character to escape and what replaces it.
struct Escape {
  char c;
  std::string_view with;
};

// `text` with every character that has an entry in `table` replaced.
std::string escapeChars(std::string_view text, std::span<const Escape> table);

// Escapes &, <, > and " for HTML mark-up.
std::string escapeHtml(std::string_view text);

// Appends text content: &, < and > escaped.
void appendEscaped(std::string& out, char32_t c);
void appendEscaped(std::string& out, std::u32string_view text);

}  // namespace typesetter

#endif  // TYPESETTER_DISPLAYTEXT_H_
