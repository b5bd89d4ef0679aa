#include "typesetter/browser.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace typesetter {
namespace {

namespace fs = std::filesystem;

// The program is found as the Run box finds it (here on PATH; Chrome's
// installer registers it under "App Paths", where a stand-in was not started
// under wine) and
// started with the path as one argument, blanks and all.
TEST(Browser, StartsTheProgramAsTheRunBoxFindsIt) {
  const fs::path stub = fs::absolute(BROWSER_STUB).make_preferred();
  const fs::path record = fs::temp_directory_path() / ("browser_test." + std::to_string(::GetCurrentProcessId()));
  fs::remove(record);
  char oldPath[32768] = "";
  ::GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
  ::SetEnvironmentVariableA("PATH", (stub.parent_path().string() + ";" + oldPath).c_str());
  ::SetEnvironmentVariableA("ZEM_TEST_BROWSER_RECORD", record.string().c_str());

  startBrowser(stub.stem().string(), "C:\\Users\\a b\\Documents\\Tosaqua.html");
  startBrowser("no-such-browser-program", "C:\\x");  // not reported, no message box
  ::SetEnvironmentVariableA("PATH", oldPath);

  std::error_code ignored;
  for (int i = 0; i < 1000 && !(fs::exists(record) && fs::file_size(record, ignored) > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::stringstream args;
  args << std::ifstream(record, std::ios::binary).rdbuf();
  EXPECT_EQ(args.str(), "C:\\Users\\a b\\Documents\\Tosaqua.html|");
  fs::remove(record);
}

}  // namespace
}  // namespace typesetter
