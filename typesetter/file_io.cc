#include "typesetter/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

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

}  // namespace

namespace {

const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

}  // namespace

std::string readFile(const std::string& path, std::string& bytes, size_t limit) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return systemError("open", errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return systemError("fstat", errno);
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file (") + fileKind(st.st_mode) + ")";
  const auto tooLarge = [&] { return "larger than " + std::to_string(limit >> 20) + " MiB, the most a manuscript may have"; };
  if (static_cast<uintmax_t>(st.st_size) > limit) return tooLarge();
  bytes.clear();
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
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

unsigned derivedMode(const std::string& source, const std::string& target) {
  // The umask can only be read by setting it; it is put back at once.
  const mode_t umaskBits = ::umask(077);
  ::umask(umaskBits);
  struct stat st;
  mode_t mode = ::stat(source.c_str(), &st) == 0 ? st.st_mode & 0777 : 0666;
  mode &= ~umaskBits;
  if (::stat(target.c_str(), &st) == 0) mode &= st.st_mode & 0777;
  return mode;
}

std::string writeFileWhole(const std::string& path, std::string_view bytes, unsigned mode) {
  // The new file lives in the same folder, so that the rename cannot cross a
  // file system; its name is unique to this process and call.
  static std::atomic<unsigned> serial{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temporary =
      folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";

  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
  if (fd.get() < 0) return systemError("open " + temporary, errno);
  std::string error;
  for (size_t done = 0; done < bytes.size() && error.empty();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = systemError("write " + temporary, errno);
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error.empty() && fd.close() != 0) error = systemError("close " + temporary, errno);
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = systemError("rename", errno);
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

}  // namespace typesetter
