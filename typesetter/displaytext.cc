#include "typesetter/displaytext.h"

namespace typesetter {

BraceScanner::BraceScanner(std::u32string_view line)
    : line_(line), lastClose_(line.rfind(U'}')) {}

size_t BraceScanner::pipeFor(size_t open) {
  constexpr size_t npos = std::u32string_view::npos;
  if (pipe_ <= open) pipe_ = open + 1;
  while (pipe_ < line_.size() && line_[pipe_] != U'|') ++pipe_;
  if (pipe_ >= line_.size() || lastClose_ == npos || lastClose_ < pipe_) return npos;
  return pipe_;
}

std::u32string plainText(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(U'\n', start);
    if (end == std::u32string_view::npos) end = text.size();
    const std::u32string_view line = text.substr(start, end - start);
    BraceScanner braces(line);
    for (size_t i = 0; i < line.size(); ++i) {
      const size_t pipe = line[i] == U'{' ? braces.pipeFor(i) : std::u32string_view::npos;
      if (pipe == std::u32string_view::npos) {
        out += line[i];
        continue;
      }
      out.append(line.substr(i + 1, pipe - i - 1));
      i = line.find(U'}', pipe + 1);
    }
    if (end == text.size()) break;
    out += U'\n';
    start = end + 1;
  }
  return out;
}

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
