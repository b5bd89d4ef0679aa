#include "typesetter/file_io.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "typesetter/file_io_platform.h"

namespace typesetter {

std::string systemError(std::string_view call, int err) {
  return std::string(call) + ": " + std::strerror(err);
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that an error of a deferred write is seen.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The most one read or write asks for: Windows counts in an unsigned int.
constexpr size_t kMostPerCall = size_t{1} << 30;

// The new file lives in the same folder, so that the rename cannot cross a
// file system; its name is unique to this process and call.
std::string temporaryNameFor(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  const size_t slash = path.find_last_of(platform::kFolderSeparators);
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + "." + std::to_string(platform::processId()) + "-" + std::to_string(serial++) + ".tmp";
}

}  // namespace

std::string readFile(const std::string& path, std::string& bytes, size_t limit) {
  int opened = -1;
  if (std::string error = platform::openForReading(path, opened); !error.empty()) return error;
  Fd fd(opened);
  uint64_t size = 0;
  if (std::string error = platform::regularFileSize(fd.get(), size); !error.empty()) return error;
  const auto tooLarge = [&] { return "larger than " + std::to_string(limit >> 20) + " MiB, the most a manuscript may have"; };
  if (size > limit) return tooLarge();
  bytes.clear();
  bytes.reserve(static_cast<size_t>(size));
  char buffer[65536];
  for (;;) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the limit all the same.
    if (bytes.size() + static_cast<size_t>(n) > limit) return tooLarge();
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return {};
}

std::string writeFileWhole(const std::string& path, std::string_view bytes, unsigned mode) {
  const std::string temporary = temporaryNameFor(path);
  int created = -1;
  if (std::string error = platform::createForWriting(temporary, mode & 0777, created); !error.empty()) return error;
  Fd fd(created);
  std::string error;
  for (size_t done = 0; done < bytes.size() && error.empty();) {
    const auto n = ::write(fd.get(), bytes.data() + done, std::min(bytes.size() - done, kMostPerCall));
    if (n < 0 && errno != EINTR) error = systemError("write " + temporary, errno);
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error.empty() && fd.close() != 0) error = systemError("close " + temporary, errno);
  if (error.empty()) error = platform::replaceFile(temporary, path);
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

}  // namespace typesetter
