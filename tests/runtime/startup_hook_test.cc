/*
 * Tests two startup steps of the runtime against the process's own environment.
 * prepare_protocol_env keeps or resets the ZEM_ and Perl variables according to ZEM_INITIALIZED.
 * make_cache_directory picks, creates and exports the cache directory, or reports why it cannot.
 * Each case removes the variables involved and sets only what it needs, so no case depends on an
 * earlier one.
 */
#include "runtime/startup_hook.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "protocol/env.h"
#include "tests/support/test_support.h"

namespace {

using test_support::remove_variables_starting_with;
using test_support::SavedEnvironment;
using test_support::TempFolder;

namespace fs = std::filesystem;

std::string value_of(const char* name) {
  const char* value = lookup_env(name);
  // A null lookup shows as "(absent)", so an unset variable and an empty one compare differently.
  return value ? value : "(absent)";
}

// Only ZEM_INITIALIZED=1 counts as a launcher's; "2" and absence both reset. After a reset,
// ZEM_TEMP and PERL5LIB are gone and ZEM_GLOBAL_DEBUG's value is found under ZEM_DEBUG.
// ZEM_INITIALIZED ends up "1" in every case.
TEST(StartupHook, ResetsTheProtocolUnlessALauncherDid) {
  const struct {
    const char* what;
    const char* initialized;  // null: absent
    bool reset;
  } cases[] = {
      {"started by a launcher", "1", false},
      {"started from within another run", "2", true},
      {"started directly", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SavedEnvironment saved;
    remove_variables_starting_with({"ZEM_", "PERL"});
    setenv("ZEM_TEMP", "/stale", 1);
    setenv("PERL5LIB", "/lib", 1);
    setenv("ZEM_GLOBAL_DEBUG", "yes", 1);
    if (c.initialized) setenv("ZEM_INITIALIZED", c.initialized, 1);
    prepare_protocol_env();
    const std::map<std::string, std::string> expected =
        c.reset ? std::map<std::string, std::string>{{"ZEM_TEMP", "(absent)"},
                                                     {"PERL5LIB", "(absent)"},
                                                     {"ZEM_DEBUG", "yes"},
                                                     {"ZEM_INITIALIZED", "1"}}
                : std::map<std::string, std::string>{{"ZEM_TEMP", "/stale"},
                                                     {"PERL5LIB", "/lib"},
                                                     {"ZEM_DEBUG", "(absent)"},
                                                     {"ZEM_INITIALIZED", "1"}};
    for (const auto& [name, value] : expected) EXPECT_EQ(value_of(name.c_str()), value) << name;
  }
}

TEST(StartupHook, CacheDirectory) {
  TempFolder tmp;
  // The cache root the clean case expects under TMPDIR for USER=tester.
  const std::string root = tmp / "zem-746573746572";
  char* argv[] = {const_cast<char*>("zem"), nullptr};
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::string path;   // expected when it succeeds
    std::string error;  // expected start of the error otherwise
    bool refused;
  } cases[] = {
      {"named by ZEM_TEMP", [&] { setenv("ZEM_TEMP", (tmp / "mine").c_str(), 1); },
       tmp / "mine", "", false},
      {"a private folder in clean mode", [&] { setenv("ZEM_CLEAN", "1", 1); },
       root + "/temp-" + std::to_string(getpid()), "", false},
      {"a cache root that is a link",
       [&] { fs::create_directory_symlink(tmp.path(), root); }, "",
       "zem: cache folder " + root + " is a symbolic link", true},
      {"a folder that cannot be made",
       [&] { setenv("ZEM_TEMP", (tmp / "missing/deeper").c_str(), 1); }, "",
       "zem: creation of private cache subdirectory " + tmp / "missing/deeper" +
           " failed: No such file or directory",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SavedEnvironment saved;
    remove_variables_starting_with({"ZEM_", "TMP", "TEMP"});
    // TMPDIR and USER are fixed so that the runtime's cache root is always root.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    setenv("USER", "tester", 1);
    forget_clean_mode();
    // A link or folder left at root by an earlier case would change the outcome.
    fs::remove_all(root);
    c.prepare();
    CacheDirectory dir = make_cache_directory(argv);
    if (c.error.empty()) {
      EXPECT_EQ(dir.error, "");
      EXPECT_EQ(dir.path, c.path);
      struct stat st;
      ASSERT_EQ(stat(dir.path.c_str(), &st), 0);
      // Only the permission bits are compared: the directory must be owner-only, and its path must
      // be exported as ZEM_TEMP.
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(value_of("ZEM_TEMP"), c.path);
    } else {
      EXPECT_EQ(dir.path, "");
      // rfind at position 0 is a prefix match, because the error may go on after the expected
      // start.
      EXPECT_EQ(dir.error.rfind(c.error, 0), 0u) << dir.error;
      EXPECT_EQ(dir.refused, c.refused);
    }
    fs::remove_all(tmp / "mine");
  }
}

}  // namespace
