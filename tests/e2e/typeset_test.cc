// The typeset program run as a user runs it: a real process, a real home
// directory (replaced by a fresh folder in a private mount namespace, so that
// the developer's own preview is never touched) and a stub of the browser
// command first on PATH.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/test_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

const std::string kTypeset = TYPESET_BIN;
const std::string kSample = VIEWER_SOURCE_DIR "/examples/sample.txt";

// The home directory of the real user, from the user database, canonical.
std::string realHome() { return fs::canonical(::getpwuid(::getuid())->pw_dir).string(); }

// Runs `argv` (looked up on PATH) in the folder `cwd`, with this process's
// environment changed by `env` (an empty value removes a variable).
ProcessResult runIn(const std::string& cwd, std::vector<std::string> argv,
                    const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> environment;
  for (const std::string& entry : test_support::current_environment()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name)) environment.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) environment.push_back(name + "=" + value);
  argv.insert(argv.begin(), {"/usr/bin/env", "-C", cwd});
  return test_support::run_program(argv, environment);
}

class Typeset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TempFolder probe;
    namespaces_ =
        runIn(probe.path(), {"unshare", "-m", "sh", "-c", "mount --bind \"$1\" \"$1\"", "sh", probe.path()}).status ==
        0;
  }

  void SetUp() override {
    for (const char* browser : {"xdg-open", "chrome"}) {
      write_file(stubs_ / browser,
                 "#!/bin/sh\nprintf '%s %s\\n' \"${0##*/}\" \"$*\" >> '" + stubs_ / "browser.log" + "'\n", 0755);
    }
  }

  std::map<std::string, std::string> environment() const {
    return {{"PATH", stubs_.path() + ":" + std::getenv("PATH")}};
  }

  // Runs typeset with the conventions of Unix: its home is `home_`.
  ProcessResult typesetAtHome(const std::vector<std::string>& args) {
    std::vector<std::string> command = {kTypeset};
    command.insert(command.end(), args.begin(), args.end());
    return runAtHome(command);
  }

  // Runs `command` with `home_` in place of the home folder.
  ProcessResult runAtHome(const std::vector<std::string>& command) {
    if (!namespaces_) return {};
    std::vector<std::string> argv = {"unshare", "-m", "sh", "-c",
                                     "mount --bind \"$1\" \"$2\" || exit 97; shift 2; exec \"$@\"", "sh",
                                     home_.path(), realHome()};
    argv.insert(argv.end(), command.begin(), command.end());
    return runIn(work_.path(), argv, environment());
  }

  // What the browser stub was started with: waits for it, or makes sure that
  // it was not started.
  std::string browserLog(bool started) {
    const std::string log = stubs_ / "browser.log";
    for (int i = 0; i < (started ? 500 : 30) && !fs::exists(log); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(log) ? read_file(log) : "";
  }

  std::vector<std::string> homeFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.path())) names.push_back(entry.path().filename());
    return names;
  }

  static bool namespaces_;
  TempFolder home_, stubs_, work_;
};

bool Typeset::namespaces_ = false;

#define REQUIRE_NAMESPACES()                                                                  \
  if (!namespaces_) GTEST_SKIP() << "needs a private mount namespace (unshare -m, as root) " \
                                    "so that the real ~/Tosaqua.html stays untouched"

TEST_F(Typeset, SampleRunWritesThePreviewReportsAndStartsTheBrowser) {
  REQUIRE_NAMESPACES();
  const ProcessResult run = typesetAtHome({kSample});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string preview = realHome() + "/Tosaqua.html";
  const std::regex report("\n\\[ プレビュー書出終了 \\]\n\n元ファイル : " + kSample + "\n書出先HTML: " + preview +
                          "\n[0-9]+文字／全[0-9]+頁（42文字 × 17行）\n\n\n\n");
  EXPECT_TRUE(std::regex_match(run.out, report)) << run.out;
  EXPECT_EQ(homeFiles(), std::vector<std::string>{"Tosaqua.html"});
  const std::string html = read_file(home_ / "Tosaqua.html");
  EXPECT_NE(html.find("<title>夜の帳面</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>夜の帳面</h1>野分 透  ("), std::string::npos);
  EXPECT_EQ(browserLog(true), "xdg-open " + preview + "\n");
}

TEST_F(Typeset, UserErrorsEndWithStatusZeroAndWriteNothing) {
  REQUIRE_NAMESPACES();
  write_file(work_ / "empty.txt", "");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"no argument", {}, "[Error!] ファイルを指定してください\n"},
      {"empty path", {""}, "[Error!] ファイルを指定してください\n"},
      {"empty file", {"empty.txt"}, "[Error!] テキストが空です\n"},
      {"empty file, empty text", {"empty.txt", ""}, "[Error!] テキストが空です\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = typesetAtHome(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(homeFiles().empty());
  EXPECT_EQ(browserLog(false), "");
}

TEST_F(Typeset, FailuresNameTheFileAndTheReason) {
  REQUIRE_NAMESPACES();
  write_file(work_ / "two.txt", "\xA4\xA2\n");  // EUC-JP and cp932 alike
  write_file(work_ / "none.txt", "ok\n\xFF\xFF\n");
  write_file(work_ / "order.txt", std::string("\x00\x41\x41\x00", 4));
  fs::create_directory(work_ / "folder.txt");
  const struct {
    std::string file, reason;
  } cases[] = {
      {"missing.txt", "cannot read the manuscript missing.txt: open: No such file or directory"},
      {"folder.txt", "cannot read the manuscript folder.txt: not a regular file (a directory)"},
      {"two.txt", "cannot detect the encoding of two.txt: more than one encoding fits"},
      {"none.txt", "cannot detect the encoding of none.txt: no encoding fits"},
      {"order.txt", "cannot detect the encoding of order.txt: the byte order is undecidable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessResult run = typesetAtHome({c.file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "typeset: " + c.reason + "\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(homeFiles().empty());
  EXPECT_EQ(browserLog(false), "");
}

TEST_F(Typeset, TextArgumentIsTypesetInsteadOfTheFile) {
  REQUIRE_NAMESPACES();
  // The file need not exist; one bad byte of the text costs one character.
  const ProcessResult run = typesetAtHome({"/nowhere/[作者] 作品.txt", "本文\xFFです"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string html = read_file(home_ / "Tosaqua.html");
  EXPECT_NE(html.find("<title>作品</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>作品</h1>作者  ("), std::string::npos);
  EXPECT_NE(html.find("本文\uFFFDです"), std::string::npos);
}

TEST_F(Typeset, PreviewThatCannotBeWrittenIsAFailure) {
  REQUIRE_NAMESPACES();
  fs::create_directory(home_ / "Tosaqua.html");
  const ProcessResult run = typesetAtHome({kSample});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "typeset: cannot write the preview " + realHome() + "/Tosaqua.html" +
                         ": rename: Is a directory\n");
  EXPECT_EQ(run.out, "");  // no report of success
  EXPECT_EQ(homeFiles(), std::vector<std::string>{"Tosaqua.html"});  // no temporary file left
  EXPECT_EQ(browserLog(false), "");
}

// A private manuscript gives a private preview, and a preview the user made
// private stays so: another user of the machine reads neither, in a home
// folder they may enter.
TEST_F(Typeset, PreviewIsNoMoreReadableThanTheManuscript) {
  REQUIRE_NAMESPACES();
  test_support::OtherUser neighbour;
  const mode_t saved = ::umask(022);
  ::chmod(home_.path().c_str(), 0755);
  const std::string text = read_file(kSample);
  write_file(work_ / "private.txt", text);
  ::chmod((work_ / "private.txt").c_str(), 0600);
  write_file(work_ / "open.txt", text);
  ::chmod((work_ / "open.txt").c_str(), 0644);
  const std::string preview = home_ / "Tosaqua.html";
  const struct {
    const char* what;
    const char* manuscript;
    int preview_before;  // mode of a preview there before, -1 none
    unsigned mode;
  } cases[] = {
      {"a private manuscript", "private.txt", -1, 0600},
      {"a private manuscript over an open preview", "private.txt", 0644, 0600},
      {"an open manuscript over a private preview", "open.txt", 0600, 0600},
      {"an open manuscript", "open.txt", -1, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(preview);
    if (c.preview_before >= 0) {
      write_file(preview, "old");
      ::chmod(preview.c_str(), c.preview_before);
    }
    const ProcessResult run = typesetAtHome({c.manuscript});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st;
    ASSERT_EQ(::stat(preview.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    if (neighbour.exists()) {
      const ProcessResult look = test_support::run_program(neighbour.as({"/bin/cat", preview}), {});
      EXPECT_EQ(look.status == 0, (c.mode & 0004) != 0) << look.err;
    }
  }
  ::umask(saved);
}

// Memory running out is said in words, with the file, not in the library's
// own text of the exception.
TEST_F(Typeset, RunningOutOfMemoryIsSaidInWords) {
  REQUIRE_NAMESPACES();
  std::string line;
  for (int i = 0; i < 200; ++i) line += "本文です。";
  std::string text;
  for (int i = 0; i < 5000; ++i) text += line + "\n";
  write_file(work_ / "long.txt", text);
  const ProcessResult run = runAtHome({"/usr/bin/prlimit", "--as=150000000", "--", kTypeset, "long.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "typeset: cannot typeset long.txt: not enough memory\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(homeFiles().empty());
}

TEST_F(Typeset, WindowsConventions) {
  // "C:\work\[作者] 作品①.txt" in Shift_JIS bytes: here one file name in the
  // current folder. ① exists only in the Windows extensions.
  const std::string name = "C:\\work\\[\x8D\xEC\x8E\xD2] \x8D\xEC\x95\x69\x87\x40.txt";
  write_file(work_ / name, "\x96\x7B\x95\xB6\r\n");  // 本文
  fs::create_directory(home_ / "My Documents");
  auto env = environment();
  env["USERPROFILE"] = home_.path();
  const ProcessResult run = runIn(work_.path(), {kTypeset, name}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string preview = home_ / "My Documents/Tosaqua.html";
  // The console is cp932: the replaced ① becomes "?".
  const std::string head =
      "\n[ \x83\x76\x83\x8C\x83\x72\x83\x85\x81\x5B\x8F\x91\x8F\x6F\x8F\x49\x97\xB9 ]\n\n"  // プレビュー書出終了
      "\x8C\xB3\x83\x74\x83\x40\x83\x43\x83\x8B : "                                    // 元ファイル
      "C:\\work\\[\x8D\xEC\x8E\xD2] \x8D\xEC\x95\x69?.txt\n";
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  EXPECT_NE(run.out.find("HTML: " + preview + "\n"), std::string::npos);
  const std::string html = read_file(preview);
  EXPECT_NE(html.find("<title>作品\uFFFD</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>作品\uFFFD</h1>作者  ("), std::string::npos);
  EXPECT_EQ(browserLog(true), "chrome " + preview + "\n");

  env["USERPROFILE"] = "";
  const ProcessResult unset = runIn(work_.path(), {kTypeset, name}, env);
  EXPECT_EQ(unset.status, 1);
  EXPECT_EQ(unset.err, "typeset: cannot write the preview: USERPROFILE is not set\n");
}

}  // namespace
}  // namespace e2e
