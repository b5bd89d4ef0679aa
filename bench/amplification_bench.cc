// How large a preview a manuscript can make: the preview's size over the
// manuscript's for the worst cases known, each at a few sizes (a ratio that
// grows with the size is quadratic).
//
//   build/bin/amplification_bench
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "typesetter/run.h"

using namespace typesetter;

namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  std::string manuscript;  // UTF-8
};

}  // namespace

int main() {
  std::vector<Case> cases;
  for (size_t scale : {1, 4}) {
    // A long title line, named in every page's running head.
    cases.push_back({"title line of 100,000 characters", "# " + repeat("題", 100000 * scale / 4) + "\n" +
                                                            repeat(repeat("あ", 41) + "\n", 20000 * scale)});
    // A long heading, named in the running head of its section's pages and in the index.
    cases.push_back({"section heading of 100,000 characters",
                     "# 題\n### " + repeat("節", 100000 * scale / 4) + "\n" + repeat(repeat("あ", 41) + "\n", 20000 * scale)});
    // Empty lines: a paragraph of mark-up each (at the very end they are dropped).
    cases.push_back({"empty lines", repeat("あ\n" + repeat("\n", 99), 2000 * scale)});
    // The largest indent the notation takes: one character a line.
    cases.push_back({"999字下げ block", "［＃ここから９９９字下げ］\n" + repeat(repeat("あ", 41) + "\n", 20000 * scale)});
  }
  std::printf("%-40s %12s %14s %8s %9s\n", "case", "manuscript", "preview", "ratio", "time");
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"bench.txt", c.manuscript};
    std::ostringstream out, err;
    Preview preview;
    const auto start = std::chrono::steady_clock::now();
    preparePreview(args, out, err, preview);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %12zu %14zu %8.1f %8.2fs\n", c.name, c.manuscript.size(), preview.html.size(),
                static_cast<double>(preview.html.size()) / static_cast<double>(c.manuscript.size()), seconds);
  }
  std::printf("target: every ratio at most 10\n");
  return 0;
}
