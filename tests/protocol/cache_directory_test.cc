/*
 * Tests how the cache folder is chosen. The cache id comes from a record at the end of a file, or
 * else from the SHA-1 of the whole file; the tests also cover the hex user name, the id file taken
 * from argv, the temp base, and pick_cache_directory with its refusals. PickTest gives each test a
 * fresh environment: a private TMPDIR, USER "ab" so the root is zem-6162, a program carrying id
 * 0123abcd, and a reset clean-mode cache. pick returns the chosen path or "(none)" and leaves any
 * refusal text in refusal_.
 */
#include "protocol/cache_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "protocol/env.h"
#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::remove_variables_starting_with;
using test_support::SavedEnvironment;
using test_support::TempFolder;
using test_support::write_file;

std::string cache_id_of_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  // 40 hex digits plus the terminating NUL.
  char id[41];
  cache_id_of(fd, id);
  close(fd);
  return id;
}

// Builds the trailing record: the id NUL-padded to 41 bytes, then "CACHE", then a fixed 12-byte
// tail, 58 bytes in all. A file that ends in this record names its own id.
std::string id_field(const std::string& id) {
  std::string field = id;
  field.resize(41, '\0');
  return field + "CACHE" + std::string("\0\0\0\x3a\nZEM.pm\n", 12);
}

TEST(CacheDirectory, HexUserName) {
  const struct {
    const char* user;
    const char* hex;
  } cases[] = {{"SYSTEM", "53595354454d"}, {"ab", "6162"}, {"\xe9", "e9"},
               {"", ""}};
  for (const auto& c : cases) {
    // Each byte becomes two lowercase hex digits, so "ab" gives "6162" and the empty name gives an
    // empty string.
    char* hex = hex_user_name(c.user);
    EXPECT_STREQ(hex, c.hex);
    free(hex);
  }
}

TEST(CacheDirectory, CacheIdFromRecordOrDigest) {
  TempFolder tmp;
  const std::string id40 = "f3ff2bdda1e2ecd35ac103d3903304cf1982375a";
  // A 41-byte id with no NUL at the end, so the record is not recognised.
  std::string not_nul = id40 + "x";  // the 41st byte must be NUL
  const struct {
    const char* name;
    std::string content;
    std::string id;
  } cases[] = {
      {"empty file", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"no record", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"record", std::string(1000, 'x') + id_field(id40), id40},
      {"short id", "image" + id_field("abc"), "abc"},
      {"41st id byte not NUL", not_nul + "CACHE" + std::string(12, 'z'), ""},
      {"id that names another folder", id_field("../x"), ""},
      {"shorter than a record", std::string("\0CACHE", 6) + "123456789012", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tmp / "f", c.content);
    std::string expected = c.id;
    // An empty expected id means the record is rejected. The reference digest comes from
    // cache_id_of on a second file with the same bytes; it must be a full 40 digits and must
    // differ from the empty file's id.
    if (expected.empty()) {
      // Falls back to the digest of the whole file.
      write_file(tmp / "copy", c.content);
      expected = cache_id_of_file(tmp / "copy");
      EXPECT_EQ(expected.size(), 40u);
      EXPECT_NE(expected, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    }
    EXPECT_EQ(cache_id_of_file(tmp / "f"), expected);
  }
}

TEST(CacheDirectory, DigestCoversFilesLargerThanOneBlock) {
  TempFolder tmp;
  std::string content(100000, '\0');
  // A varying byte pattern, so a block that was skipped or read twice would change the digest
  // compared with sha1sum's.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 300);
  write_file(tmp / "f", content);
  std::string expected =
      test_support::run_program({"/usr/bin/sha1sum", tmp / "f"}, {}).out.substr(0, 40);
  EXPECT_EQ(cache_id_of_file(tmp / "f"), expected);
}

TEST(CacheDirectory, IdFile) {
  char* const argv_zem[] = {const_cast<char*>("zeml"),
                            const_cast<char*>("pack.ZEM"), nullptr};
  char* const argv_short[] = {const_cast<char*>("zeml"),
                              const_cast<char*>(".zem"), nullptr};
  char* const argv_zip[] = {const_cast<char*>("zeml"),
                            const_cast<char*>("pack.zip"), nullptr};
  char* const argv_none[] = {const_cast<char*>("zeml"), nullptr};
  const struct {
    const char* program;
    char* const* argv;
    const char* expected;
  } cases[] = {
      {"zeml", argv_zem, "pack.ZEM"},
      {"/opt/bin/ZEML", argv_zem, "pack.ZEM"},
      {"/opt/bin/zeml", argv_short, ".zem"},
      {"/opt/bin/myzeml", argv_zem, "/opt/bin/myzeml"},
      {"/opt/bin/zeml", argv_zip, "/opt/bin/zeml"},
      {"/opt/bin/zeml", argv_none, "/opt/bin/zeml"},
      {"/opt/bin/viewer", argv_zem, "/opt/bin/viewer"},
  };
  // argv[1] is the id file only when the program's base name is zeml in any case and argv[1] ends
  // in .zem in any case, even as the whole name. Otherwise the program path is the id file;
  // "myzeml" shows that the base name must match in full.
  for (const auto& c : cases) {
    EXPECT_STREQ(id_file_for(c.program, c.argv), c.expected) << c.program;
  }
}

class PickTest : public testing::Test {
 protected:
  void SetUp() override {
    // Clearing by prefix also removes USERNAME and ZEM_TMPDIR, so each test sees only what it
    // sets.
    remove_variables_starting_with(
        {"ZEM_", "TMPDIR", "TEMPDIR", "TEMP", "TMP", "USER"});
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    setenv("USER", "ab", 1);
    // Where a cache root another user holds would go instead: nowhere.
    setenv("XDG_CACHE_HOME", (tmp_ / "no-such-folder/cache").c_str(), 1);
    // Clean mode is cached; forgetting it makes each test read ZEM_CLEAN afresh.
    forget_clean_mode();
    // The program ends in a record with id 0123abcd, so its cache folder is cache-0123abcd.
    write_file(tmp_ / "program", "image" + id_field("0123abcd"), 0755);
  }
  void TearDown() override { forget_clean_mode(); }

  // Picks for a program file located at `argv0`, which is then the id file.
  std::string pick(const std::string& argv0, const char* argv1 = nullptr) {
    unsetenv("PATH");
    char* argv[] = {const_cast<char*>(argv0.c_str()), const_cast<char*>(argv1),
                    nullptr};
    // Returns a heap string, freed here, or null with the reason written into refusal_.
    char* dir = pick_cache_directory(argv0.c_str(), argv, refusal_);
    std::string result = dir ? dir : "(none)";
    free(dir);
    return result;
  }
  // "ab" hex-encoded is 6162.
  std::string root() { return tmp_ / "zem-6162"; }

  SavedEnvironment saved_;
  TempFolder tmp_;
  char refusal_[cache_refusal_size];
};

TEST_F(PickTest, CacheIdFolderUnderThePrivateRoot) {
  EXPECT_EQ(pick(tmp_ / "program"), root() + "/cache-0123abcd");
  // The choice is also published in ZEM_TEMP; a cache-id folder leaves ZEM_CLEAN unset.
  EXPECT_STREQ(lookup_env("ZEM_TEMP"), (root() + "/cache-0123abcd").c_str());
  EXPECT_EQ(lookup_env("ZEM_CLEAN"), nullptr);
  struct stat st;
  ASSERT_EQ(lstat(root().c_str(), &st), 0);
  // The root itself is created at once, with mode 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The run sequence creates the cache-id folder, not the choice.
  EXPECT_FALSE(std::filesystem::exists(root() + "/cache-0123abcd"));
}

TEST_F(PickTest, UserName) {
  const struct {
    const char* user;
    const char* username;
    const char* root;
  } cases[] = {
      {"", "ab", "zem-6162"},
      {"\xe9", "ab", "zem-e9"},
  };
  for (const auto& c : cases) {
    SavedEnvironment per_case;
    unsetenv("USER");
    if (c.user) setenv("USER", c.user, 1);
    if (c.username) setenv("USERNAME", c.username, 1);
    EXPECT_EQ(pick(tmp_ / "program"), tmp_ / c.root + "/cache-0123abcd");
  }
  // Without either variable, the real user's login name: users never share
  // a cache root by falling back to one name.
  SavedEnvironment per_case;
  unsetenv("USER");
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // The expected root is built from the passwd login name with the same hex encoding.
  char* hex = hex_user_name(entry->pw_name);
  EXPECT_EQ(pick(tmp_ / "program"), tmp_ / "zem-" + hex + "/cache-0123abcd");
  free(hex);
}

TEST_F(PickTest, TempBaseOthersCouldRenameInIsRefused) {
  // A base that is world-writable without the sticky bit is refused, and no root is created in it.
  chmod(tmp_.path().c_str(), 0777);
  EXPECT_EQ(pick(tmp_ / "program"), "(none)");
  // The mode appears in octal without a leading zero.
  EXPECT_EQ(std::string(refusal_),
            "temp folder " + tmp_.path() +
                " is writable by group or others without the sticky bit (mode 777), "
                "so they could replace the cache folder in it");
  EXPECT_FALSE(std::filesystem::exists(root()));
  // With the sticky bit set, the same folder is accepted.
  chmod(tmp_.path().c_str(), 01777);
  EXPECT_EQ(pick(tmp_ / "program"), root() + "/cache-0123abcd");
  chmod(tmp_.path().c_str(), 0700);
}

TEST_F(PickTest, TempBaseCandidates) {
  TempFolder other;
  mkdir((other / "base").c_str(), 0755);
  write_file(other / "file", "");
  unsetenv("TMPDIR");
  // With no variable set, the system folder /tmp is used.
  EXPECT_EQ(pick_temp_base(), std::string("/tmp"));
  const struct {
    const char* name;
    std::vector<std::pair<const char*, std::string>> vars;
    std::string base;
  } cases[] = {
      {"first usable variable in order",
       {{"ZEM_TMPDIR", other / "file"}, {"TMPDIR", other / "missing"},
        {"TEMPDIR", ""}, {"TEMP", other / "base"}, {"TMP", tmp_.path()}},
       other / "base"},
      {"ZEM_TMPDIR comes first",
       {{"ZEM_TMPDIR", other / "base"}, {"TMPDIR", tmp_.path()}},
       other / "base"},
      {"TMP last of the variables", {{"TMP", other / "base"}}, other / "base"},
      {"the system folder after them", {{"TMP", other / "file"}}, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SavedEnvironment per_case;
    for (const auto& [name, value] : c.vars) setenv(name, value.c_str(), 1);
    char* base = pick_temp_base();
    EXPECT_EQ(base ? std::string(base) : "(none)", c.base);
    free(base);
  }
}

TEST_F(PickTest, NamedCacheDirectoryIsTakenAsItIs) {
  // An explicit ZEM_TEMP is returned unchanged, and no root is made.
  setenv("ZEM_TEMP", (tmp_ / "mine").c_str(), 1);
  EXPECT_EQ(pick(tmp_ / "program"), tmp_ / "mine");
  EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(PickTest, PrivateFolderCountsPastExistingNames) {
  // In clean mode the folder is temp-<pid>, with -1, -2 and so on appended while the name is
  // taken. Here temp-<pid> and temp-<pid>-1 exist, giving -2, which is created at once, unlike a
  // cache-id folder.
  setenv("ZEM_CLEAN", "1", 1);
  const std::string pid = std::to_string(getpid());
  mkdir(root().c_str(), 0700);
  mkdir((root() + "/temp-" + pid).c_str(), 0700);
  mkdir((root() + "/temp-" + pid + "-1").c_str(), 0700);
  const std::string expected = root() + "/temp-" + pid + "-2";
  EXPECT_EQ(pick(tmp_ / "program"), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_STREQ(lookup_env("ZEM_TEMP"), expected.c_str());
  EXPECT_STREQ(lookup_env("ZEM_CLEAN"), "1");
}

TEST_F(PickTest, UnreadableIdFileGivesPrivateFolderButNotCleanMode) {
  const std::string pid = std::to_string(getpid());
  // A missing id file gives a private folder named by the pid and sets ZEM_CLEAN=1 in the
  // environment.
  EXPECT_EQ(pick(tmp_ / "missing"), root() + "/temp-" + pid);
  EXPECT_STREQ(lookup_env("ZEM_CLEAN"), "1");
  EXPECT_FALSE(is_clean_mode());  // decided before the assignment
}

TEST_F(PickTest, GeneralLoaderTakesTheIdOfItsArchive) {
  write_file(tmp_ / "zeml", "loader", 0755);
  // The archive carries id feedbeef and the loader has no record of its own, so the id comes from
  // argv[1].
  write_file(tmp_ / "pack.ZEM", "zip" + id_field("feedbeef"));
  EXPECT_EQ(pick(tmp_ / "zeml", (tmp_ / "pack.ZEM").c_str()),
            root() + "/cache-feedbeef");
}

TEST_F(PickTest, UnsafeCacheRootIsRefused) {
  TempFolder elsewhere;
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"symbolic link",
       [&](const std::string& r) { symlink(elsewhere.path().c_str(), r.c_str()); },
       "is a symbolic link"},
      {"owned by another user",
       [](const std::string& r) {
         mkdir(r.c_str(), 0700);
         ASSERT_EQ(chown(r.c_str(), 54321, 54321), 0);
       },
       "is owned by user 54321"},
      {"writable by others",
       [](const std::string& r) {
         mkdir(r.c_str(), 0700);
         chmod(r.c_str(), 0777);
       },
       "is writable by group or others (mode 777)"},
      {"writable by group",
       [](const std::string& r) {
         mkdir(r.c_str(), 0700);
         chmod(r.c_str(), 0720);
       },
       "is writable by group or others (mode 720)"},
      {"a file", [](const std::string& r) { write_file(r, ""); },
       "is not a directory"},
  };
  // Each unsafe form of the root is refused with a reason after "cache folder <root> ", and
  // ZEM_TEMP stays unset.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder away takes root.
    if (std::string(c.name) == "owned by another user" && geteuid() != 0) {
      continue;
    }
    std::filesystem::remove_all(root());
    c.make(root());
    EXPECT_EQ(pick(tmp_ / "program"), "(none)");
    const std::string expected = "cache folder " + root() + " " + c.reason;
    // Only the prefix is compared, so the refusal text may go on past the reason.
    EXPECT_EQ(std::string(refusal_).substr(0, expected.size()), expected);
    EXPECT_EQ(lookup_env("ZEM_TEMP"), nullptr);
  }
  // Nothing was created through the symbolic link.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

}  // namespace
