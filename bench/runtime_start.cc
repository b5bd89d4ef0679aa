// Prints where the start of a program file goes, and what the whole chain
// costs on top of the typesetter:
//
//   interpreter start    the runtime started by itself (no trailing archive)
//   module records       a program file with FILE records and no zip part
//                        (the general loader printing its usage: every
//                        record read and checked, the start modules compiled)
//   zip + scripts        a program file whose application does nothing
//   zip directory scan   measured inside that application
//   viewer / typeset     the longest corpus novel, warm and cold
//
// Runs of the viewer and the typesetter happen in a private mount namespace
// with a temp folder over the home directory (the preview goes there, not
// to the real home) and a browser that does nothing; the namespace's own
// start is subtracted. Programs measured together take turns, so that a
// change in the machine's load falls on all of them alike.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/trailing_archive.h"

namespace {

namespace fs = std::filesystem;

std::string base;  // the bench's own temp folder

struct Run {
  double ms;
  std::string out;
};

using Command = std::vector<std::string>;

Run run(const Command& command, const std::string& temp_base, bool isolated) {
  static const char script[] =
      "mount --bind \"$1\" \"$2\" || exit 125; shift 2; exec \"$@\"";
  std::vector<std::string> argv;
  if (isolated) {
    argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script,
            "sh", base + "/home", getpwuid(getuid())->pw_dir};
  }
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<std::string> env = {"PATH=" + base + "/stubs:/usr/bin:/bin", "USER=bench",
                                  "TMPDIR=" + temp_base};
  std::vector<char*> args, vars;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& v : env) vars.push_back(v.data());
  vars.push_back(nullptr);

  const std::string out_file = base + "/out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) {
    fprintf(stderr, "cannot start %s\n", args[0]);
    exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 125) {
    fprintf(stderr, "%s: no private mount namespace (needs root)\n", command[0].c_str());
    exit(1);
  }
  std::ifstream in(out_file);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {std::chrono::duration<double, std::milli>(end - start).count(), out};
}

long record_count(const std::string& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  TrailingArchive archive;
  std::string error = fd >= 0 ? read_trailing_archive(fd, program, &archive) : "cannot open";
  if (fd >= 0) close(fd);
  if (!error.empty()) {
    fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    exit(1);
  }
  return static_cast<long>(archive.records.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median times of `runs` warm runs of each command (after one that fills
// the cache), taking turns.
std::vector<double> warm(const std::vector<Command>& commands, int runs, bool isolated) {
  const std::string temp_base = base + "/warm";
  std::vector<std::vector<double>> times(commands.size());
  for (const Command& command : commands) run(command, temp_base, isolated);
  for (int i = 0; i < runs; ++i) {
    for (size_t c = 0; c < commands.size(); ++c) {
      times[c].push_back(run(commands[c], temp_base, isolated).ms);
    }
  }
  std::vector<double> medians;
  for (const auto& t : times) medians.push_back(median(t));
  return medians;
}

// Median time of first runs, each on an empty cache.
double cold(const Command& command, int runs, bool isolated) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::string temp_base = base + "/cold";
    fs::remove_all(temp_base);
    fs::create_directory(temp_base);
    times.push_back(run(command, temp_base, isolated).ms);
  }
  fs::remove_all(base + "/cold");
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 30;
  char pattern[] = "/tmp/zem-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  base = pattern;
  fs::create_directories(base + "/home");
  fs::create_directories(base + "/warm");
  fs::create_directories(base + "/stubs");
  {
    std::ofstream stub(base + "/stubs/xdg-open");
    stub << "#!/bin/sh\nexit 0\n";
  }
  fs::permissions(base + "/stubs/xdg-open", fs::perms::owner_all);

  const std::vector<double> t = warm({{RUNTIME}, {RECORDS_ONLY}, {EMPTY_APP}}, runs, false);
  const double interpreter = t[0], records = t[1], app = t[2];
  std::vector<double> scans;
  for (int i = 0; i < runs; ++i) {
    scans.push_back(atof(run({EMPTY_APP, "scan"}, base + "/warm", false).out.c_str()));
  }
  const long count = record_count(RECORDS_ONLY);

  printf("runtime start, median of %d warm runs\n", runs);
  printf("  interpreter start (zem alone, no archive)      %7.1f ms\n", interpreter);
  printf("  + the %3ld FILE records read and checked         %7.1f ms\n", count,
         records - interpreter);
  printf("  + zip part, extraction tree, entry script      %7.1f ms\n", app - records);
  printf("    of which a zip directory scan                %7.1f ms\n", median(scans));
  printf("  = program file whose application does nothing  %7.1f ms\n", app);
  printf("  cold first run of that program file            %7.1f ms\n",
         cold({EMPTY_APP}, std::max(3, runs / 5), false));

  const std::string novel = CORPUS_DIR "/neko.sjis.txt";
  if (!fs::exists(novel)) {
    printf("viewer: %s is missing, no figures\n", novel.c_str());
  } else {
    const std::vector<double> v =
        warm({{"/bin/true"}, {TYPESET, novel}, {VIEWER, novel}}, runs, true);
    const double typeset = v[1] - v[0], viewer = v[2] - v[0];
    printf("neko.sjis.txt (%ju bytes), median of %d runs (namespace start, %.1f ms, subtracted)\n",
           static_cast<uintmax_t>(fs::file_size(novel)), runs, v[0]);
    printf("  typeset                                        %7.1f ms\n", typeset);
    printf("  viewer, warm                                   %7.1f ms  (x%.2f, +%.1f ms)\n",
           viewer, viewer / typeset, viewer - typeset);
    printf("  viewer, cold first run                         %7.1f ms\n",
           cold({VIEWER, novel}, std::max(3, runs / 5), true) - v[0]);
  }
  fs::remove_all(base);
  return 0;
}
