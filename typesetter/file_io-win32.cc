// Windows: files opened in binary mode (text mode would turn every LF into
// CR LF), not inherited by child processes, and replaced by MoveFileEx, since
// rename() refuses an existing target there.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "typesetter/file_io.h"
#include "typesetter/file_io_platform.h"

namespace typesetter {

namespace {

// "call: reason" for a Windows error code, in the system's words.
std::string windowsError(std::string_view call, DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length ? std::string(text, length) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  return std::string(call) + ": " + reason;
}

const char* fileKind(unsigned mode) {
  if ((mode & _S_IFMT) == _S_IFDIR) return "a directory";
  if ((mode & _S_IFMT) == _S_IFIFO) return "a pipe";
  if ((mode & _S_IFMT) == _S_IFCHR) return "a character device";
  return "not a plain file";
}

}  // namespace

// A new file takes the access list of its folder: there are no mode bits.
unsigned derivedMode(const std::string&, const std::string&) { return 0666; }

namespace platform {

const char kFolderSeparators[] = "/\\";

unsigned long processId() { return ::GetCurrentProcessId(); }

std::string openForReading(const std::string& path, int& fd) {
  // A folder cannot be opened as a file here; it is told as what it is.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return "not a regular file (a directory)";
  fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd < 0 ? systemError("open", errno) : std::string();
}

std::string regularFileSize(int fd, uint64_t& size) {
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return systemError("fstat", errno);
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return std::string("not a regular file (") + fileKind(st.st_mode) + ")";
  size = static_cast<uint64_t>(st.st_size);
  return {};
}

std::string createForWriting(const std::string& path, unsigned, int& fd) {
  fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  return fd < 0 ? systemError("open " + path, errno) : std::string();
}

std::string replaceFile(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? std::string()
             : windowsError("rename", ::GetLastError());
}

}  // namespace platform
}  // namespace typesetter
