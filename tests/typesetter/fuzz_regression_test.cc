// Replays every input in which the fuzzer once found a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fuzz/fuzz_check.h"

namespace typesetter::testing {
namespace {

TEST(FuzzRegressions, EveryFoundInputNowSetsCleanly) {
  namespace fs = std::filesystem;
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(VIEWER_FUZZ_REGRESSIONS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(fuzzCheck(ss.str()), std::vector<std::string>{}) << entry.path().filename();
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace typesetter::testing
