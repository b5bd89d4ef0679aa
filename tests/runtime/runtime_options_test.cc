// The runtime's own options: after "--zem-options" in front of a program
// file's arguments, and whenever the program file has no zip part (the
// runtime main executable started by itself, the general loader), where
// the first argument that is no option names the script or archive to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::lines_of;
using runtime_test::stored_zip;
using test_support::ProcessResult;
using test_support::program_env;
using test_support::run_program;
using test_support::TempFolder;
using test_support::write_file;

// Builds the expected usage text: two lines, each headed by the program path exactly as it was
// given in argv[0]. The first line shows the run form and the second the packing form.
std::string usage(const std::string& program) {
  return "Usage: " + program +
         " [ -Alib.zem ] [ -Idir ] [ -Mmodule ] [ src.zem ] [ program.pl ]\n" + program +
         " [ -B|-b ] [-Ooutfile] src.zem\n";
}

// Each test gets a fresh TempFolder. The environment comes from program_env for that folder, so
// cache and temporary files stay inside it.
class RuntimeOptionsTest : public testing::Test {
 protected:
  // The first element of argv is the program that is started; the rest are passed through
  // unchanged.
  ProcessResult run(const std::vector<std::string>& argv) {
    return run_program(argv, program_env(tmp_.path()));
  }

  TempFolder tmp_;
};

TEST_F(RuntimeOptionsTest, UsageWhenThereIsNothingToRun) {
  // None of these argument lists names a script or archive. There is the runtime main executable
  // alone, the general loader with nothing, with only "--zem-options", and with options ("-q",
  // "-Ix") but no file after them.
  const std::vector<std::vector<std::string>> cases = {{RUNTIME},
                                                       {GENERAL_LOADER},
                                                       {GENERAL_LOADER, "--zem-options"},
                                                       {GENERAL_LOADER, "-q", "-Ix"}};
  for (const auto& argv : cases) {
    // The last argument labels the trace; for the two bare cases this is the program path itself.
    SCOPED_TRACE(argv.back());
    ProcessResult r = run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The message must name argv[0] itself, so the runtime and the general loader each report
    // their own path.
    EXPECT_EQ(r.err, usage(argv[0]));
  }
}

TEST_F(RuntimeOptionsTest, ScriptsAndArchivesNamedOnTheCommandLine) {
  const std::string script = tmp_ / "script.pl";
  // The script prints $0 and @ARGV, prints the Extra line only when "require Extra" succeeds, and
  // exits with 3, so status 3 shows the script ran to its end.
  write_file(script,
             "print \"program $0\\n\";\n"
             "print \"args @ARGV\\n\";\n"
             "print 'extra ', Extra::hi(), \"\\n\" if eval { require Extra; 1 };\n"
             "exit 3;\n");
  std::filesystem::create_directory(tmp_ / "lib");
  write_file(tmp_ / "lib/Hello.pm",
             "package Hello;\nsub import { shift; print \"Hello imported @_\\n\" }\n1;\n");
  // Extra.pm exists only inside this archive, under lib/, so the Extra line can appear only when
  // -A makes the archive searchable.
  write_file(tmp_ / "extra.zem",
             stored_zip({{"lib/Extra.pm", "package Extra;\nsub hi { 'from the archive' }\n1;\n"}}));
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out;
    std::string err_start;
  } cases[] = {
      {"a script with its arguments", {script, "a", "b"}, 3, {"program " + script, "args a b"}, ""},
      {"-I and -M, as a use statement in main",
       {"-I" + tmp_ / "lib", "-MHello=x,y", script},
       3,
       {"Hello imported x y", "program " + script, "args "},
       ""},
      {"a module that cannot be loaded is ignored",
       {"-MNo::Such::Module", script, "c"},
       3,
       {"program " + script, "args c"},
       ""},
      {"-A: modules from another archive",
       {"-A" + tmp_ / "extra.zem", script},
       3,
       {"program " + script, "args ", "extra from the archive"},
       ""},
      {"an archive: its entry script runs the application",
       {TEST_ARCHIVE, "report", "x"},
       0,
       {"arg 78", "program " + std::string(TEST_ARCHIVE)},
       ""},
      // An option letter outside the list ends the options.
      {"an unknown option is the program",
       {"-x", script},
       -1,
       {},
       "zem.pl: Can't open perl script \"-x\": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {GENERAL_LOADER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run(argv);
    // A negative status in the table stands for any status other than 0.
    if (c.status < 0) {
      EXPECT_NE(r.status, 0);
    } else {
      EXPECT_EQ(r.status, c.status) << r.err;
    }
    std::vector<std::string> lines = lines_of(r.out);
    // Output is cut to the expected number of lines, so only its first lines are compared and
    // later output is ignored. Shorter output still fails the comparison.
    lines.resize(std::min(lines.size(), c.out.size()));
    EXPECT_EQ(lines, c.out);
    if (c.err_start.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
  }
}

TEST_F(RuntimeOptionsTest, ScriptPathsRunOrStopWithAMessage) {
  // Each script exits with 3, so that status shows the script really ran.
  write_file(tmp_ / "script.pl", "print \"program $0\\n\";\nexit 3;\n");
  // Under Windows conventions an absolute path; here a plain file name.
  write_file(tmp_ / "C:\\x.pl", "print \"program $0\\n\";\nexit 3;\n");
  std::filesystem::create_directory(tmp_ / "folder.pl");
  const struct {
    const char* what;
    std::string script;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"absolute path", tmp_ / "script.pl", 3, "program " + tmp_ / "script.pl" + "\n", ""},
      {"name in the current folder", "script.pl", 3, "program script.pl\n", ""},
      {"a drive letter and a backslash in a name", "C:\\x.pl", 3, "program C:\\x.pl\n", ""},
      {"a folder", "folder.pl", 255, "", "zem.pl: Can't open perl script \"folder.pl\": Is a directory\n"},
      {"no such file", "missing.pl", 255, "",
       "zem.pl: Can't open perl script \"missing.pl\": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // /bin/sh changes into the temp folder first, so relative script names resolve there. The
    // folder is passed as $0, and "$@" is the loader followed by the script name.
    ProcessResult r = run({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", tmp_.path(), GENERAL_LOADER, c.script});
    // Both failure cases, a folder and a missing file, expect exactly 255 together with the single
    // message line.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(RuntimeOptionsTest, ZemOptionsInFrontOfTheApplicationsArguments) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out_start;
    std::string err_start;
  } cases[] = {
      {"-q, then the application's own arguments",
       {"--zem-options", "-q", "report", "in.txt"},
       0,
       "arg 696e2e747874\nprogram ",
       ""},
      // "-O" with its value as a separate argument is an empty -O, which
      // does not pack: "report" is the application's first argument.
      {"-O and a separate value",
       {"--zem-options", "-O", "report"},
       0,
       "program " + std::string(PROGRAM) + "\n",
       ""},
      {"--reuse",
       {"--zem-options", "--reuse", "report"},
       1,
       "",
       "Executable was created without the --reusable option."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The program file has a zip part, so the runtime options are read only because
    // "--zem-options" comes first.
    ProcessResult r = run(argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    // No case may print packing progress, which also shows that the empty -O did not start a
    // packing.
    EXPECT_EQ(r.out.find("Packing"), std::string::npos);
  }
}

TEST_F(RuntimeOptionsTest, DistributionCommandsAreNotOffered) {
  for (const char* letter : {"p", "i", "u", "s", "v"}) {
    SCOPED_TRACE(letter);
    // Each of these letters is followed by an archive name, so usage alone cannot explain the
    // refusal.
    ProcessResult r = run({GENERAL_LOADER, std::string("-") + letter, "dist.zem"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string start = std::string(GENERAL_LOADER) + ": -" + letter + " (";
    // The message starts with the general loader's path and the option letter, then an opening
    // parenthesis. It must be one line that ends with the not-available wording.
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(") is not available in this build\n")) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
}

}  // namespace
