/*
 * Turns the test runtime's line-based report back into a Report, and supplies the expectations the
 * launcher tests compare it with. parse_report reads each line by its prefix and hex-decodes the
 * fields that carry raw bytes with unhex. expected_sources maps each cache file name to the
 * build-defined file it should be copied from, and sha1_of digests a file with the system sha1sum.
 */
#include "tests/launcher/launcher_test_support.h"

#include <sstream>

namespace launcher_test {

namespace {

std::string unhex(const std::string& hex) {
  std::string bytes;
  // Decodes two hex digits per byte; an odd trailing digit is dropped, so "616" gives "a".
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

Report parse_report(const std::string& out) {
  Report report;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // rfind at position 0 is a prefix test; a line with no known prefix is ignored.
    if (line.rfind("arg ", 0) == 0) {
      report.args.push_back(unhex(line.substr(4)));
    } else if (line.rfind("env ", 0) == 0) {
      // Splits at the first '=' in the line, so the name ends there and the hex value follows it.
      size_t eq = line.find('=');
      report.env[line.substr(4, eq - 4)] = unhex(line.substr(eq + 1));
    } else if (line.rfind("file ", 0) == 0) {
      report.files.push_back(line.substr(5));
    } else if (line.rfind("library ", 0) == 0) {
      report.library = line.substr(8);
    } else if (line.rfind("folder ", 0) == 0) {
      report.folder = line.substr(7);
    } else if (line.rfind("cmdline ", 0) == 0) {
      report.cmdline = unhex(line.substr(8));
    } else if (line.rfind("parent ", 0) == 0) {
      report.parent_cmdline = unhex(line.substr(7));
    }
  }
  return report;
}

std::map<std::string, std::string> expected_sources(
    const std::string& program_name) {
  return {{program_name, TEST_RUNTIME},
          {"libzeml_test_library.so", TEST_LIBRARY},
          {"empty.dat", DATA_DIR "/empty.dat"},
          {"chunk.dat", DATA_DIR "/chunk.dat"},
          {"odd.dat", DATA_DIR "/odd.dat"}};
}

std::string sha1_of(const std::string& path) {
  // sha1sum prints the 40-digit hex digest first and then the file name; only the digest is kept.
  return test_support::run_program({"/usr/bin/sha1sum", path}, {})
      .out.substr(0, 40);
}

}  // namespace launcher_test
