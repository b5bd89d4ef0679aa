// Prints the launcher's start-up cost: a launcher with the test runtime
// against the test runtime started directly (warm: the cache directory is
// filled), and a cold start on an empty cache. Two program files: one with
// a cache-id record, as delivered, and the bare launcher, which takes the
// SHA-1 of its whole file at every start.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/trailing_archive.h"

namespace {

namespace fs = std::filesystem;

// Times one start of program to its exit, in milliseconds, with only env as its environment, a
// single argument and its standard output sent to /dev/null. A failed spawn, a nonzero exit or an
// abnormal exit ends the whole benchmark with status 1, so every figure comes from a successful
// run.
double run_ms(const std::string& program, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  // posix_spawn takes non-const char pointers, so the strings are copied, and the copy lives until
  // the spawn is done.
  std::vector<std::string> copy = env;
  for (std::string& e : copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("x"),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    fprintf(stderr, "cannot start %s\n", program.c_str());
    exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", program.c_str());
    exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Figures {
  double direct, warm, cold;
};

// The first run fills the cache under base, which is given as TMPDIR. The runtime found there is
// then timed directly beside the launcher, alternating run by run. Cold runs, a fifth as many,
// each get a new empty TMPDIR, so nothing is cached.
Figures measure(const std::string& program, const std::string& base, int runs) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "USER=bench",
                                  "TMPDIR=" + base};
  run_ms(program, env);  // fills the cache
  std::string runtime;
  // Keeps the entry the iteration lists last, joined with the program's file name.
  for (const auto& dir : fs::directory_iterator(base + "/zem-62656e6368")) {
    runtime = dir.path() / fs::path(program).filename();
  }
  std::vector<double> direct, warm, cold;
  for (int i = 0; i < runs; ++i) {
    direct.push_back(run_ms(runtime, env));
    warm.push_back(run_ms(program, env));
  }
  for (int i = 0; i < runs / 5; ++i) {
    std::string empty = base + "/cold-" + std::to_string(i);
    fs::create_directory(empty);
    cold.push_back(run_ms(program, {"PATH=/usr/bin:/bin", "USER=bench",
                                    "TMPDIR=" + empty}));
  }
  return {median(direct), median(warm), median(cold)};
}

}  // namespace

int main(int argc, char** argv) {
  // The run count comes from argv[1] through atoi, and is 200 when there is no argument.
  const int runs = argc > 1 ? atoi(argv[1]) : 200;
  char pattern[] = "/tmp/zem-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string base = pattern;

  // The delivered form: the launcher image followed by a cache-id record.
  const std::string with_record = base + "/viewer";
  {
    int fd = open(with_record.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    TrailingArchiveWriter writer(fd, with_record);
    // Either call returns an error text when it fails; the || stops at the first failure, so
    // finish is then skipped.
    if (!writer.write_loader(read_all(VIEWER)).empty() ||
        !writer.finish("").empty()) {
      return 1;
    }
    close(fd);
  }
  printf("launcher start, median of %d runs (cold: %d runs), %zu-byte launcher\n",
         runs, runs / 5, static_cast<size_t>(fs::file_size(VIEWER)));
  const struct {
    const char* name;
    std::string program;
  } kinds[] = {{"with cache-id record", with_record},
               {"without record (SHA-1 of the file)", VIEWER}};
  for (const auto& kind : kinds) {
    // The kind's index, 0 or 1, names its folder, so the two program files never share a cache.
    std::string folder = base + "/" + std::to_string(&kind - kinds);
    fs::create_directory(folder);
    Figures f = measure(kind.program, folder, runs);
    printf("%s:\n", kind.name);
    printf("  test runtime alone   %7.3f ms\n", f.direct);
    // Overhead and ratio are taken against the direct start: for example, 1.2 ms warm over 1.0 ms
    // direct gives 0.200 ms and 1.20.
    printf("  launcher, warm       %7.3f ms  overhead %6.3f ms  ratio %.2f\n",
           f.warm, f.warm - f.direct, f.warm / f.direct);
    printf("  launcher, cold       %7.3f ms  overhead %6.3f ms  ratio %.2f\n",
           f.cold, f.cold - f.direct, f.cold / f.direct);
  }
  // Removes the built program file, both folders and every cache made under them.
  fs::remove_all(base);
  return 0;
}
