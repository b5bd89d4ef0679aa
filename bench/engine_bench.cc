// Benchmark of the typesetting engine on the longest novel of the corpus:
// characters per second and peak memory, for the text once and ten times.
//
//   build/bin/engine_bench [NOVEL.sjis.txt]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "typesetter/encoding.h"
#include "typesetter/engine.h"
#include "typesetter/notation.h"
#include "typesetter/run.h"

using namespace typesetter;

namespace {

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Median time of `runs` runs of the engine, in seconds.
double timeEngine(const std::u32string& text, int runs, EngineResult* last) {
  const Layout layout;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EngineResult r = typesetDocument(layout, text, U"吾輩は猫である", U"夏目漱石");
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (i + 1 == runs) *last = std::move(r);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : VIEWER_CORPUS_DIR "/neko.sjis.txt";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "engine_bench: cannot read %s\n", path.c_str());
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::u32string text = decodeText(ss.str(), kCp932);
  normalizeLineEnds(text);
  if (text.empty()) {
    std::fprintf(stderr, "engine_bench: cannot decode %s as CP932\n", path.c_str());
    return 1;
  }
  const Settings settings;
  auto start = std::chrono::steady_clock::now();
  const std::u32string converted = convertNotation(text, settings);
  const double convertSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::u32string ten;
  ten.reserve(converted.size() * 10);
  for (int i = 0; i < 10; ++i) ten += converted;

  std::printf("novel: %s, %zu characters (%zu after notation conversion, %.1f ms)\n",
              path.c_str(), text.size(), converted.size(), convertSeconds * 1e3);
  std::printf("peak memory before typesetting: %.1f MiB\n", peakMiB());

  EngineResult r1, r10;
  const double t1 = timeEngine(converted, 21, &r1);
  std::printf("1x : %8.2f ms  %6.1f M characters/s  %d pages  %zu bytes of mark-up  peak %.1f MiB\n",
              t1 * 1e3, converted.size() / t1 / 1e6, r1.pageCount, r1.pages.size(), peakMiB());
  const double t10 = timeEngine(ten, 5, &r10);
  std::printf("10x: %8.2f ms  %6.1f M characters/s  %d pages  %zu bytes of mark-up  peak %.1f MiB\n",
              t10 * 1e3, ten.size() / t10 / 1e6, r10.pageCount, r10.pages.size(), peakMiB());
  std::printf("10x / 1x time: %.2f (linear: 10; target <= 11)\n", t10 / t1);
  std::printf("target: 1x under 40 ms: %s\n", t1 < 0.040 ? "met" : "NOT met");
  return 0;
}
