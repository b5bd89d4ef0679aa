// What only Windows has: device names and a rename that must replace.
#include "typesetter/file_io.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/typesetter/file_io_test.h"

namespace typesetter {

const char kRenameOverAFolder[] = "rename: Access";

namespace {

// A device name is a file name in every folder: it is refused, not read.
TEST_F(FileIo, RefusesDevicesAndFilesOverTheLimit) {
  const std::string big = (dir_ / "big.txt").string();
  std::ofstream(big, std::ios::binary) << std::string((size_t{1} << 20) + 1, 'x');
  const struct {
    std::string path;
    size_t limit;
    std::string error;
  } cases[] = {
      {"NUL", SIZE_MAX, "not a regular file (a character device)"},
      {(dir_ / "NUL").string(), SIZE_MAX, "not a regular file (a character device)"},
      {big, size_t{1} << 20, "larger than 1 MiB, the most a manuscript may have"},
      {big, size_t{2} << 20, ""},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(readFile(c.path, bytes, c.limit), c.error) << c.path;
  }
}

// A preview another program holds open without sharing its deletion cannot
// be replaced: the failure is told with its call, the old preview stays
// whole and no temporary file is left. Once it is closed, the replace works.
TEST_F(FileIo, APreviewHeldOpenStaysWholeUntilItIsClosed) {
  const std::string path = (dir_ / "Tosaqua.html").string();
  ASSERT_EQ(writeFileWhole(path, "old"), "");
  {
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader.good());
    EXPECT_EQ(writeFileWhole(path, "new").rfind("rename: ", 0), 0u);
    std::string bytes;
    ASSERT_EQ(readFile(path, bytes), "");
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(names(), std::set<std::string>{"Tosaqua.html"});
  }
  ASSERT_EQ(writeFileWhole(path, "new"), "");
  std::string bytes;
  ASSERT_EQ(readFile(path, bytes), "");
  EXPECT_EQ(bytes, "new");
}

}  // namespace
}  // namespace typesetter
