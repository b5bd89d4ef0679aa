#include "typesetter/browser.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace typesetter {
namespace {

namespace fs = std::filesystem;

// A stub of the browser command, first on PATH, writes down its arguments.
TEST(Browser, StartsTheProgramWithThePathAndLeavesNoChild) {
  std::string pattern = (fs::temp_directory_path() / "browser_test.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path record = dir / "args";
  {
    std::ofstream stub(dir / "xdg-open");
    stub << "#!/bin/sh\nprintf '%s|' \"$@\" > " << record << ".part && mv " << record << ".part " << record
         << "\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);

  startBrowser("xdg-open", "/home/a b/Tosaqua.html; rm -rf x");
  startBrowser("no-such-browser-program", "/x");  // not reported, no harm
  ::setenv("PATH", oldPath.c_str(), 1);

  // The browser is not our child: nothing is left to reap.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::stringstream args;
  args << std::ifstream(record).rdbuf();
  EXPECT_EQ(args.str(), "/home/a b/Tosaqua.html; rm -rf x|");  // one argument, no shell
  fs::remove_all(dir);
}

}  // namespace
}  // namespace typesetter
