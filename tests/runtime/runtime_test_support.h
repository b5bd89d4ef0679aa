// Running program files in the runtime tests: a private temp base, the
// cache directory a program file uses, snapshots of what is written there,
// program files made by hand, and private mount namespaces that hide the
// system's Perl and the real home directory.
#ifndef TESTS_RUNTIME_RUNTIME_TEST_SUPPORT_H_
#define TESTS_RUNTIME_RUNTIME_TEST_SUPPORT_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/trailing_archive.h"
#include "tests/support/test_support.h"

namespace runtime_test {

// The cache directory `program` uses under `temp_base`.
std::string cache_dir_of(const std::string& program, const std::string& temp_base);

// Makes the cache directory `program` uses under `temp_base`, empty, as the
// launcher would (so that it can be watched from the start); returns it.
std::string make_cache_dir(const std::string& program, const std::string& temp_base);

// Runs body(0) to body(count - 1) on threads that start together.
void run_at_once(int count, const std::function<void(int)>& body);

// The trailing archive of a program file, as the reader finds it.
TrailingArchive trailing_archive_of(const std::string& program);

// The FILE records of a program file, "<crc>/<path>", in archive order.
std::vector<std::string> record_names(const std::string& program);

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// What tells a rewritten file from an untouched one.
struct FileState {
  uintmax_t inode = 0;
  int64_t mtime_ns = 0;
  uintmax_t size = 0;
  bool operator==(const FileState&) const = default;
};
// Every entry below `folder` (links not followed), by relative name.
std::map<std::string, FileState> snapshot(const std::string& folder);

// Counts the entries created in, or moved into, a folder from now on.
class CreationCounter {
 public:
  explicit CreationCounter(const std::string& folder);
  ~CreationCounter();
  CreationCounter(const CreationCounter&) = delete;
  CreationCounter& operator=(const CreationCounter&) = delete;
  // Entry name -> how many times, since the last call.
  std::map<std::string, int> counts();

 private:
  int fd_;
};

// A 32-bit number as the trailing archive stores it: four bytes, most
// significant first.
std::string be32(uint32_t v);

// A zip archive of stored members with exactly these names.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members);

// A program file put together byte by byte, so that it may hold what the
// trailing archive writer refuses: the loader, FILE records (path, content),
// the zip with its offsets moved, the cache-id record with `id`.
std::string compose_program_file(
    const std::string& loader,
    const std::vector<std::pair<std::string, std::string>>& records,
    const std::string& zip, const std::string& id);

// The FILE records of a program file: (record path, content), in archive
// order.
std::vector<std::pair<std::string, std::string>> file_records(const std::string& program);

// The FILE records of the build: those of the general loader.
std::vector<std::pair<std::string, std::string>> build_records();

// Empty when this process may run programs in private mount namespaces
// (root, and unshare(1) present), else why not.
std::string isolation_unavailable();

struct Isolation {
  std::string home;         // bound over the user's home directory if set
  bool hide_perl = false;   // the system's Perl folders, libperl and perl
  // Each system Perl folder shows this folder's content instead of its own.
  std::string perl_folders_from;
  // Folders made read-only in the namespace.
  std::vector<std::string> read_only;
};

// Runs `argv` in a private mount namespace prepared as `isolation` says.
test_support::ProcessResult run_isolated(const Isolation& isolation,
                                         const std::vector<std::string>& argv,
                                         const std::vector<std::string>& env);

}  // namespace runtime_test

#endif  // TESTS_RUNTIME_RUNTIME_TEST_SUPPORT_H_
