/*
 * POSIX versions of the platform calls behind whole-file reading and writing: opening a file to
 * read without blocking, checking that it is a regular file and getting its size, creating a new
 * file exclusively, and renaming it over a target. derivedMode works out the permission bits of
 * the replacing file.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "typesetter/file_io.h"
#include "typesetter/file_io_platform.h"

namespace typesetter {

namespace {

// Names the kind of a file that is not regular for regularFileSize's error text.
const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

}  // namespace

unsigned derivedMode(const std::string& source, const std::string& target) {
  // The umask can only be read by setting it; it is put back at once.
  const mode_t umaskBits = ::umask(077);
  ::umask(umaskBits);
  struct stat st;
  // Example: source 0644, umask 022, target 0600 gives 0644, then 0600; an unreadable source
  // starts from 0666, giving 0644.
  mode_t mode = ::stat(source.c_str(), &st) == 0 ? st.st_mode & 0777 : 0666;
  mode &= ~umaskBits;
  if (::stat(target.c_str(), &st) == 0) mode &= st.st_mode & 0777;
  return mode;
}

namespace platform {

const char kFolderSeparators[] = "/";

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

std::string openForReading(const std::string& path, int& fd) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer.
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  return fd < 0 ? systemError("open", errno) : std::string();
}

std::string regularFileSize(int fd, uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return systemError("fstat", errno);
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file (") + fileKind(st.st_mode) + ")";
  size = static_cast<uint64_t>(st.st_size);
  return {};
}

std::string createForWriting(const std::string& path, unsigned mode, int& fd) {
  // O_EXCL makes the call fail when the path already exists, so no existing file is opened and
  // overwritten.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  return fd < 0 ? systemError("open " + path, errno) : std::string();
}

std::string replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : systemError("rename", errno);
}

}  // namespace platform
}  // namespace typesetter
