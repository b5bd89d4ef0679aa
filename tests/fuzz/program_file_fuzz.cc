// Mutates a program file and runs it: bit flips, truncations and stretched
// lengths in the trailing archive (FILE records, zip, cache-id record, length
// field), bit flips in the launcher's embedded files and in its embedded
// file table (sizes, checksums), and damage anywhere else in the launcher's
// executable image (headers, code, data): flipped bits, random bytes, runs
// of zeros. Each mutant runs on a short manuscript with
// a time limit, in one temp base shared by all runs (damage must not spread
// into the cache), with the intact program file run every few mutants as a
// control. The launcher's files are removed from the cache before each
// mutant of the table, so that it extracts them. Counts apart: crashes by a
// signal (by signal, and by the part of the image the damage lay in: the
// ELF and program headers the system's loader reads, or a section of the
// image and the function or object there), hangs, runs that exit 0 without
// the right preview, and program files the system refuses to start (exec
// fails) before any code of the program runs.
//
//   program_file_fuzz [--seconds N] [--runs N] [--seed N] [--only table|archive|image]
//                     [--keep DIR] [--timeout SECONDS] PROGRAM MANUSCRIPT
//
// Runs as root: the previews go to a private home (a tmpfs over the user's
// home folder in a mount namespace of its own), so no real preview is
// touched. Exit status 0 when nothing went wrong, 1 otherwise, 77 when it
// cannot set itself up. Each mutant that went wrong is kept in DIR.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/archive_layout.h"
#include "tests/support/elf_image.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
  fs::remove(path);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size())) {
    fprintf(stderr, "cannot write %s: %s\n", path.c_str(), strerror(errno));
    exit(77);
  }
  close(fd);
}

uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

void put_be32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}

void put_le32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

// Where the parts of the program file lie.
struct Layout {
  size_t archive = 0;                   // start of the trailing archive
  std::vector<size_t> length_fields;    // FILE records' content lengths
  size_t zip = 0;                       // start of the zip part
  std::vector<std::pair<size_t, size_t>> embedded;  // files in the image
  std::vector<std::string> embedded_names;           // and in the cache
  std::vector<size_t> table_fields;     // size, crc32, setting of each entry
};

Layout layout_of(const std::string& image, const std::string& cache_dir) {
  Layout layout;
  const size_t n = image.size();
  if (n < archive_trailer_size ||
      image.compare(n - archive_end_marker.size(), archive_end_marker.size(),
                    archive_end_marker) != 0) {
    fprintf(stderr, "the program file has no trailing archive\n");
    exit(77);
  }
  layout.archive = n - archive_trailer_size - be32(image, n - archive_trailer_size);
  size_t at = layout.archive;
  while (image.compare(at, file_record_tag.size(), file_record_tag) == 0) {
    size_t name_length = be32(image, at + 4);
    size_t length_field = at + 8 + name_length;
    layout.length_fields.push_back(length_field);
    at = length_field + 4 + be32(image, length_field);
  }
  layout.zip = at;
  // Each embedded file, found in the image by its contents as the launcher
  // wrote it into the cache directory; its table entry by its size, which
  // the entry's checksum and setting offset follow.
  for (const auto& e : fs::directory_iterator(cache_dir)) {
    if (!e.is_regular_file() || e.file_size() < 4096) continue;
    std::string content = read_file(e.path());
    size_t where = image.find(content.substr(0, 4096));
    if (where == std::string::npos || where >= layout.archive) continue;
    layout.embedded.push_back({where, content.size()});
    layout.embedded_names.push_back(e.path().filename());
    std::string size_bytes(4, '\0');
    put_le32(size_bytes, 0, uint32_t(content.size()));
    for (size_t s = image.find(size_bytes); s != std::string::npos && s < layout.archive;
         s = image.find(size_bytes, s + 1)) {
      // name pointer, size (+ padding), chunks pointer, crc32, setting offset
      if (s % 8 == 0 && s >= 8 && s + 24 <= n) {
        uint32_t setting = le32(image, s + 20);
        if (setting == 0xFFFFFFFF || setting < content.size()) {
          layout.table_fields.push_back(s);
          layout.table_fields.push_back(s + 16);
          layout.table_fields.push_back(s + 20);
        }
      }
    }
  }
  if (layout.embedded.empty()) {
    fprintf(stderr, "no embedded file found in the program file\n");
    exit(77);
  }
  return layout;
}

struct Mutant {
  std::string image;
  std::string what;
  size_t at = std::string::npos;  // the damaged byte of the image, if any
  bool table = false;  // the launcher's part: run it with the files to extract
};

Mutant mutate(const std::string& image, const Layout& layout, std::mt19937_64& rng,
              const std::string& only) {
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  Mutant m{image, ""};
  const unsigned kind = only == "table" ? 0 : only == "archive" ? 1 : only == "image" ? 2 : rng() % 3;
  const bool table = kind == 0;
  char text[160];
  m.table = table;
  if (kind == 2) {
    // Outside the embedded files, which have checksums of their own.
    size_t at;
    do {
      at = pick(layout.archive);
    } while (std::any_of(layout.embedded.begin(), layout.embedded.end(), [&](auto e) {
      return at >= e.first && at < e.first + e.second;
    }));
    m.at = at;
    switch (rng() % 3) {
      case 0: {
        int bit = int(pick(8));
        m.image[at] ^= char(1 << bit);
        snprintf(text, sizeof text, "image byte %zu bit %d", at, bit);
        break;
      }
      case 1: {
        const char old = m.image[at];
        m.image[at] = char(rng());
        snprintf(text, sizeof text, "image byte %zu: %02x -> %02x", at, uint8_t(old),
                 uint8_t(m.image[at]));
        break;
      }
      default: {
        size_t n = std::min<size_t>(1 + pick(16), layout.archive - at);
        std::fill_n(m.image.begin() + at, n, '\0');
        snprintf(text, sizeof text, "image bytes %zu..%zu zeroed", at, at + n);
        break;
      }
    }
    // Half of them extract the runtime files anew.
    m.table = rng() % 2;
  } else if (table) {
    if (!layout.table_fields.empty() && rng() % 3 == 0) {
      size_t field = layout.table_fields[pick(layout.table_fields.size())];
      uint32_t value = le32(m.image, field);
      uint32_t changed = rng() % 2 ? value + 1 + uint32_t(pick(70000))
                                   : value ^ (1u << pick(32));
      put_le32(m.image, field, changed);
      snprintf(text, sizeof text, "table field at %zu: %u -> %u", field, value, changed);
    } else {
      auto [start, size] = layout.embedded[pick(layout.embedded.size())];
      size_t at = start + pick(size);
      int bit = int(pick(8));
      m.image[at] ^= char(1 << bit);
      snprintf(text, sizeof text, "embedded byte %zu bit %d", at, bit);
    }
  } else {
    const size_t archive_size = image.size() - layout.archive;
    switch (rng() % 4) {
      case 0: {
        size_t at = layout.archive + pick(archive_size);
        int bit = int(pick(8));
        m.image[at] ^= char(1 << bit);
        snprintf(text, sizeof text, "archive byte %zu bit %d", at, bit);
        break;
      }
      case 1: {
        // Near the end more often: the records that describe the rest.
        size_t cut = rng() % 2 ? layout.archive + pick(archive_size)
                               : image.size() - 1 - pick(std::min<size_t>(archive_size, 256));
        m.image.resize(cut);
        snprintf(text, sizeof text, "truncated to %zu", cut);
        break;
      }
      case 2: {
        if (layout.length_fields.empty()) return mutate(image, layout, rng, only);
        size_t field = layout.length_fields[pick(layout.length_fields.size())];
        uint32_t value = be32(m.image, field);
        uint32_t stretched = value + 1 + uint32_t(rng() % 2 ? pick(64) : pick(1u << 24));
        put_be32(m.image, field, stretched);
        snprintf(text, sizeof text, "FILE length at %zu: %u -> %u", field, value, stretched);
        break;
      }
      default: {
        size_t field = image.size() - archive_trailer_size;
        uint32_t value = be32(m.image, field);
        uint32_t changed = rng() % 2 ? value + 1 + uint32_t(pick(4096))
                                     : value - 1 - uint32_t(pick(4096));
        put_be32(m.image, field, changed);
        snprintf(text, sizeof text, "archive length field: %u -> %u", value, changed);
        break;
      }
    }
  }
  m.what = text;
  return m;
}

enum class Outcome { good, refused, not_started, crashed, hung, wrong_preview };

struct Run {
  Outcome outcome;
  int status;
  std::string err;
};

// Masks the run time the preview document carries.
std::string preview_without_time(const std::string& html) {
  static const std::regex time(R"(\(\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\))");
  return std::regex_replace(html, time, "(TIME)", std::regex_constants::format_first_only);
}

Run run_program(const std::string& program, const std::string& manuscript,
                const std::vector<std::string>& env, const std::string& preview,
                const std::string& expected, int timeout_seconds) {
  fs::remove(preview);
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) exit(77);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err_pipe[1], 2);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()),
                    const_cast<char*>(manuscript.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    // The system refused to start it: told apart from the program's own
    // refusals, which never exit 126 with this line.
    const char said[] = "exec refused the program file\n";
    if (write(2, said, sizeof said - 1) < 0) _exit(125);
    _exit(126);
  }
  close(err_pipe[1]);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  Run run{Outcome::refused, 0, ""};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  bool hung = false;
  for (;;) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(err_pipe[0], buffer, sizeof buffer)) > 0) {
      if (run.err.size() < 65536) run.err.append(buffer, size_t(got));
    }
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      hung = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(2000);
  }
  close(err_pipe[0]);
  kill(-pid, SIGKILL);  // nothing of the run outlives it
  if (hung) {
    run.outcome = Outcome::hung;
    return run;
  }
  if (WIFSIGNALED(status)) {
    run.status = 128 + WTERMSIG(status);
    run.outcome = Outcome::crashed;
    return run;
  }
  run.status = WEXITSTATUS(status);
  if (run.status == 126 && run.err == "exec refused the program file\n") {
    run.outcome = Outcome::not_started;
    return run;
  }
  // The launcher passes a runtime ended by signal N on as 128 + N.
  if (run.status > 128 && run.status <= 128 + 64) {
    run.outcome = Outcome::crashed;
  } else if (run.status == 0) {
    run.outcome = fs::exists(preview) &&
                          preview_without_time(read_file(preview)) == expected
                      ? Outcome::good
                      : Outcome::wrong_preview;
  }
  return run;
}

// A home of its own for the previews, in a mount namespace of its own.
std::string private_home() {
  const passwd* user = getpwuid(getuid());
  if (!user || !user->pw_dir) {
    fprintf(stderr, "no home folder for user %u\n", unsigned(getuid()));
    exit(77);
  }
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", user->pw_dir, "tmpfs", 0, "mode=0755") != 0) {
    fprintf(stderr, "cannot make a private home over %s (run as root): %s\n", user->pw_dir,
            strerror(errno));
    exit(77);
  }
  return user->pw_dir;
}

const char* name_of(Outcome o) {
  switch (o) {
    case Outcome::good: return "good";
    case Outcome::refused: return "refused";
    case Outcome::not_started: return "not started (exec)";
    case Outcome::crashed: return "crash";
    case Outcome::hung: return "hang";
    case Outcome::wrong_preview: return "exit 0, wrong preview";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  long runs = 0;
  unsigned long long seed = static_cast<unsigned long long>(time(nullptr));
  int timeout = 30;
  std::string only, keep;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&] {
      if (i + 1 >= argc) {
        fprintf(stderr, "%s needs a value\n", a.c_str());
        exit(2);
      }
      return std::string(argv[++i]);
    };
    if (a == "--seconds") seconds = atof(value().c_str());
    else if (a == "--runs") runs = atol(value().c_str());
    else if (a == "--seed") seed = strtoull(value().c_str(), nullptr, 10);
    else if (a == "--timeout") timeout = atoi(value().c_str());
    else if (a == "--only") only = value();
    else if (a == "--keep") keep = value();
    else rest.push_back(a);
  }
  if (rest.size() != 2 || (only != "" && only != "table" && only != "archive" && only != "image") ||
      (seconds <= 0 && runs <= 0)) {
    fprintf(stderr,
            "usage: %s [--seconds N] [--runs N] [--seed N] [--only table|archive|image] "
            "[--keep DIR] [--timeout SECONDS] PROGRAM MANUSCRIPT\n",
            argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(rest[0]);
  const std::string manuscript = fs::absolute(rest[1]);
  const std::string home = private_home();
  const std::string preview = home + "/Tosaqua.html";

  char pattern[] = "/tmp/program-file-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) return 77;
  const std::string work = pattern;
  fs::create_directories(work + "/temp");
  fs::create_directories(work + "/stub");
  write_file(work + "/stub/xdg-open", "#!/bin/sh\nexit 0\n", 0755);
  const std::vector<std::string> env = {"PATH=" + work + "/stub:/usr/bin:/bin",
                                        "TMPDIR=" + work + "/temp", "USER=fuzz",
                                        "LANG=C.UTF-8"};
  const std::string intact = work + "/viewer";
  const std::string image = read_file(program);
  write_file(intact, image, 0755);

  // The intact program file gives the expected preview and fills the cache.
  fs::create_directories(home);
  Run first = run_program(intact, manuscript, env, preview, "", timeout);
  if (first.status != 0 || !fs::exists(preview)) {
    fprintf(stderr, "the intact program file fails (status %d): %s", first.status,
            first.err.c_str());
    return 77;
  }
  const std::string expected = preview_without_time(read_file(preview));
  std::string cache_dir;
  for (const auto& e : fs::directory_iterator(work + "/temp/zem-66757a7a")) {
    if (e.path().filename().string().rfind("cache-", 0) == 0) cache_dir = e.path();
  }
  const Layout layout = layout_of(image, cache_dir);
  const test_support::ElfImage image_map(image);

  std::mt19937_64 rng(seed);
  std::map<Outcome, long> counts;
  long control_runs = 0, control_failures = 0, kept = 0;
  // Refusals should be one line naming the program, the object and the
  // reason; these are the others.
  long refused_not_one_line = 0;
  std::map<std::string, long> refusal_kinds;
  // Crashes by signal and by the part of the image the damage lay in.
  std::map<std::string, long> crash_kinds;
  const auto start = std::chrono::steady_clock::now();
  const std::string mutant_path = work + "/mutant/viewer";
  fs::create_directories(work + "/mutant");
  long done = 0;
  for (; (runs <= 0 || done < runs) &&
         (seconds <= 0 || std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                  .count() < seconds);
       ++done) {
    Mutant m = mutate(image, layout, rng, only);
    write_file(mutant_path, m.image, 0755);
    // The launcher checks its files when it writes them, not at every start.
    if (m.table) {
      for (const std::string& name : layout.embedded_names) fs::remove(cache_dir + "/" + name);
    }
    Run r = run_program(mutant_path, manuscript, env, preview, expected, timeout);
    ++counts[r.outcome];
    if (r.outcome == Outcome::refused) {
      const bool one_line = !r.err.empty() && r.err.find('\n') == r.err.size() - 1;
      if (!one_line) ++refused_not_one_line;
      // The message without the program's path and numbers, to group them.
      std::string kind = r.err.substr(0, r.err.find('\n'));
      for (size_t at; (at = kind.find(mutant_path)) != std::string::npos;) {
        kind.replace(at, mutant_path.size(), "PROGRAM");
      }
      kind = std::regex_replace(kind, std::regex("[0-9]+"), "N");
      ++refusal_kinds[kind.substr(0, 100)];
    }
    const std::string where = m.at != std::string::npos ? image_map.where(m.at) : "";
    if (r.outcome == Outcome::crashed) {
      std::string part = where.empty() ? "archive or table" : where.substr(0, where.find(" ("));
      ++crash_kinds["signal " + std::to_string(r.status - 128) + ", damage in " + part];
    }
    if (r.outcome == Outcome::crashed || r.outcome == Outcome::hung ||
        r.outcome == Outcome::wrong_preview) {
      std::string first_line = r.err.substr(0, r.err.find('\n'));
      printf("%s (status %d): %s%s: %s\n", name_of(r.outcome), r.status, m.what.c_str(),
             where.empty() ? "" : (" [" + where + "]").c_str(), first_line.c_str());
      if (!keep.empty() && kept < 50) {
        fs::create_directories(keep);
        write_file(keep + "/mutant-" + std::to_string(kept++), m.image, 0755);
      }
    }
    // Damage must not spread: the intact program file still runs right.
    if (done % 10 == 9) {
      ++control_runs;
      Run c = run_program(intact, manuscript, env, preview, expected, timeout);
      if (c.outcome != Outcome::good) {
        ++control_failures;
        printf("control run after \"%s\": %s (status %d): %s\n", m.what.c_str(),
               name_of(c.outcome), c.status, c.err.substr(0, c.err.find('\n')).c_str());
      }
    }
    fflush(stdout);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("seed %llu, %ld mutants in %.0f s (%s)\n", seed, done, elapsed,
         only.empty() ? "table, archive and image" : only.c_str());
  for (Outcome o : {Outcome::good, Outcome::refused, Outcome::not_started, Outcome::crashed,
                    Outcome::hung, Outcome::wrong_preview}) {
    printf("  %-22s %ld\n", name_of(o), counts[o]);
  }
  printf("  crashes by signal and where the damage lay (the loader's parts: before any code of the "
         "program runs):\n");
  for (const auto& [kind, count] : crash_kinds) printf("    %6ld  %s\n", count, kind.c_str());
  printf("  control runs failed    %ld of %ld\n", control_failures, control_runs);
  printf("  refusals not in one line %ld; refusals by first line:\n", refused_not_one_line);
  for (const auto& [kind, count] : refusal_kinds) printf("    %6ld  %s\n", count, kind.c_str());
  fs::remove_all(work);
  const bool clean = counts[Outcome::crashed] == 0 && counts[Outcome::hung] == 0 &&
                     counts[Outcome::wrong_preview] == 0 && control_failures == 0;
  return clean ? 0 : 1;
}
