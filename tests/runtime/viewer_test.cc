// The viewer program file against the typesetter as a plain program, and
// both where no Perl is installed: a private mount namespace hides the
// system's Perl folders, libperl and the perl program. Each run gets a
// fresh folder over the home directory, where the preview goes, and a
// browser stub that notes what it was asked to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::Isolation;
using runtime_test::isolation_unavailable;
using runtime_test::run_isolated;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

TEST(NoPerl, ProgramFileRunsWithoutThePerlOfTheMachine) {
  std::string why = isolation_unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  TempFolder tmp;
  Isolation isolation;
  isolation.hide_perl = true;
  // The namespace really has no Perl.
  ProcessResult perl = run_isolated(isolation, {"/bin/sh", "-c", "perl -e 'print 1'"},
                                    program_env(tmp.path()));
  ASSERT_NE(perl.status, 0);
  ASSERT_NE(perl.status, 125) << perl.err;
  EXPECT_EQ(perl.out, "");

  for (const char* clean : {"ZEM_GLOBAL_CLEAN=0", "ZEM_GLOBAL_CLEAN=1"}) {
    SCOPED_TRACE(clean);
    ProcessResult r = run_isolated(isolation, {PROGRAM, "extension"},
                                   program_env(tmp.path(), {clean}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("answer 42\n", 0), 0u) << r.out;
  }
}

struct Outcome {
  int status = -1;
  std::string out, err;
  std::string preview;  // with the time of the run taken out; "" if none
  std::string browser;  // what the browser stub was asked to show
};

// The time of the run in the preview's header, "(2024/5/17 9:03:41)".
std::string without_time(const std::string& preview) {
  static const std::regex time(R"(\(\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\))");
  return std::regex_replace(preview, time, "(TIME)", std::regex_constants::format_first_only);
}

class ViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why = isolation_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    fs::create_directory(tmp_ / "stubs");
    write_file(tmp_ / "stubs/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$BROWSER_LOG\"\n",
               0755);
  }

  Outcome run(const std::vector<std::string>& argv, bool hide_perl = false,
              const std::vector<std::string>& extra_env = {}) {
    TempFolder home;
    const std::string log = home / "browser.log";
    std::vector<std::string> env = extra_env;
    env.push_back("BROWSER_LOG=" + log);
    Isolation isolation;
    isolation.home = home.path();
    isolation.hide_perl = hide_perl;
    ProcessResult r = run_isolated(isolation, argv, program_env(tmp_.path(), env, tmp_ / "stubs"));
    Outcome outcome{r.status, r.out, r.err, "", ""};
    const std::string preview = home / "Tosaqua.html";
    if (fs::exists(preview)) {
      outcome.preview = without_time(read_file(preview));
      // The browser is started in the background.
      for (int i = 0; i < 100 && !fs::exists(log); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (fs::exists(log)) outcome.browser = read_file(log);
    return outcome;
  }

  TempFolder tmp_;
};

std::vector<std::string> corpus_novels() {
  std::vector<std::string> novels;
  if (!fs::is_directory(CORPUS_DIR)) return novels;
  for (const auto& entry : fs::directory_iterator(CORPUS_DIR)) {
    if (entry.path().extension() == ".txt") novels.push_back(entry.path());
  }
  std::sort(novels.begin(), novels.end());
  return novels;
}

void expect_same(const Outcome& actual, const Outcome& expected) {
  EXPECT_EQ(actual.status, expected.status) << actual.err;
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.err, expected.err);
  EXPECT_EQ(actual.browser, expected.browser);
  EXPECT_TRUE(actual.preview == expected.preview) << "the previews differ";
}

TEST_F(ViewerTest, SameReportPreviewAndStatusAsTheTypesetter) {
  const std::vector<std::string> novels = corpus_novels();
  if (novels.empty()) GTEST_SKIP() << "no corpus novels in " << CORPUS_DIR;
  write_file(tmp_ / "empty.txt", "");
  std::vector<std::vector<std::string>> cases = {
      {}, {tmp_ / "empty.txt"}, {tmp_ / "missing.txt"}};
  for (const std::string& novel : novels) cases.push_back({novel});
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
    std::vector<std::string> typeset = {TYPESET}, viewer = {VIEWER};
    typeset.insert(typeset.end(), args.begin(), args.end());
    viewer.insert(viewer.end(), args.begin(), args.end());
    Outcome actual = run(viewer);
    expect_same(actual, run(typeset));
    if (args.size() == 1 && args[0].starts_with(CORPUS_DIR)) {
      EXPECT_NE(actual.preview, "");
    }
  }
}

TEST_F(ViewerTest, RuntimeOptionsInFrontAreNotTheApplicationsArguments) {
  // The typesetter gets the single argument "in.txt" (a file that is not
  // there, relative to the current directory).
  expect_same(run({VIEWER, "--zem-options", "-q", "in.txt"}), run({TYPESET, "in.txt"}));
}

TEST_F(ViewerTest, ViewerRunsWithoutThePerlOfTheMachine) {
  const std::string novel = std::string(CORPUS_DIR) + "/rashomon.sjis.txt";
  if (!fs::exists(novel)) GTEST_SKIP() << novel << " is missing";
  Outcome expected = run({TYPESET, novel});
  for (const char* clean : {"ZEM_GLOBAL_CLEAN=0", "ZEM_GLOBAL_CLEAN=1"}) {
    SCOPED_TRACE(clean);
    Outcome actual = run({VIEWER, novel}, true, {clean});
    EXPECT_EQ(actual.status, 0) << actual.err;
    EXPECT_EQ(actual.out, expected.out);
    EXPECT_NE(actual.preview, "");
    EXPECT_TRUE(actual.preview == expected.preview) << "the previews differ";
  }
}

TEST_F(ViewerTest, SixteenAtOnceOnAnEmptyCache) {
  const std::string novel = std::string(CORPUS_DIR) + "/rashomon.sjis.txt";
  if (!fs::exists(novel)) GTEST_SKIP() << novel << " is missing";
  const std::string expected = run({TYPESET, novel}).preview;
  ASSERT_NE(expected, "");

  // Watched from the start: the cache directory is made (empty) beforehand.
  const std::string dir = runtime_test::make_cache_dir(VIEWER, tmp_.path());
  runtime_test::CreationCounter created(dir);

  constexpr int kPrograms = 16;
  std::vector<Outcome> outcomes(kPrograms);
  runtime_test::run_at_once(kPrograms, [&](int i) { outcomes[i] = run({VIEWER, novel}); });
  for (int i = 0; i < kPrograms; ++i) {
    EXPECT_EQ(outcomes[i].status, 0) << i << ": " << outcomes[i].err;
    EXPECT_TRUE(outcomes[i].preview == expected) << i << ": the preview differs";
  }

  std::map<std::string, int> counts = created.counts();
  EXPECT_EQ(counts["inc"], 1);
  EXPECT_EQ(counts["_CANARY_.txt"], 1);
}

}  // namespace
