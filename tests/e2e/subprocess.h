// Test helpers: real child processes with their output captured, and the
// typeset program run the way a user runs it.
#ifndef TESTS_E2E_SUBPROCESS_H_
#define TESTS_E2E_SUBPROCESS_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Runs `argv` (looked up on PATH) in `cwd` with the environment of this
// process changed by `env` (an empty value removes a variable), and waits.
Outcome runProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const std::map<std::string, std::string>& env = {});

std::string readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The home directory of the real user, from the user database, canonical.
std::filesystem::path realHome();

}  // namespace e2e

#endif  // TESTS_E2E_SUBPROCESS_H_
