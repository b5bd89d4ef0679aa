/*
 * Tests how private folders are removed: erase_private_dir, release_cache_directory and
 * erase_tree. fill builds a tree of six files, nested and dot-named. CleanupTest switches clean
 * mode by setting or clearing ZEM_CLEAN and then dropping the cached mode. Removal is expected in
 * clean mode under a parent named zem-6162, but not under "mine" or a bare "zem", and links are
 * expected to be deleted without being followed.
 */
#include "protocol/cleanup.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "protocol/cache_directory.h"
#include "protocol/env.h"
#include "protocol/platform.h"
#include "tests/support/test_support.h"

namespace {

using test_support::SavedEnvironment;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

// A private folder with nested folders, dot files and a name of dots.
void fill(const std::string& dir) {
  fs::create_directories(dir + "/sub/deeper");
  fs::create_directories(dir + "/.hidden-folder");
  // Dot names, "..." and files two folders deep, so a walk that skipped dot entries or stopped at
  // one level would leave some behind.
  for (const char* name : {"viewer", ".dot", "...", "sub/x.so",
                           "sub/deeper/y", ".hidden-folder/z"}) {
    write_file(dir + "/" + name, name);
  }
}

class CleanupTest : public testing::Test {
 protected:
  void SetUp() override { forget_clean_mode(); }
  void TearDown() override { forget_clean_mode(); }
  void clean_mode(bool on) {
    if (on) {
      setenv("ZEM_CLEAN", "1", 1);
    } else {
      unsetenv("ZEM_CLEAN");
    }
    // The mode is cached on first use; forgetting it makes the next call read ZEM_CLEAN again.
    forget_clean_mode();
  }
  SavedEnvironment saved_;
  TempFolder tmp_;
};

TEST_F(CleanupTest, PrivateDirectoryIsRemovedOnlyInCleanMode) {
  const struct {
    const char* name;
    bool clean;
    const char* parent;
    bool removed;
  } cases[] = {
      {"clean mode, inside a cache root", true, "zem-6162", true},
      {"clean mode off", false, "zem-6162", false},
      {"parent is no cache root", true, "mine", false},
      {"parent only resembles a cache root", true, "zem", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmp_ / c.parent + "/temp-1234";
    fill(dir);
    clean_mode(c.clean);
    erase_private_dir(dir.c_str());
    EXPECT_EQ(fs::exists(dir), !c.removed);
    // The parent folder is kept in every case.
    EXPECT_TRUE(fs::is_directory(tmp_ / c.parent));
    fs::remove_all(tmp_ / c.parent);
  }
  clean_mode(true);
  // A null path, an empty path and a path that cannot be listed must each return without removing
  // anything.
  erase_private_dir(nullptr);
  erase_private_dir("");
  erase_private_dir((tmp_ / "zem-6162/gone").c_str());  // listing fails
}

// What the descriptors of this process refer to.
std::vector<std::string> open_paths() {
  std::vector<std::string> paths;
  // Each entry in /proc/self/fd is a link to what that descriptor refers to; entries whose link
  // cannot be read are skipped.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error) paths.push_back(target.string());
  }
  return paths;
}

bool is_held(const std::string& dir) {
  for (const std::string& path : open_paths())
    if (path.rfind(dir, 0) == 0) return true;  // " (deleted)" may follow
  return false;
}

TEST_F(CleanupTest, ReleaseClosesTheFolderThenRemovesItInCleanMode) {
  const struct {
    const char* name;
    bool clean;
    bool opened;
    bool removed;
  } cases[] = {
      {"clean mode", true, true, true},
      {"clean mode off", false, true, false},
      {"never opened: refused by the checks", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmp_ / "zem-6162/temp-1";
    fill(dir);
    clean_mode(c.clean);
    // An fd of -1 stands for a folder that was never opened.
    CacheFolder folder{strdup(dir.c_str()), c.opened ? open_folder(dir.c_str()) : -1};
    ASSERT_EQ(folder.fd >= 0, c.opened);
    ASSERT_EQ(is_held(dir), c.opened);
    release_cache_directory(&folder);
    EXPECT_FALSE(is_held(dir));
    // Release resets both fields in every case, whether or not the folder was removed.
    EXPECT_EQ(folder.fd, -1);
    EXPECT_EQ(folder.path, nullptr);
    // Without an open descriptor, the folder is kept even in clean mode.
    EXPECT_EQ(fs::exists(dir), !c.removed);
    fs::remove_all(tmp_ / "zem-6162");
  }
}

TEST_F(CleanupTest, LinksAreRemovedNeverFollowed) {
  const std::string outside = tmp_ / "outside";
  fill(outside);
  const std::string dir = tmp_ / "zem-6162/temp-1";
  fill(dir);
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/viewer").c_str(), (dir + "/sub/link-to-file").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", (dir + "/dangling").c_str()), 0);
  // The tree is removed, and each link in it is deleted as a link.
  erase_tree(dir.c_str());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  // All six files fill wrote outside the tree survive.
  EXPECT_EQ(test_support::files_below(outside).size(), 6u);

  // A folder that is itself a link is not entered.
  const std::string link = tmp_ / "zem-6162/temp-2";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  erase_tree(link.c_str());
  // Erasing a link that points to a folder leaves that folder's six files in place.
  EXPECT_EQ(test_support::files_below(outside).size(), 6u);
}

}  // namespace
