#include "typesetter/file_io.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/typesetter/file_io_test.h"

namespace typesetter {
namespace {

TEST_F(FileIo, ReadsWholeFilesAndNamesTheFailingCall) {
  const std::string path = (dir_ / "m.txt").string();
  std::string big(200000, 'x');
  std::ofstream(path, std::ios::binary) << big;
  std::string bytes;
  EXPECT_EQ(readFile(path, bytes), "");
  EXPECT_EQ(bytes, big);
  EXPECT_EQ(readFile((dir_ / "missing").string(), bytes), "open: No such file or directory");
  EXPECT_EQ(readFile(dir_.string(), bytes), "not a regular file (a directory)");
}

TEST_F(FileIo, WritesWholeOrNotAtAll) {
  const std::string path = (dir_ / "Tosaqua.html").string();
  ASSERT_EQ(writeFileWhole(path, "old"), "");
  ASSERT_EQ(writeFileWhole(path, "new preview"), "");
  std::string bytes;
  readFile(path, bytes);
  EXPECT_EQ(bytes, "new preview");
  EXPECT_EQ(names(), std::set<std::string>{"Tosaqua.html"});  // no temporary file left

  // A folder that does not exist, and a path that is a folder.
  EXPECT_EQ(writeFileWhole((dir_ / "no" / "Tosaqua.html").string(), "x").rfind("open ", 0), 0u);
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(writeFileWhole((dir_ / "folder").string(), "x").rfind(kRenameOverAFolder, 0), 0u);
  EXPECT_EQ(names(), (std::set<std::string>{"Tosaqua.html", "folder"}));
}

// Bytes come back as they were written: no line end is translated, no
// control character ends the reading (text mode on Windows would do both).
TEST_F(FileIo, KeepsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string bytes = "a\r\nb\nc\rd\x1a" + all + "\n";
  const std::string path = (dir_ / "bytes.txt").string();
  ASSERT_EQ(writeFileWhole(path, bytes), "");
  EXPECT_EQ(fs::file_size(path), bytes.size());
  std::string back;
  ASSERT_EQ(readFile(path, back), "");
  EXPECT_EQ(back, bytes);
}

}  // namespace
}  // namespace typesetter
