// What a program file writes into its cache directory, and when: once,
// again for what was deleted, nothing in clean mode, nothing at all into a
// cache root that is not private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/trailing_archive.h"
#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::build_records;
using runtime_test::cache_dir_of;
using runtime_test::FileState;
using runtime_test::snapshot;
using test_support::kRoot;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;

namespace fs = std::filesystem;

// The names whose state differs between two snapshots, or that only one has.
std::set<std::string> changed(const std::map<std::string, FileState>& before,
                              const std::map<std::string, FileState>& after) {
  // Compares by name: a name missing from either side, or whose FileState differs, is reported.
  std::set<std::string> names;
  for (const auto& [name, state] : before) {
    auto it = after.find(name);
    if (it == after.end() || !(it->second == state)) names.insert(name);
  }
  for (const auto& [name, state] : after) {
    if (!before.count(name)) names.insert(name);
  }
  return names;
}

std::string record_file(const std::string& path, const std::string& suffix) {
  // Finds the build record with that path and returns its content's CRC plus the suffix, the name
  // it has in the cache directory; an unknown path throws.
  for (const auto& [record, content] : build_records()) {
    if (record == path) return crc_name(content) + suffix;
  }
  throw std::runtime_error("no record " + path);
}

class CacheTest : public testing::Test {
 protected:
  // Every run gets an environment built from the test's own temp folder, so all runs in a test
  // share one cache root.
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, program_env(tmp_.path(), extra_env));
  }
  ProcessResult run(const std::vector<std::string>& args) { return run(PROGRAM, args); }
  // The cache directory derived for PROGRAM under this temp folder.
  std::string cache_dir() { return cache_dir_of(PROGRAM, tmp_.path()); }
  std::string root() { return tmp_ / kRoot; }

  TempFolder tmp_;
};

TEST_F(CacheTest, SecondRunWritesNoFile) {
  // The first run fills the cache directory; the second must leave every entry as it was.
  ASSERT_EQ(run({"extension"}).status, 0);
  auto before = snapshot(cache_dir());
  ASSERT_TRUE(before.count("inc/script/Varnel.pl"));
  ASSERT_TRUE(before.count("inc.lock"));
  ProcessResult again = run({"extension"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(changed(before, snapshot(cache_dir())), std::set<std::string>{});
}

TEST_F(CacheTest, DeletedCrcNamedFileIsWrittenAgainAlone) {
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"a module record", record_file("ZEM/Heavy.pm", ".pm")},
      {"a binary record", record_file("auto/IO/IO.so", ".so")},
      {"the entry script", crc_name(read_file(ENTRY_SCRIPT)) + ".pl"},
      {"the application script", crc_name(read_file(APPLICATION_SCRIPT)) + ".pl"},
      {"an extension library from the zip", crc_name(read_file(TEST_EXTENSION)) + ".so"},
  };
  // One run fills the cache; each case then deletes one file and runs again.
  ASSERT_EQ(run({"extension"}).status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, since the previous case rewrote a file.
    auto before = snapshot(cache_dir());
    ASSERT_TRUE(before.count(c.name)) << c.name;
    ASSERT_TRUE(fs::remove(cache_dir() + "/" + c.name));
    ProcessResult r = run({"extension"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = snapshot(cache_dir());
    EXPECT_EQ(changed(before, after), std::set<std::string>{c.name});
    // Only the deleted file changes, and its rewritten copy has the former size.
    EXPECT_EQ(after[c.name].size, before[c.name].size);
  }
}

TEST_F(CacheTest, MissingCanaryOrTreeUnpacksAgain) {
  const char* const members[] = {"inc/script/main.pl", "inc/lib/ZemTest.pm",
                                 "inc/lib/auto/ZemTest/ZemTest.so", "inc/MANIFEST"};
  // Deleting the canary or the whole inc tree must make the next run unpack every member again.
  for (const char* gone : {"_CANARY_.txt", "inc"}) {
    SCOPED_TRACE(gone);
    ASSERT_EQ(run({"extension"}).status, 0);
    auto before = snapshot(cache_dir());
    // A second link to each member keeps its inode in use, so that a file
    // written anew cannot get the number of the one deleted.
    const std::string held = tmp_ / (std::string("held-") + gone);
    fs::create_directory(held);
    for (size_t i = 0; i < std::size(members); ++i) {
      fs::create_hard_link(cache_dir() + "/" + members[i], held + "/" + std::to_string(i));
    }
    fs::remove_all(cache_dir() + "/" + gone);
    ProcessResult r = run({"extension"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = snapshot(cache_dir());
    for (const char* member : members) {
      ASSERT_TRUE(after.count(member)) << member;
      // A different inode shows that the member was written anew rather than kept.
      EXPECT_NE(after[member].inode, before[member].inode) << member;
    }
    // The canary is older than what it guards.
    const auto day_ago = std::chrono::system_clock::now() - std::chrono::hours(24);
    const int64_t expected_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    day_ago.time_since_epoch()).count();
    // Both times are in seconds since the epoch, and the canary's must lie within 120 seconds of
    // one day ago.
    EXPECT_NEAR(after["_CANARY_.txt"].mtime_ns / 1e9, expected_ns / 1e9, 120);
  }
}

TEST_F(CacheTest, ModuleMissingFromTheTreeIsServedFromTheArchive) {
  ASSERT_EQ(run({"extension"}).status, 0);
  // Only the tree file goes; the canary stays, so the tree is not unpacked again.
  ASSERT_TRUE(fs::remove(cache_dir() + "/inc/lib/ZemTest.pm"));
  ProcessResult r = run({"extension"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string served = cache_dir() + "/" + crc_name(read_file(TEST_MODULE)) + ".pm";
  // The module is loaded from its CRC-named copy in the cache directory, and the tree file stays
  // missing.
  EXPECT_NE(r.out.find("answer 42\nmodule " + served + "\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(cache_dir() + "/inc/lib/ZemTest.pm"));
}

TEST_F(CacheTest, CleanModeLeavesNothingBehind) {
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"the program file", PROGRAM, {"extension"}, 0},
      // Started by itself it cleans up after itself: usage text, status 1.
      {"the runtime without a launcher", RUNTIME, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ZEM_GLOBAL_CLEAN=1 turns clean mode on for the run.
    ProcessResult r = run(c.program, c.args, {"ZEM_GLOBAL_CLEAN=1"});
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_TRUE(fs::is_directory(root()));
    EXPECT_TRUE(fs::is_empty(root()));
    // The temp folder then holds a single entry, the empty cache root.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 1);
  }
}

TEST_F(CacheTest, RuntimeRefusesACacheRootThatIsNotPrivate) {
  const std::string elsewhere = tmp_ / "elsewhere";
  fs::create_directory(elsewhere);
  const struct {
    const char* what;
    std::function<void()> prepare;
    const char* reason;
  } cases[] = {
      {"a symbolic link", [&] { fs::create_directory_symlink(elsewhere, root()); },
       "is a symbolic link"},
      {"writable by others",
       [&] {
         fs::create_directory(root());
         chmod(root().c_str(), 0777);
       },
       "is writable by group or others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a root, since the previous case left its link or folder.
    fs::remove_all(root());
    c.prepare();
    ProcessResult r = run(RUNTIME, {});
    // The runtime exits with 255 and prints nothing on standard output.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // The single error line begins with the runtime's path, the cache root and the reason.
    EXPECT_EQ(r.err.rfind(std::string(RUNTIME) + ": cache folder " + root() + " " + c.reason, 0), 0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Nothing is written through the link into its target.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // A linked root shows the contents of elsewhere, which are already checked above.
    if (!fs::is_symlink(root())) {
      EXPECT_TRUE(fs::is_empty(root()));
    }
  }
}

}  // namespace
