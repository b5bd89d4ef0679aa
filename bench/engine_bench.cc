// Benchmark of the typesetting engine on the longest novel of the corpus:
// characters per second and peak memory, for the text once and ten times.
//
//   build/bin/engine_bench [NOVEL.sjis.txt]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/novel.h"
#include "typesetter/engine.h"
#include "typesetter/manuscript.h"
#include "typesetter/notation.h"
#include "typesetter/paragraphs.h"

using namespace typesetter;

namespace {

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Median time of `runs` runs of `typeset`, in seconds; the last result in `last`.
template <typename Typeset>
double medianTime(int runs, EngineResult* last, Typeset typeset) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EngineResult r = typeset();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (i + 1 == runs) *last = std::move(r);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const Novel novel = readNovel(argc, argv, "engine_bench");
  if (novel.text.empty()) return 1;
  const std::u32string& text = novel.text;
  const Layout layout;
  auto start = std::chrono::steady_clock::now();
  const std::u32string converted = convertNotation(text, layout.settings);
  const double convertSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The document model of the converted text, and of ten copies of it.
  const Document document = documentFromText(converted, layout.settings);
  Document ten = document;
  ten.body.reserve(document.body.size() * 10);
  for (int i = 1; i < 10; ++i) ten.body.insert(ten.body.end(), document.body.begin(), document.body.end());

  std::printf("novel: %s, %zu characters (%zu after notation conversion, %.1f ms)\n",
              novel.path.c_str(), text.size(), converted.size(), convertSeconds * 1e3);
  std::printf("peak memory before typesetting: %.1f MiB\n", peakMiB());

  const auto title = U"吾輩は猫である", author = U"夏目漱石";
  EngineResult r1, r10, fromText, whole;
  const double t1 = medianTime(21, &r1, [&] { return typesetBook(layout, document, title, author); });
  std::printf("engine on the document model\n");
  std::printf("1x : %8.2f ms  %6.1f M characters/s  %d pages  %zu bytes of mark-up  peak %.1f MiB\n",
              t1 * 1e3, converted.size() / t1 / 1e6, r1.pageCount, r1.pages.size(), peakMiB());
  const double t10 = medianTime(5, &r10, [&] { return typesetBook(layout, ten, title, author); });
  std::printf("10x: %8.2f ms  %6.1f M characters/s  %d pages  %zu bytes of mark-up  peak %.1f MiB\n",
              t10 * 1e3, converted.size() * 10 / t10 / 1e6, r10.pageCount, r10.pages.size(), peakMiB());
  std::printf("10x / 1x time: %.2f (linear: 10; target <= 11)\n", t10 / t1);
  std::printf("target: 1x under 40 ms: %s\n", t1 < 0.040 ? "met" : "NOT met");
  const double tText = medianTime(11, &fromText, [&] { return typesetDocument(layout, converted, title, author); });
  std::printf("from the converted text (its paragraphs read, then set): %8.2f ms\n", tText * 1e3);
  const double tWhole = medianTime(11, &whole, [&] { return typesetManuscript(layout, text, title, author).book; });
  std::printf("the whole path from the manuscript's text (reader, notation, engine): %8.2f ms\n", tWhole * 1e3);
  // Degenerate input, as the bad-input tests set it: a million characters of
  // one kind with no line feed must stay linear (a few hundred ms, not minutes).
  std::printf("a million characters of one kind, no line feed:\n");
  for (char32_t c : {U'漢', U'a', U'ー', U'、', U'「', U'—', U'{', U'|', U'<'}) {
    const std::u32string one(1'000'000, c);
    EngineResult oneResult;
    const double t = medianTime(3, &oneResult, [&] { return typesetDocument(layout, one, U"T", U"A"); });
    std::printf("  U+%04X: %8.2f ms  %d pages\n", static_cast<unsigned>(c), t * 1e3, oneResult.pageCount);
  }
  return 0;
}
