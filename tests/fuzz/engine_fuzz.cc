// libFuzzer target: the whole path (Aozora reader, notation, engine) on any
// input, under several layouts, with the book read back and checked (no
// crash or stop, no hang, well-formed mark-up, every reading over its base,
// no text lost or out of order, page structure intact, the line rules where a
// line is wide enough for them, index entries on their headings' pages). See
// fuzz_check.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto faults = typesetter::testing::fuzzCheck(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!faults.empty()) {
    std::fprintf(stderr, "%zu faults:\n", faults.size() - 1);
    for (size_t i = 0; i < faults.size() && i < 10; ++i)
      std::fprintf(stderr, "  %s\n", faults[i].c_str());
    std::abort();
  }
  return 0;
}
