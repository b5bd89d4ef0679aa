#include "typesetter/displaytext.h"

namespace typesetter {

std::string escapeChars(std::string_view text, std::span<const Escape> table) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const Escape* entry = nullptr;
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

}  // namespace typesetter
