/*
 * Tests the path helpers for the running program. They split a path into base name and folder, ask
 * the system for the program's own location, and search PATH for the first runnable file; the last
 * two record their result in ZEM_PROGNAME.
 */
#include "protocol/program_location.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "protocol/env.h"
#include "tests/support/test_support.h"

namespace {

using test_support::SavedEnvironment;
using test_support::TempFolder;
using test_support::write_file;

TEST(ProgramLocation, BaseName) {
  const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"/tmp/viewer", "viewer"},
      {"viewer", "viewer"},
      {"/tmp/", ""},
      {"a\\b", "a\\b"},  // a backslash is an ordinary character here
  };
  // base_name returns the text after the last '/', which is empty when the path ends with one.
  for (const auto& c : cases) EXPECT_STREQ(base_name(c.path), c.base) << c.path;
}

TEST(ProgramLocation, FolderOf) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {nullptr, "."},
      {"", "."},
      {"/tmp/zem-6162/temp-1234", "/tmp/zem-6162"},
      {"/tmp/zem-6162//cache-x/", "/tmp/zem-6162"},
      {"viewer", "."},
      {"/viewer", "."},   // no parent folder with a name
      {"/", "."},
      {"//x", "/"},       // the first character always belongs
      {"a/b", "a"},
      {"a//b//", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(folder_of(c.path), c.folder) << (c.path ? c.path : "null");
  }
  // A folder part of max_program_path characters gives null, while one character fewer still fits.
  std::string too_long(max_program_path, 'x');
  EXPECT_EQ(folder_of((too_long + "/name").c_str()), nullptr);
  too_long.resize(max_program_path - 1);
  EXPECT_NE(folder_of((too_long + "/name").c_str()), nullptr);
}

TEST(ProgramLocation, AsksTheSystemFirst) {
  SavedEnvironment saved;
  char real[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
  char path_copy[] = "/nowhere";
  // The system's answer wins over both the given name and the path list.
  EXPECT_STREQ(locate_self("whatever", path_copy), real);
  EXPECT_STREQ(lookup_env("ZEM_PROGNAME"), real);
}

class PathSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    // A search skips the folder named by ZEM_TEMP, so a leftover value would change the results.
    unsetenv("ZEM_TEMP");
    for (const char* d : {"a", "b", "c"}) mkdir((tmp_ / d).c_str(), 0755);
    mkdir((tmp_ / "a/viewer").c_str(), 0755);                // not a file
    write_file(tmp_ / "b/viewer", "#!/bin/sh\n", 0644);      // not runnable
    write_file(tmp_ / "c/viewer", "#!/bin/sh\n", 0755);
  }
  std::string located(const std::string& path) {
    std::string copy = path;
    // locate_on_path takes a writable buffer, so each call gets its own copy.
    return locate_on_path("viewer", copy.data());
  }
  SavedEnvironment saved_;
  TempFolder tmp_;
};

TEST_F(PathSearchTest, FirstRunnableFileInPathOrder) {
  // Empty entries are skipped, trailing separators dropped.
  std::string path = tmp_ / "a" + "::" + tmp_ / "b//" + ":" + tmp_ / "c";
  // a holds a folder named viewer and b holds a file that is not runnable, so c is the first hit.
  EXPECT_EQ(located(path), tmp_ / "c/viewer");
  EXPECT_EQ(std::string(lookup_env("ZEM_PROGNAME")), tmp_ / "c/viewer");
  // With no hit, the bare name comes back and becomes ZEM_PROGNAME.
  EXPECT_EQ(located(tmp_ / "a"), "viewer");
  EXPECT_EQ(std::string(lookup_env("ZEM_PROGNAME")), "viewer");
}

TEST_F(PathSearchTest, SkipsTheCacheDirectory) {
  setenv("ZEM_TEMP", (tmp_ / "c").c_str(), 1);
  EXPECT_EQ(located(tmp_ / "c"), "viewer");
  // Compared before the trailing separator is dropped.
  EXPECT_EQ(located(tmp_ / "c/"), tmp_ / "c/viewer");
}

TEST_F(PathSearchTest, OverlongEntryEndsTheSearch) {
  std::string huge = "/" + std::string(max_program_path, 'x');
  // The overlong first entry stops the search, although c, after it, holds a runnable file.
  EXPECT_EQ(located(huge + ":" + tmp_ / "c"), "viewer");
}

TEST_F(PathSearchTest, NameWithSeparatorIsTakenAsItIs) {
  char path_copy[] = "/nowhere";
  // A name containing '/' is returned as given, and a null PATH returns the name without a search.
  EXPECT_STREQ(locate_on_path("./missing/viewer", path_copy),
               "./missing/viewer");
  EXPECT_STREQ(locate_on_path("viewer", nullptr), "viewer");
}

}  // namespace
