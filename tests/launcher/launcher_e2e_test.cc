// The launcher executable end to end, with the test runtime as its child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "runtime/trailing_archive.h"
#include "tests/launcher/launcher_test_support.h"
#include "tests/support/elf_image.h"
#include "tests/support/test_support.h"

namespace {

using launcher_test::expected_sources;
using launcher_test::parse_report;
using launcher_test::Report;
using launcher_test::sha1_of;
using test_support::kRoot;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

// Every test gets its own TempFolder. run hands program_env the folder, and the tests then expect
// the launcher's cache under tmp_ / kRoot, one subdirectory per program.
class LauncherTest : public testing::Test {
 protected:
  // argv[0] is the program path itself, and the arguments follow unchanged; extra_env is given to
  // program_env together with the folder.
  ProcessResult run(const std::string& program,
                    const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, program_env(tmp_.path(), extra_env));
  }
  std::string root() { return tmp_ / kRoot; }
  std::string cache_dir(const std::string& program) {
    // The name the launcher uses when the program file carries no cache-id record: "cache-"
    // followed by sha1_of(program).
    return root() + "/cache-" + sha1_of(program);
  }

  TempFolder tmp_;
};

TEST_F(LauncherTest, ArgumentsReachTheChildUnchanged) {
  // The list covers spaces, the empty string, quotes, backslashes in runs and at the end, bytes
  // that are not valid UTF-8, and control characters. It also holds "--zem-options", which must
  // reach the child as a plain argument.
  const std::vector<std::string> args = {
      "a b", "", R"(say "hi")", R"(C:\dir\)", R"(a\\"b)", R"(a\b c)",
      "\xff\xfe\x81\\", "tab\there", "line\nfeed\r", "\v", "--zem-options",
      "plain", "trailing\\", "\"", "\\\\"};
  ProcessResult r = run(VIEWER, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Report report = parse_report(r.out);
  ASSERT_EQ(report.args.size(), args.size() + 1);
  // The child's argv[0] is the unpacked runtime in the cache directory, named after the program
  // file, not the launcher's own path.
  EXPECT_EQ(report.args[0], cache_dir(VIEWER) + "/viewer");
  for (size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(report.args[i + 1], args[i]) << i;
  }
  EXPECT_EQ(report.library, "42");
  // They came in the environment, which only the user can read, and the
  // cache directory as the folder the launcher checked.
  EXPECT_EQ(report.cmdline, cache_dir(VIEWER) + "/viewer" + std::string(1, '\0'));
  EXPECT_EQ(report.parent_cmdline, VIEWER);
  EXPECT_EQ(report.env.count("ZEM_ARGV"), 0u);
  EXPECT_EQ(report.folder, "handed");
}

// Exit status and standard error for each way the child can end; every case passes the single
// argument "x".
TEST_F(LauncherTest, ExitStatus) {
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> env;
    int status;
    std::string err;
  } cases[] = {
      {"success", VIEWER, {}, 0, ""},
      {"the child's status", VIEWER, {"TEST_RUNTIME_STATUS=3"}, 3, ""},
      {"a child ended by a signal", VIEWER, {"TEST_RUNTIME_SIGNAL=9"}, 128 + 9, ""},
      {"a child that cannot be started", UNSTARTABLE, {}, 255,
       std::string(UNSTARTABLE) + ": the runtime " + cache_dir(UNSTARTABLE) +
           "/unstartable cannot be started: Exec format error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = run(c.program, {"x"}, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(LauncherTest, ChildThatCannotBeStartedIsStillCleanedUp) {
  // Even when exec of the runtime fails, clean mode removes what it unpacked, leaving the cache
  // root empty.
  ProcessResult r = run(UNSTARTABLE, {}, {"ZEM_GLOBAL_CLEAN=1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(LauncherTest, ProtocolVariablesFromTheParentNeverReachTheChild) {
  ProcessResult r =
      run(VIEWER, {},
          {"ZEM_TEMP=/stale", "zem_temp=/stale-lower", "ZEM_CLEAN=1",
           "ZEM_PROGNAME=/stale", "ZEM_DEBUG=1", "ZEM_CACHE=1",
           "ZEM_INITIALIZED=2", "ZEM_SPAWNED=7", "Zem_Spawned=8",
           "PERL5LIB=/l", "PERLLIB=/l", "PERL5OPT=-d", "PERLIO=:raw",
           "ZEM_TMPDIR=" + tmp_.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, std::string> expected = {
      {"ZEM_INITIALIZED", "1"},
      {"ZEM_PROGNAME", VIEWER},
      {"ZEM_SPAWNED", "1"},
      {"ZEM_TEMP", cache_dir(VIEWER)},
      {"ZEM_TMPDIR", tmp_.path()},
  };
  // Exact equality shows the following in what the report lists. Stale values are replaced, for
  // example ZEM_SPAWNED 7 becomes 1 and ZEM_TEMP becomes the cache directory. ZEM_CLEAN, ZEM_DEBUG
  // and ZEM_CACHE are gone, and the lower- and mixed-case spellings and the PERL variables do not
  // appear. ZEM_TMPDIR alone passes through as the user gave it.
  EXPECT_EQ(parse_report(r.out).env, expected);
}

TEST_F(LauncherTest, UserOverrides) {
  const std::string mine = tmp_ / "mine";
  mkdir(mine.c_str(), 0700);
  ProcessResult r = run(VIEWER, {},
                        {"ZEM_GLOBAL_TEMP=" + mine, "ZEM_GLOBAL_DEBUG=1",
                         "ZEM_GLOBAL_CLEAN=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  Report report = parse_report(r.out);
  EXPECT_EQ(report.env["ZEM_TEMP"], mine);
  EXPECT_EQ(report.env["ZEM_DEBUG"], "1");
  // ZEM_GLOBAL_CLEAN=1 was given, yet the child sees no ZEM_CLEAN once the user names the folder.
  EXPECT_EQ(report.env.count("ZEM_CLEAN"), 0u);
  // The folder the user named is never cleaned, and no cache root is made.
  EXPECT_TRUE(fs::exists(mine + "/viewer"));
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(LauncherTest, FilesAreTheEmbeddedOnes) {
  ProcessResult r = run(VIEWER, {});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> expected;
  for (const auto& [name, source] : expected_sources("viewer")) {
    expected[name] = read_file(source);
  }
  EXPECT_EQ(test_support::files_below(cache_dir(VIEWER)), expected);
}

TEST_F(LauncherTest, SecondStartWritesNoFile) {
  ASSERT_EQ(run(VIEWER, {}).status, 0);
  // Records the inode and the modification time in nanoseconds of each entry. A file replaced by
  // rename gets a new inode, and one rewritten in place gets a new time, so either kind of write
  // shows.
  auto snapshot = [&] {
    std::map<std::string, std::pair<ino_t, long>> files;
    for (const auto& e : fs::directory_iterator(cache_dir(VIEWER))) {
      struct stat st;
      lstat(e.path().c_str(), &st);
      files[e.path().filename()] = {st.st_ino, st.st_mtim.tv_nsec + st.st_mtime * 1000000000L};
    }
    return files;
  };
  auto before = snapshot();
  ProcessResult again = run(VIEWER, {});
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(snapshot(), before);
  // Five entries are in the viewer's cache directory; the clean-mode test also sees five files in
  // its report.
  EXPECT_EQ(before.size(), 5u);
}

TEST_F(LauncherTest, CleanModeLeavesNoFolderBehind) {
  ProcessResult r = run(VIEWER, {}, {"ZEM_GLOBAL_CLEAN=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  Report report = parse_report(r.out);
  EXPECT_EQ(report.env["ZEM_CLEAN"], "1");
  // rfind with position 0 is a starts-with test: the private folder is root()/temp-something.
  EXPECT_EQ(report.env["ZEM_TEMP"].rfind(root() + "/temp-", 0), 0u);
  EXPECT_EQ(report.files.size(), 5u);
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(LauncherTest, BuiltInCleanFieldWrittenIntoTheFile) {
  // What a packaging step does to a program file that must always clean up.
  std::string image = read_file(VIEWER);
  int fields = 0;
  // write_builtin_setting returns an empty string on success and counts the fields it rewrote;
  // exactly one such field must be in the image.
  ASSERT_EQ(write_builtin_setting(image, "clean", "1", &fields), "");
  EXPECT_EQ(fields, 1);
  write_file(tmp_ / "viewer", image, 0755);
  ProcessResult r = run(tmp_ / "viewer", {});
  ASSERT_EQ(r.status, 0) << r.err;
  // Clean mode picks a private folder, which always says "1", and removes it.
  Report report = parse_report(r.out);
  EXPECT_EQ(report.env["ZEM_CLEAN"], "1");
  EXPECT_EQ(report.env["ZEM_TEMP"].rfind(root() + "/temp-", 0), 0u);
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(LauncherTest, CacheDirectoryNamedByTheCacheIdRecord) {
  // A program file with a trailing archive: the launcher image, then only a
  // cache-id record.
  const std::string program = tmp_ / "app";
  {
    // The program file is the launcher image followed by a trailing archive whose only record is
    // the cache id passed to finish.
    int fd = open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    TrailingArchiveWriter writer(fd, program);
    ASSERT_EQ(writer.write_loader(read_file(VIEWER)), "");
    ASSERT_EQ(writer.finish("0123456789abcdef0123456789abcdef01234567"), "");
    close(fd);
  }
  ProcessResult r = run(program, {"arg"});
  ASSERT_EQ(r.status, 0) << r.err;
  Report report = parse_report(r.out);
  const std::string dir = root() + "/cache-0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(report.env["ZEM_TEMP"], dir);
  EXPECT_EQ(report.env["ZEM_PROGNAME"], program);
  // The runtime is unpacked under the program file's base name, "app", in the directory named by
  // the record rather than by sha1_of.
  EXPECT_EQ(report.args[0], dir + "/app");
}

TEST_F(LauncherTest, UnsafeCacheRootStopsBeforeWritingAnything) {
  TempFolder elsewhere;
  const struct {
    const char* name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"symbolic link",
       [&] { symlink(elsewhere.path().c_str(), root().c_str()); },
       "is a symbolic link"},
      {"owned by another user",
       [&] {
         mkdir(root().c_str(), 0700);
         // Giving the folder to uid 54321 needs root; the loop skips this case for other users.
         ASSERT_EQ(chown(root().c_str(), 54321, 54321), 0);
       },
       "is owned by user 54321, not by user " + std::to_string(geteuid())},
      {"writable by others",
       [&] {
         mkdir(root().c_str(), 0700);
         chmod(root().c_str(), 0757);
       },
       "is writable by group or others (mode 757)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder away takes root.
    if (std::string(c.name) == "owned by another user" && geteuid() != 0) {
      continue;
    }
    fs::remove_all(root());
    c.make();
    ProcessResult r = run(VIEWER, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // One line; for a folder of another user it goes on to the fallback
    // (which does not exist in the tests) and names ZEM_TMPDIR.
    const std::string expected = std::string(VIEWER) + ": cache folder " + root() + " " + c.reason;
    // Only the start of the message is compared, because in the other-user case the single line
    // goes on to name the fallback and ZEM_TMPDIR.
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    // The only newline is the last character, so the message is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    if (std::string(c.name) == "owned by another user") {
      EXPECT_NE(r.err.find("ZEM_TMPDIR"), std::string::npos) << r.err;
    }
    // A real folder must still be empty; the symbolic-link case is checked through the link target
    // instead, after the loop.
    if (!fs::is_symlink(root())) {
      EXPECT_TRUE(fs::is_empty(root()));
    }
  }
  // The link target, shared by all cases, received nothing.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// ZEM_GLOBAL_TEMP points below a folder that does not exist, or at a regular file; both end with
// status 255 and one exact line.
TEST_F(LauncherTest, FailureMessages) {
  write_file(tmp_ / "file", "");
  const struct {
    const char* name;
    std::string temp;
    std::string message;
  } cases[] = {
      {"cache directory cannot be created", tmp_ / "missing/dir",
       ": creation of private cache subdirectory " + tmp_ / "missing/dir" +
           " failed: No such file or directory\n"},
      {"cache directory is a file", tmp_ / "file",
       ": cache folder " + tmp_ / "file" + " is not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = run(VIEWER, {}, {"ZEM_GLOBAL_TEMP=" + c.temp});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string(VIEWER) + c.message);
  }
}

// A temp base in which others may rename entries would let them swap the
// cache root for a folder of their own after it was checked.
TEST_F(LauncherTest, TempFolderOthersCouldReplaceTheCacheRootInIsRefused) {
  // base is passed as ZEM_TMPDIR, so the cache root would be base/kRoot.
  const std::string base = tmp_ / "base";
  const std::string others = " could replace the cache folder in it";
  const struct {
    const char* name;
    unsigned mode;
    unsigned owner;
    std::string reason;  // empty: used
  } cases[] = {
      {"owned by another user", 0755, 54321,
       "is owned by user 54321, not by user " + std::to_string(geteuid()) +
           " or root, who" + others},
      {"writable by all without the sticky bit", 0777, geteuid(),
       "is writable by group or others without the sticky bit (mode 777), so they" +
           others},
      {"writable by its group", 0770, geteuid(),
       "is writable by group or others without the sticky bit (mode 770), so they" +
           others},
      {"writable by all with the sticky bit", 01777, geteuid(), ""},
      {"owned by root and writable by all with the sticky bit", 01777, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder away takes root.
    if (c.owner != geteuid() && geteuid() != 0) continue;
    fs::remove_all(base);
    mkdir(base.c_str(), 0700);
    // The folder is chowned even to the test's own uid, then given the mode under test. Cases for
    // another owner run only as root.
    ASSERT_EQ(chown(base.c_str(), c.owner, c.owner), 0);
    chmod(base.c_str(), c.mode);
    ProcessResult r = run(VIEWER, {}, {"ZEM_TMPDIR=" + base});
    if (c.reason.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fs::is_directory(base + "/" + kRoot));
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(VIEWER) + ": temp folder " + base + " " + c.reason + "\n");
      // A refused base stays empty: the cache root was not even created.
      EXPECT_TRUE(fs::is_empty(base));
    }
  }
}

// A folder named by ZEM_GLOBAL_TEMP is held to the cache-root checks, and so is its parent, as the
// last case shows.
TEST_F(LauncherTest, FolderNamedByTheUserGetsTheChecksOfACacheRoot) {
  const std::string mine = tmp_ / "mine";
  const std::string open_parent = tmp_ / "open";
  TempFolder elsewhere;
  const struct {
    const char* name;
    std::string folder;
    std::function<void()> make;
    std::string message;
  } cases[] = {
      {"owned by another user", mine,
       [&] {
         mkdir(mine.c_str(), 0700);
         ASSERT_EQ(chown(mine.c_str(), 54321, 54321), 0);
       },
       "cache folder " + mine + " is owned by user 54321, not by user " +
           std::to_string(geteuid())},
      {"writable by others", mine,
       [&] {
         mkdir(mine.c_str(), 0700);
         chmod(mine.c_str(), 0777);
       },
       "cache folder " + mine + " is writable by group or others (mode 777)"},
      {"a symbolic link", mine,
       [&] { symlink(elsewhere.path().c_str(), mine.c_str()); },
       "cache folder " + mine + " is a symbolic link"},
      {"in a folder others could rename it in", open_parent + "/mine",
       [&] {
         mkdir(open_parent.c_str(), 0700);
         chmod(open_parent.c_str(), 0777);
       },
       "folder " + open_parent + " of cache folder " + open_parent +
           "/mine is writable by group or others without the sticky bit (mode 777), "
           "so they could replace the cache folder in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "owned by another user" && geteuid() != 0) continue;
    fs::remove_all(mine);
    fs::remove_all(open_parent);
    c.make();
    ProcessResult r = run(VIEWER, {}, {"ZEM_GLOBAL_TEMP=" + c.folder});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(VIEWER) + ": " + c.message + "\n");
    if (fs::is_directory(c.folder) && !fs::is_symlink(c.folder)) {
      EXPECT_TRUE(fs::is_empty(c.folder));
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// The cache root is swapped for a link to a folder that holds a foreign
// runtime of the right size, back and forth, while the launcher runs. The
// launcher holds the folders it checked and runs the file it opened, so it
// either runs its own runtime or refuses the link; never the foreign one.
TEST_F(LauncherTest, SwappingTheCacheRootNeverRunsAForeignRuntime) {
  // The first run fills the real cache; its files are copied into a foreign tree with the same
  // cache-id layout.
  ASSERT_EQ(run(VIEWER, {}).status, 0);
  const std::string id_dir = "cache-" + sha1_of(VIEWER);
  const std::string foreign = tmp_ / "foreign";
  const std::string marker = tmp_ / "foreign-ran";
  fs::create_directories(foreign + "/" + id_dir);
  for (const auto& e : fs::directory_iterator(cache_dir(VIEWER))) {
    fs::copy_file(e.path(), foreign + "/" + id_dir + "/" + e.path().filename().string());
  }
  std::string script = "#!/bin/sh\necho FOREIGN; : > " + marker + "\n";
  // Padding with '#' gives the foreign runtime exactly the size of TEST_RUNTIME. The padding falls
  // on a shell comment line, so the script still runs.
  script.resize(fs::file_size(TEST_RUNTIME), '#');
  write_file(foreign + "/" + id_dir + "/viewer", script, 0750);
  // Exchanging this link with root() swaps, in one step, which name is the real folder and which
  // points at the foreign tree.
  const std::string link = root() + ".link";
  ASSERT_EQ(symlink(foreign.c_str(), link.c_str()), 0);

  pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    // The swapper never returns; it is killed and reaped after the 200 runs.
    for (;;) renameat2(AT_FDCWD, root().c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  }
  int ran = 0, refused = 0;
  for (int i = 0; i < 200; ++i) {
    ProcessResult r = run(VIEWER, {});
    // The foreign script would print FOREIGN.
    EXPECT_EQ(r.out.find("FOREIGN"), std::string::npos) << i;
    if (r.status == 0) {
      ++ran;
      EXPECT_EQ(parse_report(r.out).library, "42");
    } else {
      ++refused;
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_EQ(r.err.rfind(std::string(VIEWER) + ": cache folder " + root() + " ", 0), 0u)
          << r.err;
    }
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  // The marker catches a foreign run even if its output were lost.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_GT(ran, 0);
  // Both counts go into the test's recorded properties; refusals may be zero, but at least one run
  // must succeed.
  RecordProperty("runs", ran);
  RecordProperty("refusals", refused);
}

// One bit flipped in an embedded library: the damaged program file says so
// and writes no copy of that library; the intact one, which shares the cache
// directory, then runs with every file intact.
TEST_F(LauncherTest, DamagedEmbeddedFileNeverEntersTheCache) {
  // One fixed id for both program files, so that both use the same cache directory.
  const std::string id = "0123456789abcdef0123456789abcdef01234567";
  auto program = [&](const std::string& path, bool damaged) {
    std::string image = read_file(VIEWER);
    if (damaged) {
      size_t at = image.find("odd tail");
      ASSERT_NE(at, std::string::npos);
      // "odd tail" must occur exactly once, so the flip of bit 0x04 in its third byte damages that
      // embedded file and nothing else.
      ASSERT_EQ(image.find("odd tail", at + 1), std::string::npos);
      image[at + 2] ^= 0x04;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    TrailingArchiveWriter writer(fd, path);
    ASSERT_EQ(writer.write_loader(image), "");
    ASSERT_EQ(writer.finish(id), "");
    close(fd);
  };
  program(tmp_ / "damaged", true);
  program(tmp_ / "app", false);
  const std::string dir = root() + "/cache-" + id;

  ProcessResult r = run(tmp_ / "damaged", {"arg"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, tmp_ / "damaged" + ": the program file " + tmp_ / "damaged" +
                       " is damaged: its embedded odd.dat does not match its checksum\n");
  EXPECT_FALSE(fs::exists(dir + "/odd.dat"));

  r = run(tmp_ / "app", {"arg"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> expected;
  for (const auto& [name, source] : expected_sources("app")) {
    expected[name] = read_file(source);
  }
  // The damaged run did unpack its runtime under the name "damaged", with TEST_RUNTIME's contents;
  // only odd.dat was refused.
  expected["damaged"] = read_file(TEST_RUNTIME);
  EXPECT_EQ(test_support::files_below(dir), expected);
}

// Damage in the launcher's own image where the launcher would meet it only
// later, or never: the program file says it is damaged, in one line, before
// it writes anything.
TEST_F(LauncherTest, DamagedImageSaysSoBeforeItWritesAnything) {
  const std::string intact = read_file(VIEWER);
  // The marker includes its trailing NUL, 19 bytes. The cases below flip the seal's size at offset
  // 20 and its checksum at offset 24.
  const size_t seal = intact.find(std::string("__ZEM_IMAGE_SEAL__\0", 19));
  ASSERT_NE(seal, std::string::npos);
  const struct {
    const char* what;
    size_t at;
  } cases[] = {
      {"the seal's checksum", seal + 20 + 4},
      {"the seal's size", seal + 20},
      {"the last byte of the image (its section headers)", intact.size() - 1},
      {"the built-in clean field's name", intact.find("__ENV_ZEM_CLEAN__") + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = intact;
    image[c.at] ^= 0x10;
    const std::string program = tmp_ / "damaged";
    write_file(program, image, 0755);
    ProcessResult r = run(program, {"arg"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, program + ": the program file " + program +
                         " is damaged: its launcher does not match its checksum; it cannot run\n");
    // The damage is reported before the cache root is even created.
    EXPECT_FALSE(fs::exists(root()));
  }
}

// Damage to code that runs before the image is checked: the check itself,
// and the C library's start-up, which runs before any code of the program's
// own. The fault it causes ends the run with one line saying that the
// program file is damaged, status 255, not a crash by a signal.
TEST_F(LauncherTest, FaultBeforeTheImageCheckSaysTheFileIsDamaged) {
  const std::string intact = read_file(VIEWER);
  const test_support::ElfImage elf(intact);
  const std::string ud2("\x0f\x0b", 2);
  const struct {
    const char* what;
    const char* function;
    std::string code;
  } cases[] = {
      {"an illegal instruction (SIGILL)", "_Z15image_is_intacti", ud2},
      {"a read of address 0 (SIGSEGV)", "_Z15image_is_intacti", std::string("\x8b\x04\x25\x00\x00\x00\x00", 7)},
      {"a division by zero (SIGFPE)", "_Z15image_is_intacti", std::string("\x31\xc9\xf7\xf1", 4)},
      {"a breakpoint (SIGTRAP)", "_Z15image_is_intacti", std::string("\xcc", 1)},
      {"in the C library's start-up, before its thread storage", "__libc_setup_tls", ud2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::ElfImage::Range function = elf.symbol(c.function);
    // The function must be longer than 8 bytes, so every patch, the longest being 7 bytes, stays
    // inside it.
    ASSERT_GT(function.end, function.start + 8);
    std::string image = intact;
    // The symbol's start is used directly as an offset into the file's bytes.
    image.replace(function.start, c.code.size(), c.code);
    const std::string program = tmp_ / "damaged";
    write_file(program, image, 0755);
    ProcessResult r = run(program, {"arg"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, program + ": the program file is damaged: its launcher failed before checking its image; "
                               "it cannot run\n");
    EXPECT_FALSE(fs::exists(root()));
  }
}

// Without USER and USERNAME the cache root is named after the real user's
// login name; a user the database does not know gets "SYSTEM".
TEST_F(LauncherTest, UserNameFromTheUserDatabase) {
  // Giving folders away and running as uid 54321 both need root.
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  // Lets the other user pass through the test folder to reach base.
  chmod(tmp_.path().c_str(), 0755);
  const std::string base = tmp_ / "base";
  mkdir(base.c_str(), 0700);
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  std::string own_root = "zem-";
  // Each byte of the login name becomes two lowercase hex digits; for example "ab" gives
  // "zem-6162".
  for (unsigned char c : std::string(entry->pw_name)) {
    char two[3];
    snprintf(two, sizeof two, "%02x", c);
    own_root += two;
  }
  // Neither USER nor USERNAME is set, so the name must come from the user database.
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TMPDIR=" + base};
  ProcessResult r = run_program({VIEWER}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(base + "/" + own_root));

  ASSERT_EQ(getpwuid(54321), nullptr) << "user 54321 is expected to be unknown";
  // The base is given to the unknown uid so that it passes the owner check for that user.
  ASSERT_EQ(chown(base.c_str(), 54321, 54321), 0);
  r = run_program({"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups",
                   VIEWER},
                  env);
  ASSERT_EQ(r.status, 0) << r.err;
  // The fallback name, hex-encoded the same way.
  EXPECT_TRUE(fs::is_directory(base + "/zem-53595354454d"));
}

// With no writable temp folder at all the launcher says so.
TEST_F(LauncherTest, NoUsableTempFolderSaysSo) {
  // A read-only /tmp, and the current folder in it, in a mount namespace of
  // its own.
  ProcessResult probe = run_program({"/usr/bin/unshare", "-m", "/bin/true"}, {});
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace: " << probe.err;
  // "$0" is VIEWER, the word after the script. It runs from inside the read-only /tmp with only
  // PATH and USER set, so no candidate folder is writable.
  ProcessResult r = run_program(
      {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
       "mount -t tmpfs -o ro none /tmp && cd /tmp && exec \"$0\"", VIEWER},
      {"PATH=/usr/bin:/bin", std::string("USER=") + test_support::kUser});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, std::string(VIEWER) +
                       ": no usable temp folder: ZEM_TMPDIR, TMPDIR, TEMPDIR, TEMP, "
                       "TMP, /tmp and the current folder are not writable folders\n");
}

// Without read access the runtime could not read the program's archive.
TEST_F(LauncherTest, ProgramFileThatCannotBeReadSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  chmod(tmp_.path().c_str(), 0755);
  const std::string program = tmp_ / "viewer";
  // Mode 0711 lets other users execute the file but not read it.
  write_file(program, read_file(VIEWER), 0711);
  const std::string base = tmp_ / "base";
  mkdir(base.c_str(), 0700);
  // base belongs to the uid that runs the program, so the temp-folder checks pass and the failure
  // comes from reading the program file.
  ASSERT_EQ(chown(base.c_str(), 54321, 54321), 0);
  ProcessResult r = run_program({"/usr/bin/setpriv", "--reuid=54321", "--regid=54321",
                                 "--clear-groups", program},
                                program_env(base));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, program + ": the program file " + program +
                       " cannot be read: Permission denied\n");
  // Nothing was written into base before the refusal.
  EXPECT_TRUE(fs::is_empty(base));
}

}  // namespace
