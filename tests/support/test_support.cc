/*
 * Helpers the tests build on: scratch folders removed with their contents, whole-file reads and
 * writes, an environment snapshot restored on destruction, and run_program. run_program spawns a
 * program with exactly the given environment and collects both output streams and the exit status.
 * program_env assembles the environment that launched programs get. OtherUser uses run_program to
 * create and delete a throwaway system account when running as root, and offers as() for commands
 * and become() for forked children.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test_support {

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern's buffer becomes the name of the
  // created folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Errors are collected in the ignored code throughout, so the destructor never throws.
  std::error_code ignored;
  // Tests may leave folders without write permission behind.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Folders are made writable and searchable first, or remove_all could not delete what is
    // inside them. Links are skipped so chmod never reaches a target outside the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      chmod(it->path().c_str(), 0700);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content,
                unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // The inner scope closed the stream before this line, so the mode is set on the finished file.
  chmod(path.c_str(), mode);
}

std::vector<std::string> program_env(const std::string& temp_base,
                                     const std::vector<std::string>& extra,
                                     const std::string& path_first) {
  std::string path = "/usr/bin:/bin";
  // For example, path_first "/t/stubs" gives PATH=/t/stubs:/usr/bin:/bin, so a stub shadows the
  // system program of the same name.
  if (!path_first.empty()) path = path_first + ":" + path;
  std::vector<std::string> env = {"PATH=" + path, "TMPDIR=" + temp_base,
                                  std::string("USER=") + kUser};
  env.insert(env.end(), extra.begin(), extra.end());
  // The fallback for a cache root another user holds is the user's own
  // cache folder: in the tests one that does not exist, never the real one.
  if (std::none_of(extra.begin(), extra.end(),
                   [](const std::string& e) { return e.starts_with("XDG_CACHE_HOME="); })) {
    env.push_back("XDG_CACHE_HOME=" + temp_base + "/no-such-folder/cache");
  }
  return env;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

SavedEnvironment::SavedEnvironment() : entries_(current_environment()) {}

SavedEnvironment::~SavedEnvironment() {
  // clearenv drops any variables added since construction, and then each saved entry is set back.
  clearenv();
  for (const std::string& entry : entries_) {
    size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

void remove_variables_starting_with(const std::vector<std::string>& prefixes) {
  // The loop runs over a snapshot because unsetenv changes environ while the loop runs.
  for (const std::string& entry : current_environment()) {
    std::string name = entry.substr(0, entry.find('='));
    for (const std::string& prefix : prefixes) {
      // The match ignores case and checks only the start of the name: the prefix "zem_" removes
      // ZEM_GLOBAL_CLEAN.
      if (strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0) {
        unsetenv(name.c_str());
        break;
      }
    }
  }
}

ProcessResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions give the child its
  // own copies as fds 1 and 2.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid;
  // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] must be a path.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write ends is what lets read() return 0 once the child and its
  // descendants have closed theirs.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Both pipes are drained together, so a child that fills one pipe cannot block while the parent
  // waits on the other. A stream counts as closed on end-of-file or on a read error.
  for (int open_count = 2; open_count > 0;) {
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status;
  waitpid(pid, &status, 0);
  // For example, a child killed by signal 9 reports 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status)
                                    : 128 + WTERMSIG(status);
  return result;
}

std::map<std::string, std::string> files_below(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Keys are relative to folder, such as "inc/a.txt"; directories and links to nothing get no
      // entry.
      files[std::filesystem::relative(entry.path(), folder).string()] =
          read_file(entry.path().string());
    }
  }
  return files;
}

OtherUser::OtherUser() {
  // made numbers the accounts within this process, so two objects get distinct names such as
  // zemother1234x0 and zemother1234x1.
  static int made = 0;
  // Without root or useradd, name_ stays empty and exists() is false.
  if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0) return;
  const std::string name = "zemother" + std::to_string(getpid()) + "x" + std::to_string(made++);
  const std::vector<std::string> tools = {"PATH=/usr/sbin:/usr/bin:/bin"};
  // -M makes no home, -N no own group, -r a system account, with a nologin shell.
  if (run_program({"/usr/sbin/useradd", "-M", "-N", "-r", "-s", "/usr/sbin/nologin", name}, tools)
          .status != 0) {
    return;
  }
  const passwd* entry = getpwnam(name.c_str());
  // An account that useradd made but getpwnam cannot find is deleted again, so no account is left
  // behind.
  if (!entry) {
    run_program({"/usr/sbin/userdel", name}, tools);
    return;
  }
  name_ = name;
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

OtherUser::~OtherUser() {
  if (!name_.empty()) run_program({"/usr/sbin/userdel", name_}, {"PATH=/usr/sbin:/usr/bin:/bin"});
}

std::vector<std::string> OtherUser::as(std::vector<std::string> argv) const {
  argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                             "--regid=" + std::to_string(gid_), "--clear-groups", "--"});
  return argv;
}

void OtherUser::become() const {
  // Groups and gid are dropped before uid because once setuid succeeds they could no longer be
  // changed; any failure ends the child with status 125.
  if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(125);
}

}  // namespace test_support
