// Running a launcher with the test runtime and reading the runtime's report.
#ifndef TESTS_LAUNCHER_LAUNCHER_TEST_SUPPORT_H_
#define TESTS_LAUNCHER_LAUNCHER_TEST_SUPPORT_H_

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace launcher_test {

// What the test runtime saw, from its report.
struct Report {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<std::string> files;  // "name size hash", sorted
  std::string library;
  std::string folder;  // "handed": the cache directory came as a descriptor
  std::string cmdline;         // its own command line as others see it
  std::string parent_cmdline;  // the launcher's, null bytes dropped
};

Report parse_report(const std::string& out);

// The embedded files as written into a cache directory for a program named
// `program_name`: file name -> source file.
std::map<std::string, std::string> expected_sources(
    const std::string& program_name);

std::string sha1_of(const std::string& path);

}  // namespace launcher_test

#endif  // TESTS_LAUNCHER_LAUNCHER_TEST_SUPPORT_H_
