/*
 * Escapes manuscript text for mark-up. escapeChars replaces bytes listed in a table, and
 * escapeHtml uses it with four entries. appendEscaped writes code points as UTF-8 with only &, <
 * and > replaced.
 */
#include "typesetter/displaytext.h"

#include "typesetter/utf8.h"

namespace typesetter {

std::string escapeChars(std::string_view text, std::span<const Escape> table) {
  std::string out;
  out.reserve(text.size());
  // The text is scanned byte by byte, so UTF-8 sequences pass through whole unless the table names
  // one of their bytes.
  for (char c : text) {
    const Escape* entry = nullptr;
    // If a character has more than one entry, the last one wins.
    for (const Escape& e : table)
      if (e.c == c) entry = &e;
    if (entry)
      out += entry->with;
    else
      out += c;
  }
  return out;
}

std::string escapeHtml(std::string_view text) {
  static constexpr Escape kHtml[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};
  return escapeChars(text, kHtml);
}

void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case U'&': out += "&amp;"; return;
    case U'<': out += "&lt;"; return;
    case U'>': out += "&gt;"; return;
    default: appendUtf8(out, c);
  }
}

void appendEscaped(std::string& out, std::u32string_view text) {
  for (char32_t c : text) appendEscaped(out, c);
}

}  // namespace typesetter
