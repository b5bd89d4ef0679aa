// The program file where no Perl is installed: a private mount namespace
// hides the system's Perl folders, libperl and the perl program.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace {

using runtime_test::Isolation;
using runtime_test::isolation_unavailable;
using runtime_test::program_env;
using runtime_test::run_isolated;
using test_support::ProcessResult;
using test_support::TempFolder;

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

}  // namespace
