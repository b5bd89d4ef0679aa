// Many launchers of one program file started at once on an empty cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/launcher/launcher_test_support.h"
#include "tests/support/test_support.h"

namespace {

using launcher_test::expected_sources;
using launcher_test::parse_report;
using launcher_test::Report;
using launcher_test::sha1_of;
using test_support::kRoot;
using test_support::program_env;
using test_support::read_file;
using test_support::TempFolder;

// Thirty-two launchers per round, all started before any is waited for, so that they meet the same
// empty cache at once. Rounds repeat this on a fresh folder each time, giving a race that shows
// only now and then several chances to appear.
constexpr int kLaunchers = 32;
constexpr int kRounds = 20;

TEST(Concurrency, LaunchersShareOneCacheDirectory) {
  std::map<std::string, std::string> expected;
  for (const auto& [name, source] : expected_sources("viewer")) {
    expected[name] = read_file(source);
  }
  const std::string id = sha1_of(VIEWER);
  // Declared outside the round loop, so every launcher of every round is held to the file list of
  // the very first launcher.
  std::vector<std::string> reference_view;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder tmp;
    std::vector<std::string> env_strings = program_env(tmp.path(), {});
    std::vector<char*> env;
    // The pointers borrow the buffers of env_strings, which must stay alive until the last
    // posix_spawn; posix_spawn needs the null at the end.
    for (std::string& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);

    // Each launcher's output goes to a file of its own; all are started
    // before any is waited for.
    std::vector<pid_t> pids;
    for (int i = 0; i < kLaunchers; ++i) {
      std::string out = tmp / ("out-" + std::to_string(i));
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Standard error opens the file that standard output just created and truncated, without
      // O_CREAT or O_TRUNC. O_APPEND keeps its writes from overwriting the output already there.
      posix_spawn_file_actions_addopen(&actions, 2, out.c_str(),
                                       O_WRONLY | O_APPEND, 0644);
      char* argv[] = {const_cast<char*>(VIEWER), nullptr};
      pid_t pid;
      ASSERT_EQ(posix_spawn(&pid, VIEWER, &actions, nullptr, argv, env.data()), 0);
      posix_spawn_file_actions_destroy(&actions);
      pids.push_back(pid);
    }
    for (int i = 0; i < kLaunchers; ++i) {
      int status;
      ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "launcher " << i << ": " << read_file(tmp / ("out-" + std::to_string(i)));
    }

    // Every child saw every file complete under its final name (beside,
    // perhaps, another launcher's temporary copy in the making).
    for (int i = 0; i < kLaunchers; ++i) {
      Report report = parse_report(read_file(tmp / ("out-" + std::to_string(i))));
      EXPECT_EQ(report.library, "42");
      std::vector<std::string> view;
      for (const std::string& line : report.files) {
        // The name is the text before the first space. Lines for names that are not embedded
        // files, such as another launcher's temporary copy, are dropped.
        std::string name = line.substr(0, line.find(' '));
        if (expected.count(name)) view.push_back(line);
      }
      ASSERT_EQ(view.size(), expected.size()) << "launcher " << i;
      for (const std::string& line : view) {
        std::string name = line.substr(0, line.find(' '));
        // The field between the first and the last space must equal the size; for example "a.txt
        // 12 x" gives substr(6, 2), which is "12".
        EXPECT_EQ(line.substr(name.size() + 1, line.rfind(' ') - name.size() - 1),
                  std::to_string(expected[name].size()));
      }
      if (reference_view.empty()) reference_view = view;
      EXPECT_EQ(view, reference_view) << "launcher " << i;
    }
    // On disk: exactly the embedded files, no temporary file left.
    std::map<std::string, std::string> in_cache;
    for (const auto& [name, content] : expected) {
      in_cache["cache-" + id + "/" + name] = content;
    }
    // Exact equality with the expected names and contents also proves that no extra file, such as
    // a leftover temporary copy, is below the root.
    EXPECT_EQ(test_support::files_below(tmp / kRoot), in_cache);
  }
}

}  // namespace
