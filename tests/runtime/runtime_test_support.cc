/*
 * Helpers the runtime tests share. They find a program file's cache directory from its cache-id
 * record, read its trailing archive and FILE records back, and watch or snapshot folders. They
 * also build zips and whole program files byte by byte in the layout the reader parses: loader,
 * FILE records, zip, 41-byte id field, "CACHE", archive length, end marker. run_isolated turns an
 * Isolation into a list of mount steps for a fixed shell script, which runs them in a fresh mount
 * namespace and then execs the program.
 */
#include "tests/runtime/runtime_test_support.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime/trailing_archive.h"
#include "runtime/zip_offsets.h"

namespace runtime_test {

namespace fs = std::filesystem;
using test_support::kRoot;
using test_support::ProcessResult;
using test_support::read_file;

namespace {

// Two bytes, least significant first; bits above 16 are dropped, so 0x0314 gives "\x14\x03".
std::string u16_le(uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

// Low half first, so 0x04034b50 becomes the bytes "PK\3\4".
std::string u32_le(uint32_t v) { return u16_le(v & 0xffff) + u16_le(v >> 16); }

std::string u32_be(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff),
          static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)};
}

// Empty parts are dropped, so "a::b:" yields {"a", "b"}.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream s(text);
  for (std::string part; std::getline(s, part, separator);) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

// The result is <temp_base>/<kRoot>/cache-<id>, with the id read from the program's cache-id
// record. A file that cannot be opened throws the same error as one without the record.
std::string cache_dir_of(const std::string& program, const std::string& temp_base) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  char id[cache_id_field_size];
  bool found = fd >= 0 && read_cache_id_record(fd, id);
  if (fd >= 0) close(fd);
  if (!found) throw std::runtime_error(program + " has no cache-id record");
  return temp_base + "/" + kRoot + "/cache-" + id;
}

std::string make_cache_dir(const std::string& program, const std::string& temp_base) {
  const std::string dir = cache_dir_of(program, temp_base);
  fs::create_directories(dir);
  // The cache root and the cache directory both end up owner-only (0700), whatever the umask made
  // them.
  fs::permissions(fs::path(dir).parent_path(), fs::perms::owner_all);
  fs::permissions(dir, fs::perms::owner_all);
  return dir;
}

// The latch reaches zero only once every thread has arrived, so no body starts before all count
// threads exist. body is captured by reference, which stays valid because every thread is joined
// before return.
void run_at_once(int count, const std::function<void(int)>& body) {
  std::latch start(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

// Throws when the file cannot be opened or the reader reports an error. A file without an archive
// is no error; it comes back with present as the reader set it.
TrailingArchive trailing_archive_of(const std::string& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + program);
  TrailingArchive archive;
  std::string error = read_trailing_archive(fd, program, &archive);
  close(fd);
  if (!error.empty()) throw std::runtime_error(error);
  return archive;
}

std::vector<std::string> record_names(const std::string& program) {
  std::vector<std::string> names;
  for (const FileRecord& record : trailing_archive_of(program).records) {
    names.push_back(record.crc + "/" + record.path);
  }
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// lstat describes a symbolic link itself, not its target. An entry whose lstat fails, such as one
// removed during the walk, is left out. Keys are relative to folder, such as "a/b.txt".
std::map<std::string, FileState> snapshot(const std::string& folder) {
  std::map<std::string, FileState> states;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    // The time is taken in nanoseconds: 2 s and 5 ns give 2000000005, so two writes in the same
    // second still differ.
    states[fs::relative(entry.path(), folder).string()] = {
        st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
        static_cast<uintmax_t>(st.st_size)};
  }
  return states;
}

CreationCounter::CreationCounter(const std::string& folder)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // Only direct entries of folder are watched. The descriptor is non-blocking, so counts() can
  // drain it without waiting.
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    throw std::runtime_error("cannot watch " + folder);
  }
}

CreationCounter::~CreationCounter() { close(fd_); }

// Reads until read returns 0 or -1 (EAGAIN on an empty queue), so it consumes only the events
// queued so far. A queue overflow throws, because counts would be short.
std::map<std::string, int> CreationCounter::counts() {
  std::map<std::string, int> counts;
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
    // Events have variable length, sizeof(inotify_event) plus len bytes of name, and the buffer is
    // aligned so each event can be read in place.
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      if (event->mask & IN_Q_OVERFLOW) throw std::runtime_error("inotify queue overflow");
      if (event->len) ++counts[event->name];
      p += sizeof(inotify_event) + event->len;
    }
  }
  return counts;
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string local, central;
  for (const auto& [name, content] : members) {
    // Members are stored uncompressed, so both sizes equal the content length. The CRC-32 comes
    // from zlib.
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                         static_cast<uInt>(content.size()));
    // These fields are shared by the local and central headers: version needed 20, no flags,
    // method 0 (stored), the time and date words, CRC, both sizes, name length and no extra field.
    std::string common = u16_le(20) + u16_le(0) + u16_le(0) + u16_le(0) +
                         u16_le(0x21) + u32_le(crc) + u32_le(content.size()) +
                         u32_le(content.size()) + u16_le(name.size()) + u16_le(0);
    // Version made by 0x0314 is Unix, 2.0. The entry has no comment, disk 0 and internal
    // attributes 0. The Unix mode 0100644 goes in the high 16 bits of the external attributes. The
    // local header offset is local.size() taken before this member is appended.
    central += u32_le(0x02014b50) + u16_le(0x0314) + common + u16_le(0) +
               u16_le(0) + u16_le(0) + u32_le(0100644u << 16) +
               u32_le(local.size()) + name;
    local += u32_le(0x04034b50) + common + name + content;
  }
  // The central directory offset equals the length of all local entries, because the directory
  // follows them directly.
  return local + central + u32_le(0x06054b50) + u16_le(0) + u16_le(0) +
         u16_le(members.size()) + u16_le(members.size()) +
         u32_le(central.size()) + u32_le(local.size()) + u16_le(0);
}

// TrailingArchiveWriter is bypassed so that unsafe paths and names can go in. The id is stored as
// given: cut to 40 characters and padded with NUL to 41 bytes.
std::string compose_program_file(
    const std::string& loader,
    const std::vector<std::pair<std::string, std::string>>& records,
    const std::string& zip, const std::string& id) {
  std::string archive;
  for (const auto& [path, content] : records) {
    std::string name = crc_name(content) + "/" + path;
    archive += "FILE" + u32_be(name.size()) + name + u32_be(content.size()) + content;
  }
  std::string moved = zip;
  // The zip starts after the loader and records; a 3000-byte loader and 200 bytes of records put
  // it at 3200. Its internal offsets are rewritten for that start, and a zip that cannot be moved
  // throws.
  std::string error = move_zip_offsets(moved, loader.size() + archive.size());
  if (!error.empty()) throw std::runtime_error(error);
  archive += moved;
  std::string id_field = id.substr(0, 40);
  id_field.resize(41, '\0');
  archive += id_field + "CACHE";
  // The length counts everything after the loader up to and including "CACHE", but not itself or
  // the end marker.
  return loader + archive + u32_be(archive.size()) + std::string(archive_end_marker);
}

std::vector<std::pair<std::string, std::string>> build_records() {
  return file_records(GENERAL_LOADER);
}

// Stops at the first error, whether from the archive or from a record, and throws it after the
// file is closed.
std::vector<std::pair<std::string, std::string>> file_records(const std::string& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + program);
  TrailingArchive archive;
  std::string error = read_trailing_archive(fd, program, &archive);
  std::vector<std::pair<std::string, std::string>> records;
  for (const FileRecord& record : archive.records) {
    if (!error.empty()) break;
    std::string content;
    error = read_file_record(fd, program, record, &content);
    records.emplace_back(record.path, content);
  }
  close(fd);
  if (!error.empty()) throw std::runtime_error(error);
  return records;
}

std::string isolation_unavailable() {
  if (geteuid() != 0) return "private mount namespaces need root";
  if (access("/usr/bin/unshare", X_OK) != 0) return "unshare(1) is not installed";
  return "";
}

ProcessResult run_isolated(const Isolation& isolation,
                           const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
  // The namespace's own mounts go on a tmpfs over `scratch`. Paths reach the
  // script as its arguments only.
  static const char script[] = R"(
scratch=$1; shift
mount -t tmpfs none "$scratch" || exit 125
: > "$scratch/empty"
while [ "$1" != "--" ]; do
  case $1 in
    hide-folder) mount -t tmpfs none "$2" || exit 125; shift 2 ;;
    hide-file) mount --bind "$scratch/empty" "$2" || exit 125; shift 2 ;;
    bind) mount --bind "$2" "$3" || exit 125; shift 3 ;;
    read-only) mount --bind "$2" "$2" && mount -o remount,ro,bind "$2" || exit 125; shift 2 ;;
  esac
done
shift
exec "$@"
)";
  test_support::TempFolder scratch;
  // "sh" becomes the script's $0, so scratch is $1, and the mount steps follow as pairs or triples
  // up to "--".
  std::vector<std::string> command = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                      script, "sh", scratch.path()};
  if (!isolation.home.empty()) {
    const passwd* user = getpwuid(getuid());
    if (!user) throw std::runtime_error("no home directory for this user");
    // Steps run in order: the home bind, then the Perl hiding or binding, then the read-only
    // remounts, which so apply to whatever was bound there.
    command.insert(command.end(), {"bind", isolation.home, user->pw_dir});
  }
  if (isolation.hide_perl) {
    // Inner folders first: a folder hidden earlier would hide them.
    std::vector<std::string> folders = split(PERL_FOLDERS, ':');
    // Longer paths come first, so "a/b/c" is mounted before "a/b" and stays reachable.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
      command.insert(command.end(), {"hide-folder", folder});
    }
    for (const std::string& file : split(PERL_FILES, ':')) {
      command.insert(command.end(), {"hide-file", file});
    }
  }
  if (!isolation.perl_folders_from.empty()) {
    // Inner folders first, as above.
    std::vector<std::string> folders = split(PERL_FOLDERS, ':');
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
      command.insert(command.end(), {"bind", isolation.perl_folders_from, folder});
    }
  }
  for (const std::string& folder : isolation.read_only) {
    command.insert(command.end(), {"read-only", folder});
  }
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  // A failed mount makes the script exit 125 before the program runs.
  return test_support::run_program(command, env);
}

}  // namespace runtime_test
