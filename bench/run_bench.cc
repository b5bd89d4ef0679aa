// The whole typesetter run on the longest novel of the corpus (read, detect,
// decode, typeset, write the preview; no browser), beside one decoding pass of
// `iconv -f CP932 -t UTF-8` of the same file as the floor. Prints times, their
// ratio, peak memory, and the time per megabyte of text as the text grows.
//
//   run_bench [NOVEL]     (default: the longest .txt of VIEWER_CORPUS_DIR)
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <vector>

#include "typesetter/file_io.h"
#include "typesetter/run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& work, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];  // the median
}

// One pass of the typesetter's own code: the run up to the preview document,
// which is then written whole.
void typesetOnce(const std::string& novel, const std::string& output) {
  std::ostringstream out, err;
  typesetter::Preview preview;
  const std::vector<std::string> args = {novel};
  if (typesetter::preparePreview(args, out, err, preview)) {
    std::cerr << "run ended early: " << out.str() << err.str();
    std::exit(1);
  }
  const std::string error = typesetter::writeFileWhole(output, preview.html);
  if (!error.empty()) {
    std::cerr << error << "\n";
    std::exit(1);
  }
}

// The floor in the same process: read, decode with iconv, write.
void iconvOnce(const std::string& novel, const std::string& output) {
  std::string bytes;
  typesetter::readFile(novel, bytes);
  const iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string utf8(bytes.size() * 3 / 2 + 16, '\0');
  char* in = bytes.data();
  size_t inleft = bytes.size();
  char* o = utf8.data();
  size_t oleft = utf8.size();
  iconv(cd, &in, &inleft, &o, &oleft);
  iconv_close(cd);
  utf8.resize(utf8.size() - oleft);
  std::ofstream(output, std::ios::binary) << utf8;
}

struct ProcessFigures {
  double milliseconds = 0;
  long peakKilobytes = 0;
  int status = -1;
};

// Runs a program with its standard output in `output`; wall time and peak
// memory of the child from wait4.
ProcessFigures runProcess(std::vector<std::string> argv, const std::string& output) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = Clock::now();
  pid_t pid;
  ProcessFigures figures;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return figures;
  posix_spawn_file_actions_destroy(&actions);
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  figures.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  figures.peakKilobytes = usage.ru_maxrss;
  figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

fs::path longestNovel() {
  fs::path longest;
  std::uintmax_t size = 0;
  for (const auto& entry : fs::directory_iterator(VIEWER_CORPUS_DIR))
    if (entry.path().extension() == ".txt" && entry.file_size() > size) {
      size = entry.file_size();
      longest = entry.path();
    }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 && !fs::is_directory(VIEWER_CORPUS_DIR)) {
    std::cout << "run_bench: no corpus at " VIEWER_CORPUS_DIR " and no novel named; nothing to measure\n";
    return 0;
  }
  const std::string novel = argc >= 2 ? argv[1] : longestNovel().string();
  std::string pattern = (fs::temp_directory_path() / "run_bench.XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  const std::string output = (work / "Tosaqua.html").string();
  const auto bytes = fs::file_size(novel);
  std::printf("novel: %s (%.0f KB)\n\n", novel.c_str(), bytes / 1024.0);

  const int rounds = 15;
  // As programs: the typeset binary in a private mount namespace whose home
  // is a fresh folder, with a PATH that finds no browser command (so none is
  // started); iconv(1) beside it.
  struct passwd* user = getpwuid(getuid());
  const std::string home = user ? fs::canonical(user->pw_dir).string() : "";
  fs::create_directory(work / "home");
  fs::create_directory(work / "nobrowser");
  setenv("NOBROWSER", (work / "nobrowser").c_str(), 1);
  // A child's peak memory counts this process's own at the spawn, so the
  // programs run first, while this process is small.
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  const long ownKilobytes = self.ru_maxrss;
  const auto inNamespace = [&](const std::string& program) {
    return runProcess({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                       "mount --bind \"$1\" \"$2\" || exit 97; shift 2; PATH=$NOBROWSER exec \"$@\"", "sh",
                       (work / "home").string(), home, program, novel},
                      (work / "report.txt").string());
  };
  std::vector<double> programTimes, iconvTimes, namespaceTimes;
  ProcessFigures typeset, iconvRun;
  for (int i = 0; i < rounds; ++i) {
    typeset = inNamespace(TYPESET_BIN);
    namespaceTimes.push_back(inNamespace("/bin/true").milliseconds);
    iconvRun = runProcess({"iconv", "-f", "CP932", "-t", "UTF-8", novel}, (work / "floor.txt").string());
    programTimes.push_back(typeset.milliseconds);
    iconvTimes.push_back(iconvRun.milliseconds);
  }
  if (typeset.status == 0) {
    const auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double t = median(programTimes) - median(namespaceTimes), f = median(iconvTimes);
    std::printf("as programs (median of %d; peak memory counts at least this benchmark's own %.1f MB)\n", rounds,
                ownKilobytes / 1024.0);
    std::printf("  typeset             %8.2f ms   peak memory %6.1f MB (target: under 64 MB)\n", t,
                typeset.peakKilobytes / 1024.0);
    std::printf("    (less %.2f ms for starting the mount namespace)\n", median(namespaceTimes));
    std::printf("  iconv -f CP932 -t UTF-8 %4.2f ms   peak memory %6.1f MB\n", f, iconvRun.peakKilobytes / 1024.0);
    std::printf("  ratio               %8.2f      (target: under 10)\n\n", t / f);
  } else {
    std::printf("as programs: skipped (needs unshare -m as root; status %d)\n\n", typeset.status);
  }

  typesetOnce(novel, output);  // warm the caches and the converters
  const double whole = millisecondsOf([&] { typesetOnce(novel, output); }, rounds);
  const double floor = millisecondsOf([&] { iconvOnce(novel, (work / "floor.txt").string()); }, rounds);
  std::printf("in process (median of %d)\n", rounds);
  std::printf("  whole run           %8.2f ms   (target: under 60 ms)\n", whole);
  std::printf("  iconv CP932 -> UTF-8 %7.2f ms\n", floor);
  std::printf("  ratio               %8.2f      (target: under 10)\n\n", whole / floor);

  // Linearity: the novel repeated k times.
  std::printf("growth (the novel repeated k times, in process)\n");
  std::string text;
  typesetter::readFile(novel, text);
  double base = 0;
  for (int k : {1, 2, 4, 8}) {
    std::string repeated;
    for (int i = 0; i < k; ++i) repeated += text;
    const std::string file = (work / ("x" + std::to_string(k) + ".txt")).string();
    std::ofstream(file, std::ios::binary) << repeated;
    const double ms = millisecondsOf([&] { typesetOnce(file, output); }, k >= 4 ? 3 : 5);
    if (k == 1) base = ms;
    std::printf("  x%-2d %8.1f KB %9.2f ms   %6.2f x the single novel\n", k, repeated.size() / 1024.0, ms,
                ms / base);
  }
  getrusage(RUSAGE_SELF, &self);
  std::printf("\npeak memory of this benchmark process (the x8 text included): %.1f MB\n", self.ru_maxrss / 1024.0);
  fs::remove_all(work);
  return 0;
}
