// Helpers shared by the launcher and runtime tests: private temp folders,
// whole-file I/O, a saved environment, and running a program to its end.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H_
#define TESTS_SUPPORT_TEST_SUPPORT_H_

#include <map>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the system's temp folder, removed with everything in
// it (links are removed, never followed) when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content,
                unsigned mode = 0644);

// Restores the process environment as it was at construction.
class SavedEnvironment {
 public:
  SavedEnvironment();
  ~SavedEnvironment();
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  std::vector<std::string> entries_;
};

// Removes every variable whose name starts with one of `prefixes` (ASCII
// letter case ignored).
void remove_variables_starting_with(const std::vector<std::string>& prefixes);

struct ProcessResult {
  int status = -1;  // exit code, 128 + N for signal N
  std::string out;
  std::string err;
};

// Runs `argv` with exactly `env` ("NAME=value" strings) as its environment,
// reads its output streams to the end and waits for it.
ProcessResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env);

// "tester", the user launchers and program files run as in the tests, and
// the cache root it gives.
inline const char kUser[] = "tester";
inline const char kRoot[] = "zem-746573746572";

// The environment launchers and program files are started with in the
// tests: the temp base, the user above, a plain PATH (after `path_first`
// when given), then `extra`; and, unless `extra` names one, a user cache
// folder (XDG_CACHE_HOME) that does not exist.
std::vector<std::string> program_env(const std::string& temp_base,
                                     const std::vector<std::string>& extra = {},
                                     const std::string& path_first = "");

// The environment of this process as "NAME=value" strings.
std::vector<std::string> current_environment();

// Every file below `folder` as relative path -> content.
std::map<std::string, std::string> files_below(const std::string& folder);

// A second user of the machine, made for one test (as root, with
// useradd(8)) and removed after it; exists() is false where that cannot be.
class OtherUser {
 public:
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool exists() const { return !name_.empty(); }
  unsigned uid() const { return uid_; }
  // `argv` run as this user.
  std::vector<std::string> as(std::vector<std::string> argv) const;
  // Becomes this user, in a child process: for work too quick for a command.
  void become() const;

 private:
  std::string name_;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_TEST_SUPPORT_H_
