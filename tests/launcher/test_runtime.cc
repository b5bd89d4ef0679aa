// Stands in for the runtime main executable in the launcher's tests. It
// reports what the launcher handed it, one item per line, bytes in hex:
//   arg <hex>                  each element of argv, argv[0] first
//   env <NAME>=<hex value>     each ZEM_* and PERL* variable, sorted
//   file <name> <size> <hash>  each file in its own folder, sorted
//   library <answer>           proof that its library was loaded
//   cmdline <hex>              its own command line as others see it
//   parent <hex>               the launcher's, with its null bytes dropped
//   folder <how>               "handed" when ZEM_TEMP_FD is an open folder
//                              that is ZEM_TEMP, "other" when it is not
// It takes its arguments where the real runtime does: from ZEM_ARGV when
// a launcher handed them down.
// and ends with the status in TEST_RUNTIME_STATUS, or by the signal in
// TEST_RUNTIME_SIGNAL.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "protocol/arguments.h"
#include <string>
#include <vector>

extern "C" int zeml_test_library_answer();
extern char** environ;

namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// FNV-1a, enough to tell two files apart in a test.
std::string file_hash(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "unreadable";
  unsigned long long h = 1469598103934665603ull;
  for (int c; (c = fgetc(f)) != EOF;) h = (h ^ static_cast<unsigned>(c)) * 1099511628211ull;
  fclose(f);
  char text[17];
  snprintf(text, sizeof text, "%016llx", h);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (char** handed = take_handed_arguments(argv[0])) {
    argv = handed;
    for (argc = 0; handed[argc];) ++argc;
  }
  std::string report;
  for (int i = 0; i < argc; ++i) report += "arg " + hex(argv[i]) + "\n";

  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    if ((strncasecmp(*e, "ZEM_", 4) == 0 && strncmp(*e, "ZEM_TEMP_FD=", 12) != 0) ||
        strncasecmp(*e, "PERL", 4) == 0) {
      std::string entry = *e;
      size_t eq = entry.find('=');
      vars.push_back(entry.substr(0, eq) + "=" + hex(entry.substr(eq + 1)));
    }
  }
  std::sort(vars.begin(), vars.end());
  for (const std::string& v : vars) report += "env " + v + "\n";

  std::string folder = argv[0];
  folder = folder.substr(0, folder.rfind('/'));
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string path = folder + "/" + entry->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        files.push_back(std::string(entry->d_name) + " " +
                        std::to_string(st.st_size) + " " + file_hash(path));
      }
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) report += "file " + f + "\n";
  report += "library " + std::to_string(zeml_test_library_answer()) + "\n";
  auto command_line = [](const std::string& file) {
    std::string text;
    if (FILE* f = fopen(file.c_str(), "rb")) {
      for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
      fclose(f);
    }
    return text;
  };
  report += "cmdline " + hex(command_line("/proc/self/cmdline")) + "\n";
  std::string parent = command_line("/proc/" + std::to_string(getppid()) + "/cmdline");
  parent.erase(std::remove(parent.begin(), parent.end(), '\0'), parent.end());
  report += "parent " + hex(parent) + "\n";
  if (const char* handed = getenv("ZEM_TEMP_FD")) {
    struct stat held, named;
    const char* temp = getenv("ZEM_TEMP");
    const bool same = fstat(atoi(handed), &held) == 0 && temp && stat(temp, &named) == 0 &&
                      S_ISDIR(held.st_mode) && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino;
    report += std::string("folder ") + (same ? "handed" : "other") + "\n";
  }
  fputs(report.c_str(), stdout);
  fflush(stdout);

  if (const char* sig = getenv("TEST_RUNTIME_SIGNAL")) raise(atoi(sig));
  const char* status = getenv("TEST_RUNTIME_STATUS");
  return status ? atoi(status) : 0;
}
