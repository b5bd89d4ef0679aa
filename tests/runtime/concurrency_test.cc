// Program files started at once on an empty cache share one cache
// directory: each runs, and the extraction tree is unpacked once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/trailing_archive.h"
#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::make_cache_dir;
using runtime_test::run_at_once;
using runtime_test::CreationCounter;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;

namespace fs = std::filesystem;

constexpr int kPrograms = 16;

TEST(Concurrency, ProgramFilesStartedAtOnceUnpackTheTreeOnce) {
  TempFolder tmp;
  // The empty cache directory exists beforehand only so that it can be
  // watched from the start.
  const std::string dir = make_cache_dir(PROGRAM, tmp.path());
  CreationCounter counter(dir);

  std::vector<ProcessResult> results(kPrograms);
  run_at_once(kPrograms, [&](int i) {
    results[i] = run_program({PROGRAM, "extension"}, program_env(tmp.path()));
  });

  for (int i = 0; i < kPrograms; ++i) {
    EXPECT_EQ(results[i].status, 0) << i << ": " << results[i].err;
    // The module from its member's CRC-named copy, never the tree by path.
    EXPECT_EQ(results[i].out.rfind("answer 42\nmodule " + dir + "/" +
                                       crc_name(read_file(TEST_MODULE)) + ".pm\n",
                                   0),
              0u)
        << i << ": " << results[i].out;
  }
  std::map<std::string, int> created = counter.counts();
  EXPECT_EQ(created["inc"], 1);
  EXPECT_EQ(created["_CANARY_.txt"], 1);
  // No temporary file ("<name>.<pid>" beside <name>) is left behind.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const fs::path& path = entry.path();
    const std::string extension = path.extension().string();
    const bool numeric = extension.size() > 1 &&
                         extension.find_first_not_of("0123456789", 1) == std::string::npos;
    EXPECT_FALSE(numeric && fs::exists(path.parent_path() / path.stem())) << path;
  }
}

}  // namespace
