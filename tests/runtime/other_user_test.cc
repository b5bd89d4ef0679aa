// What another user of the machine can do to a run, with two real users:
// this process (root) runs the program, a user made for the test acts
// against it. And what a cache that holds foreign files, or a program file
// that vanishes, can make the runtime run: nothing but the program's own
// code.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::Isolation;
using runtime_test::isolation_unavailable;
using runtime_test::run_isolated;
using test_support::kRoot;
using test_support::OtherUser;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

constexpr char kForeign[] = "FOREIGN CODE RAN";

#define NEEDS_OTHER_USER(user) \
  if (!(user).exists()) GTEST_SKIP() << "needs root and useradd(8) to make a second user of the machine"

// Every regular file below `folder`, recursively.
std::vector<std::string> files_below(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_symlink() && e.is_regular_file()) files.push_back(e.path());
  }
  return files;
}

// Code of exactly `size` bytes that announces itself: Perl for a module or
// script, bytes that are no program for anything else.
std::string foreign_text(const std::string& path, size_t size) {
  const bool perl = path.ends_with(".pm") || path.ends_with(".pl");
  std::string text = perl ? std::string("print STDOUT \"") + kForeign + "\\n\"; exit 0;\n#"
                          : std::string(kForeign);
  if (text.size() > size) return std::string(size, perl ? '\n' : 'X');
  text.resize(size, perl ? '#' : 'X');
  return text;
}

// The one cache directory below `base`.
std::string cache_dir_below(const std::string& base) {
  for (const auto& e : fs::directory_iterator(base + "/" + kRoot)) {
    if (e.path().filename().string().starts_with("cache-")) return e.path();
  }
  return "";
}

// A run's result: the program's own ("hello"), or a refusal in one line.
// Anything else, and any sign of foreign code, is a failure.
void expect_own_or_refused(const ProcessResult& r, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(r.out.find(kForeign), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(kForeign), std::string::npos) << r.err;
  if (r.status == 0) {
    EXPECT_EQ(r.out, "hello\n") << r.err;
  } else {
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// A cache whose files were replaced by others of the same size (a file
// changed behind the program's back, or a tar unpacked into the temp
// folder): the launcher and the runtime take nothing by its size; each file
// is written again from the program file before it is used.
TEST(CacheContent, SameSizeReplacedFilesAreNeverRun) {
  TempFolder tmp;
  const std::vector<std::string> env = program_env(tmp.path());
  ASSERT_EQ(run_program({PROGRAM, "extension"}, env).status, 0);
  const std::string dir = cache_dir_below(tmp.path());
  ASSERT_NE(dir, "");
  std::map<std::string, std::string> intact;
  for (const std::string& file : files_below(dir)) intact[file] = read_file(file);
  ASSERT_GT(intact.size(), 5u);
  for (const auto& [file, content] : intact) {
    if (file.find("_CANARY_") != std::string::npos || file.ends_with(".lock")) continue;
    SCOPED_TRACE(file);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    write_file(file, foreign_text(file, content.size()), st.st_mode & 0777);
    ProcessResult r = run_program({PROGRAM, "extension"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(kForeign), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("answer 42\n"), std::string::npos) << r.out << r.err;
    // A file the run used was written again; one it did not need (a module
    // record nothing asked for, the extraction tree) was not looked at.
    write_file(file, content, st.st_mode & 0777);
  }
}

// The folder above the temp base is writable by another user (a team
// share): they swap the user's temp base for a copy of their own, whose
// cache holds their code in files of the right names and sizes, over and
// over while the user runs the program. Each run runs the program's own
// code, or stops with one line; never theirs. The same for the parent of a
// folder named by ZEM_GLOBAL_TEMP.
TEST(OtherUser, AncestorSwapRunsNoForeignCode) {
  OtherUser attacker;
  NEEDS_OTHER_USER(attacker);
  const struct {
    const char* what;
    int runs;
    std::string variable;  // the temp base or the cache folder, below share/base
    std::string below;     // what goes after share/base
  } cases[] = {
      {"the temp base", 200, "TMPDIR", ""},
      {"a folder named by ZEM_GLOBAL_TEMP", 100, "ZEM_GLOBAL_TEMP", "/mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    chmod(tmp.path().c_str(), 0755);
    const std::string share = tmp / "share";
    fs::create_directory(share);
    chmod(share.c_str(), 0777);  // no sticky bit: anyone may rename in it
    const std::string base = share + "/base";
    fs::create_directory(base);
    chmod(base.c_str(), 0700);
    const std::vector<std::string> env =
        c.variable == "TMPDIR" ? program_env(base)
                               : program_env(tmp.path(), {c.variable + "=" + base + c.below});
    ASSERT_EQ(run_program({PROGRAM, "hello"}, env).out, "hello\n");

    // Their copy: the same tree, every file of it their code, theirs.
    const std::string decoy = share + "/decoy";
    fs::copy(base, decoy, fs::copy_options::recursive);
    for (const std::string& file : files_below(decoy)) {
      write_file(file, foreign_text(file, fs::file_size(file)), 0755);
    }
    ASSERT_EQ(run_program({"/bin/chown", "-R", std::to_string(attacker.uid()), decoy}, {})
                  .status,
              0);

    pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      attacker.become();
      for (;;) renameat2(AT_FDCWD, base.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
    }
    std::map<int, int> statuses;
    for (int i = 0; i < c.runs; ++i) {
      ProcessResult r = run_program({PROGRAM, "hello"}, env);
      ++statuses[r.status];
      expect_own_or_refused(r, c.what);
      if (HasFailure()) break;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    std::string counts;
    for (const auto& [status, n] : statuses) {
      counts += " status " + std::to_string(status) + ": " + std::to_string(n);
    }
    printf("%s, %d runs during the swap:%s\n", c.what, c.runs, counts.c_str());
  }
}

// A runtime without its program file, or without a program at all (the
// copy in the cache folder started by hand), says so in one line; it never
// looks in the interpreter's library folders, where a ZEM.pm is planted.
TEST(VanishedProgramFile, NeverReachesTheSystemFolders) {
  if (std::string why = isolation_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempFolder tmp;
  const std::string planted = tmp / "planted";
  fs::create_directories(planted);
  const std::string foreign =
      std::string("package ZEM; print STDOUT \"") + kForeign + "\\n\"; exit 0;\n1;\n";
  write_file(planted + "/ZEM.pm", foreign);
  write_file(planted + "/strict.pm", foreign);
  Isolation isolation;
  isolation.perl_folders_from = planted;
  const std::vector<std::string> env = program_env(tmp / "temp");
  fs::create_directory(tmp / "temp");

  const std::string program = tmp / "program";
  fs::copy_file(PROGRAM, program);
  ASSERT_EQ(run_isolated(isolation, {program, "hello"}, env).out, "hello\n");
  const std::string runtime = cache_dir_below(tmp / "temp") + "/program";
  {
    SCOPED_TRACE("the runtime in the cache folder, started by hand");
    ProcessResult r = run_isolated(isolation, {runtime, "hello"}, env);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("carries no program"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // Removed 0 to 40 ms after the start, 21 times, from inside the
  // namespace: the program starts, a shell waits, removes it, and reports
  // the program's end.
  std::mt19937 rng(18);
  int vanished = 0;
  int neverStarted = 0;
  for (int i = 0; i < 21; ++i) {
    fs::copy_file(PROGRAM, program, fs::copy_options::overwrite_existing);
    const std::string delay = "0.0" + std::to_string(10 + rng() % 30).substr(0, 2);
    ProcessResult r = run_isolated(
        isolation,
        {"/bin/sh", "-c", "\"$1\" hello & sleep \"$2\"; rm -f \"$1\"; wait $!", "sh", program,
         i < 3 ? "0" : delay},
        env);
    SCOPED_TRACE("removed after " + delay + " s");
    // On a busy machine the shell may remove the file before its child has
    // executed it: then the program never started, and there is nothing to check.
    if (r.status == 127 && r.err.find("not found") != std::string::npos) {
      ++neverStarted;
      continue;
    }
    EXPECT_EQ(r.out.find(kForeign), std::string::npos);
    EXPECT_EQ(r.err.find("@INC"), std::string::npos) << r.err;
    if (r.status != 0) {
      ++vanished;
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    } else {
      EXPECT_EQ(r.out, "hello\n");
    }
  }
  printf("program file removed during start-up: %d of 21 runs stopped with one line, "
         "%d removed before they started\n",
         vanished, neverStarted);
}

// A full disk at any point of the start: the run stops with one line that
// names the program and the file it could not write, or it runs.
TEST(FullDisk, EveryStageSaysSoInOneLine) {
  if (std::string why = isolation_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempFolder tmp;
  fs::create_directory(tmp / "probe");
  ASSERT_EQ(run_program({PROGRAM, "extension"}, program_env(tmp / "probe")).status, 0);
  uintmax_t need = 0;
  for (const std::string& file : files_below(tmp / "probe")) need += fs::file_size(file);
  const std::string base = tmp / "small";
  fs::create_directory(base);
  int perl_stage = 0;
  for (int step = 0; step <= 16; ++step) {
    const uintmax_t size = need / 2 + need * step / 24;
    SCOPED_TRACE("a disk of " + std::to_string(size) + " bytes");
    ProcessResult r = run_isolated(
        {}, {"/bin/sh", "-c", "mount -t tmpfs -o size=$1 none \"$2\" && exec \"$3\" extension", "sh",
             std::to_string(size), base, PROGRAM},
        program_env(base));
    if (r.status == 0) {
      EXPECT_EQ(r.out.rfind("answer 42\n", 0), 0u) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string(PROGRAM) + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    if (r.err.find("in the cache folder") != std::string::npos) ++perl_stage;
  }
  EXPECT_GT(perl_stage, 0);
}

// The text the writer selected is on no command line while a run lasts:
// the launcher hands it to the runtime in the environment, which the other
// user cannot read, and blanks its own.
TEST(OtherUser, SeesNoSelectedTextOnCommandLines) {
  OtherUser watcher;
  NEEDS_OTHER_USER(watcher);
  TempFolder tmp;
  const std::string secret = "SECRET-of-the-writer-" + std::to_string(getpid());
  ProcessResult run;
  std::thread runner(
      [&] { run = run_program({PROGRAM, "sleep", "3", secret}, program_env(tmp.path())); });
  // The watcher reads every command line it can while the run lasts, and
  // tries the environment of the processes that show the program.
  int seen = 0, environments_read = 0, looks = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  std::vector<std::string> pids;
  while (std::chrono::steady_clock::now() < until) {
    ProcessResult look = run_program(
        watcher.as({"/bin/sh", "-c",
                    "for f in /proc/[0-9]*/cmdline; do tr '\\0' ' ' < $f; echo \" $f\"; done"}),
        {"PATH=/usr/bin:/bin"});
    ++looks;
    if (look.out.find(secret) != std::string::npos) ++seen;
    std::string::size_type at = 0;
    for (std::string::size_type next; (next = look.out.find('\n', at)) != std::string::npos;
         at = next + 1) {
      std::string line = look.out.substr(at, next - at);
      if (line.find("zemtest") == std::string::npos) continue;
      std::string file = line.substr(line.rfind(' ') + 1);
      std::string environ_file = file.substr(0, file.rfind('/')) + "/environ";
      ProcessResult e = run_program(watcher.as({"/bin/cat", environ_file}), {"PATH=/usr/bin:/bin"});
      if (e.status == 0 && !e.out.empty()) ++environments_read;
    }
  }
  runner.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "slept\n");
  EXPECT_GT(looks, 1);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(environments_read, 0);
}

// Another user made a folder of this user's cache root's name in the shared
// temp folder: the run says so, naming ZEM_TMPDIR, and uses a cache root of
// its own under the user's cache folder, checked the same way.
TEST(OtherUser, TakingTheCacheRootNameLocksNobodyOut) {
  OtherUser squatter;
  NEEDS_OTHER_USER(squatter);
  TempFolder tmp;
  chmod(tmp.path().c_str(), 0755);
  const std::string shared = tmp / "shared";
  fs::create_directory(shared);
  chmod(shared.c_str(), 01777);
  ASSERT_EQ(run_program(squatter.as({"/bin/mkdir", shared + "/" + kRoot}), {}).status, 0);
  const std::string cache_home = tmp / "cache-home";
  const std::vector<std::string> env = program_env(shared, {"XDG_CACHE_HOME=" + cache_home});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    ProcessResult r = run_program({PROGRAM, "hello"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_NE(r.err.find(shared + "/" + kRoot), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ZEM_TMPDIR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(cache_home + "/" + kRoot), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(cache_dir_below(cache_home), "");
  }
  // The fallback is checked as the shared one is: not private, not used.
  chmod((cache_home + "/" + kRoot).c_str(), 0777);
  ProcessResult r = run_program({PROGRAM, "hello"}, env);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("writable by group or others"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ZEM_TMPDIR"), std::string::npos) << r.err;
}

}  // namespace
