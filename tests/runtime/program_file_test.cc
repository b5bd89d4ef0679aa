// A program file end to end: launcher, runtime, bootstrap and ZEM.pm, with
// the test application as its application script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runtime/trailing_archive.h"
#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::cache_dir_of;
using runtime_test::lines_of;
using runtime_test::record_names;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::read_file;
using test_support::run_program;
using test_support::TempFolder;

namespace fs = std::filesystem;

std::string unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The lines of the test application's report that begin with `key` and a
// blank, without them.
std::vector<std::string> values(const std::string& out, const std::string& key) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind(key + " ", 0) == 0) found.push_back(line.substr(key.size() + 1));
  }
  return found;
}

class ProgramFileTest : public testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> argv = {PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, program_env(tmp_.path(), extra_env));
  }
  std::string cache_dir() { return cache_dir_of(PROGRAM, tmp_.path()); }

  TempFolder tmp_;
};

TEST_F(ProgramFileTest, ApplicationGetsTheCallersArgumentsUnchanged) {
  const std::vector<std::string> args = {
      "a b", "", R"(say "hi")", R"(C:\dir\)", "\xff\xfe\x81\\", "tab\there",
      "line\nfeed\r", "--zem-options", "-O", "日本語"};
  std::vector<std::string> argv = {"report"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> seen;
  for (const std::string& hex : values(r.out, "arg")) seen.push_back(unhex(hex));
  EXPECT_EQ(seen, args);
  EXPECT_EQ(values(r.out, "program"), std::vector<std::string>{PROGRAM});
  EXPECT_EQ(values(r.out, "interpreter"), std::vector<std::string>{"perl"});
  EXPECT_EQ(values(r.out, "script"), std::vector<std::string>{"script/Varnel.pl"});
  EXPECT_EQ(values(r.out, "package"), std::vector<std::string>{"main"});
}

TEST_F(ProgramFileTest, LeadingZemOptionsIsTakenAway) {
  ProcessResult r = run({"--zem-options", "report", "in.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(values(r.out, "arg"), std::vector<std::string>{"696e2e747874"});
}

TEST_F(ProgramFileTest, ApplicationSeesOnlyTheCacheDirectoryAndItsOwnEnvironment) {
  ProcessResult r = run({"report"}, {"PERL5LIB=/usr/share/perl5", "PERL5OPT=-w",
                                     "PERLLIB=/x", "ZEM_APP_REUSE=1",
                                     "ZEM_TEMP=/stale", "ZEM_INITIALIZED=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dir = cache_dir();
  std::vector<std::string> hooks;
  // Folders of the extraction tree only, reached through the cache
  // directory the runtime holds open.
  const std::regex held_tree("/proc/self/fd/[0-9]+/inc(/.*)?");
  for (const std::string& entry : values(r.out, "inc")) {
    if (entry[0] == '/') {
      EXPECT_TRUE(std::regex_match(entry, held_tree)) << entry;
    } else {
      hooks.push_back(entry);
    }
  }
  EXPECT_EQ(hooks, (std::vector<std::string>{"find_zem", "find_zem_last"}));

  std::map<std::string, std::string> env;
  for (const std::string& line : values(r.out, "env")) {
    size_t eq = line.find('=');
    env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(env["ZEM_INITIALIZED"], "2");
  EXPECT_EQ(env["ZEM_TEMP"], dir);
  EXPECT_EQ(env["ZEM_PROGNAME"], PROGRAM);
  EXPECT_EQ(env["ZEM_SPAWNED"], "1");
  // What the launcher handed down is taken and gone.
  EXPECT_EQ(env.count("ZEM_TEMP_FD"), 0u);
  EXPECT_EQ(env.count("ZEM_ARGV"), 0u);
  // The application script was compiled from a file of the cache directory.
  const std::string script = env["ZEM_0"];
  EXPECT_EQ(script.rfind(dir + "/", 0), 0u) << script;
  EXPECT_NE(read_file(script).find("#line 1 \"script/Varnel.pl\""), std::string::npos);
  for (const char* gone : {"PERL5LIB", "PERL5OPT", "PERLLIB", "ZEM_APP_REUSE"}) {
    EXPECT_EQ(env.count(gone), 0u) << gone;
  }
}

TEST_F(ProgramFileTest, ExitStatusAndOutput) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_start;
  } cases[] = {
      {{}, 0, "hello\n", ""},
      {{"exit", "3"}, 3, "", ""},
      {{"exit", "0"}, 0, "", ""},
      {{"die", "_TK_EXIT_(4) window closed"}, 4, "", ""},
      {{"die", "_TK_EXIT_(0)"}, 0, "", ""},
      // The interpreter's own status for an error: not 0, whatever else.
      {{"die", "something broke"}, -1, "", "something broke\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0] + " " + c.args[1]);
    ProcessResult r = run(c.args);
    if (c.status < 0) {
      EXPECT_NE(r.status, 0);
    } else {
      EXPECT_EQ(r.status, c.status) << r.err;
    }
    EXPECT_EQ(r.out, c.out);
    if (c.err_start.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
  }
}

TEST_F(ProgramFileTest, DebugProgressLines) {
  ProcessResult r = run({}, {"ZEM_GLOBAL_DEBUG=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected;
  for (const std::string& name : record_names(PROGRAM)) {
    expected.push_back("Unpacking file \"" + name + "\"...");
  }
  ASSERT_GT(expected.size(), 40u);
  expected.push_back("$ENV{ZEM_TEMP} = \"" + cache_dir() + "\"");
  expected.push_back("hello");
  EXPECT_EQ(lines_of(r.out), expected);
}

TEST_F(ProgramFileTest, ExtensionLibrariesComeFromCrcNamedCopies) {
  ProcessResult r = run({"extension"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(values(r.out, "answer"), std::vector<std::string>{"42"});
  const std::string dir = cache_dir();
  // The module comes from the archive's member, checked against its CRC,
  // not from the extraction tree by its path.
  EXPECT_EQ(values(r.out, "module"),
            std::vector<std::string>{dir + "/" + crc_name(read_file(TEST_MODULE)) + ".pm"});

  // Every library loaded is a copy named by its CRC: the test extension and
  // those binary records whose modules were asked for, never the copy in
  // the extraction tree; each loaded through the cache directory held open.
  const std::string extension = crc_name(read_file(TEST_EXTENSION)) + ".so";
  std::set<std::string> allowed = {extension};
  for (const auto& [path, content] : runtime_test::build_records()) {
    if (path.ends_with(".so")) allowed.insert(crc_name(content) + ".so");
  }
  const std::regex held("/proc/self/fd/[0-9]+/([^/]+)");
  std::set<std::string> loaded;
  for (const std::string& library : values(r.out, "library")) {
    std::smatch name;
    ASSERT_TRUE(std::regex_match(library, name, held)) << library;
    EXPECT_TRUE(allowed.count(name[1])) << library;
    loaded.insert(name[1]);
  }
  EXPECT_TRUE(loaded.count(extension));
}

}  // namespace

namespace {

// Module records of BSD ports and a site customisation file, which other
// machines' Perl installations carry, are never compiled at start.
TEST(ProgramFileRecords, BsdPortsAndSiteCustomizationRecordsAreNotCompiled) {
  TempFolder tmp;
  auto records = runtime_test::build_records();
  records.emplace_back("BSDPAN/Broken.pm", "die \"BSDPAN compiled\\n\";\n");
  records.emplace_back("sitecustomize.pl", "die \"sitecustomize compiled\\n\";\n");
  const std::string program = tmp / "ports";
  test_support::write_file(
      program,
      runtime_test::compose_program_file(
          read_file(LAUNCHER), records,
          runtime_test::stored_zip({{"script/main.pl", read_file(ENTRY_SCRIPT)},
                                    {"script/Varnel.pl", read_file(APPLICATION_SCRIPT)}}),
          std::string(40, '7')),
      0755);
  ProcessResult r = run_program({program, "exit", "0"}, program_env(tmp.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
