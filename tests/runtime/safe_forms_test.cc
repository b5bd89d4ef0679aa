// Nothing from the archive lands outside the cache directory, and a clean
// run's removal never hands a folder's name to a shell as text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::build_records;
using runtime_test::compose_program_file;
using runtime_test::Isolation;
using runtime_test::isolation_unavailable;
using runtime_test::run_isolated;
using runtime_test::stored_zip;
using test_support::kRoot;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

// Every file below `folder` whose name holds `word`.
std::vector<std::string> files_named(const std::string& folder, const std::string& word) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(word) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST(SafeForms, UnsafeRecordPathsAndMemberNamesAreRefused) {
  const std::string loader = read_file(LAUNCHER);
  const std::vector<std::pair<std::string, std::string>> app = {
      {"script/main.pl", read_file(ENTRY_SCRIPT)},
      {"script/Varnel.pl", read_file(APPLICATION_SCRIPT)}};
  const struct {
    const char* what;
    std::string record;  // an extra FILE record with this path
    std::string member;  // an extra zip member with this name
  } cases[] = {
      {"a record path with ..", "../evil.pm", ""},
      {"an absolute record path", "/tmp/evil.pm", ""},
      {"a binary record path with ..", "auto/../../evil.so", ""},
      {"a member name with ..", "", "../evil.txt"},
      {"a member name with .. inside", "", "lib/../../evil.pm"},
      {"an absolute member name", "", "//tmp/evil.txt"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    auto records = build_records();
    if (!c.record.empty()) records.emplace_back(c.record, "1;\n");
    auto members = app;
    if (!c.member.empty()) members.emplace_back(c.member, "evil\n");
    const std::string program = tmp / "bad";
    char id[41];
    snprintf(id, sizeof id, "%040d", ++n);
    write_file(program, compose_program_file(loader, records, stored_zip(members), id), 0755);

    ProcessResult r = run_program({program}, program_env(tmp.path()));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("evil"), std::string::npos) << r.err;
    EXPECT_EQ(files_named(tmp.path(), "evil"), std::vector<std::string>{});
  }
}

TEST(SafeForms, CleanModeRemovesOnlyAPrivateFolderOfACacheRoot) {
  // The runtime started directly with a protocol that names some other
  // folder as a clean run's cache directory: it is not a private folder
  // (its parent is no cache root), so nothing in it is removed.
  TempFolder tmp;
  const std::string folder = tmp / "documents";
  fs::create_directory(folder);
  write_file(folder + "/keep.txt", "keep\n");
  ProcessResult r = run_program(
      {RUNTIME}, program_env(tmp.path(), {"ZEM_INITIALIZED=1", "ZEM_CLEAN=1",
                                          "ZEM_TEMP=" + folder}));
  EXPECT_EQ(r.status, 1) << r.err;  // the usage text: nothing to run
  EXPECT_EQ(read_file(folder + "/keep.txt"), "keep\n");
}

TEST(SafeForms, BackgroundRemovalTakesTheFolderAsAnArgument) {
  std::string why = isolation_unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  TempFolder tmp;
  // A temp base whose name would run a command if it went through a shell
  // as part of a script's text; MARKER names the file that command makes.
  const std::string marker = tmp / "PWNED";
  const std::string base = tmp / "it's \"$(touch $MARKER)\" `touch $MARKER`";
  fs::create_directory(base);
  // The application keeps the private folder busy for two seconds, so the
  // run's own removal fails and leaves it to the background process.
  ProcessResult r = run_isolated(Isolation{}, {PROGRAM, "busy"},
                                 program_env(base, {"ZEM_GLOBAL_CLEAN=1", "ZEM_GLOBAL_DEBUG=1",
                                                    "MARKER=" + marker}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prefix = "Spawned background process to perform cleanup: ";
  size_t at = r.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string script = r.out.substr(at + prefix.size(), r.out.find('\n', at) - at - prefix.size());
  EXPECT_EQ(fs::path(script).parent_path(), fs::path(base));

  const std::string root = base + "/" + kRoot;
  for (int i = 0; i < 150 && !(fs::is_empty(root) && !fs::exists(script)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_FALSE(fs::exists(script));
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
