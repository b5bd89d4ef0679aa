// Benchmark of the inline notation on the longest novel of the corpus:
// convertNotation over the whole text and line by line, against readNotation
// line by line without and with its source map. Times are the median thread
// CPU time of 20 runs, so that other work on the machine counts less.
//
//   build/bin/notation_bench [NOVEL.sjis.txt]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/novel.h"
#include "typesetter/notation.h"

using namespace typesetter;

namespace {

double cpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Median over `runs` runs of `work`, in milliseconds; `work` returns a count
// that keeps it from being optimised away.
template <typename Work>
double medianMs(int runs, size_t& sink, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = cpuMs();
    sink += work();
    times.push_back(cpuMs() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const Novel novel = readNovel(argc, argv, "notation_bench");
  if (novel.text.empty()) return 1;
  const std::u32string& text = novel.text;
  std::vector<std::u32string_view> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    lines.push_back(std::u32string_view(text).substr(start, end - start));
    start = end + 1;
  }

  const Settings settings;
  const int runs = 20;
  size_t sink = 0;
  const double whole = medianMs(runs, sink, [&] { return convertNotation(text, settings).size(); });
  const double perLine = medianMs(runs, sink, [&] {
    size_t n = 0;
    for (const auto line : lines) n += convertNotation(line, settings).size();
    return n;
  });
  const double read = medianMs(runs, sink, [&] {
    size_t n = 0;
    for (const auto line : lines) n += readNotation(line, settings).inlines.size();
    return n;
  });
  const double mapped = medianMs(runs, sink, [&] {
    size_t n = 0;
    for (const auto line : lines) n += readNotation(line, settings, true).offsets.size();
    return n;
  });
  std::printf("%s: %zu characters, %zu lines (%zu)\n", novel.path.c_str(), text.size(), lines.size(), sink);
  std::printf("convertNotation, whole text      %8.2f ms\n", whole);
  std::printf("convertNotation, line by line    %8.2f ms\n", perLine);
  std::printf("readNotation, line by line       %8.2f ms\n", read);
  std::printf("readNotation with its source map %8.2f ms\n", mapped);
  return 0;
}
