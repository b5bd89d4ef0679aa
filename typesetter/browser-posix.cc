#include "typesetter/browser.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace typesetter {

void startBrowser(const std::string& program, const std::string& path) {
  std::string arg0 = program, arg1 = path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  // A short-lived middle process starts the browser and ends at once, so the
  // browser is adopted by init and never becomes a zombie of ours; a library
  // must not change the caller's SIGCHLD disposition instead.
  const pid_t middle = ::fork();
  if (middle == 0) {
    pid_t browser;
    ::posix_spawnp(&browser, argv[0], nullptr, nullptr, argv, environ);
    ::_exit(0);
  }
  if (middle < 0) return;
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace typesetter
