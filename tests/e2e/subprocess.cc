/*
 * Test helpers that run real child processes. runProgram merges this process's environment with
 * overrides, spawns the program with stdin from /dev/null and stdout and stderr sent to files in a
 * TempDir, waits for it, then reads both files back. TempDir makes a unique folder with mkdtemp
 * and deletes it when destroyed, so the capture files vanish when runProgram returns.
 */
#include "tests/e2e/subprocess.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "viewer-e2e.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of `pattern` is passed.
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path realHome() {
  const struct passwd* entry = ::getpwuid(::getuid());
  if (!entry) throw std::runtime_error("no user database entry");
  return fs::canonical(entry->pw_dir);
}

Outcome runProgram(const std::vector<std::string>& argv, const fs::path& cwd,
                   const std::map<std::string, std::string>& env) {
  // A map keeps one value per name, so an override replaces the inherited entry instead of adding
  // a duplicate.
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value.empty())
      variables.erase(name);
    else
      variables[name] = value;
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The spawn call takes non-const char pointers; the copies give them, and both vectors outlive
  // the call.
  std::vector<std::string> argvCopy = argv;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);

  TempDir capture;
  const std::string outPath = (capture / "out").string(), errPath = (capture / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child changes into `cwd` before the program starts, so relative paths in `argv` resolve
  // there.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawnp " + argv[0]);
  int status = 0;
  // Retried when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  Outcome outcome;
  // As shells report it: a child killed by signal 9 gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = readAll(outPath);
  outcome.err = readAll(errPath);
  return outcome;
}

}  // namespace e2e
