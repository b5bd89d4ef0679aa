// What the whole-file reading and writing leaves to each system's own calls
// (file_io-posix.cc, file_io-win32.cc): opening, examining and replacing
// files. Descriptors are the C library's. Each call returns an error text
// naming the failing call, or an empty one.
#ifndef TYPESETTER_FILE_IO_PLATFORM_H_
#define TYPESETTER_FILE_IO_PLATFORM_H_

#include <cstdint>
#include <string>

namespace typesetter::platform {

// Opens `path` to read its bytes as they are (no line-end translation), not
// inherited by child processes, and without waiting for a FIFO's writer.
std::string openForReading(const std::string& path, int& fd);

// The size of the open file when it is a regular file; otherwise the error
// "not a regular file (a FIFO)" or the like.
std::string regularFileSize(int fd, uint64_t& size);

// Creates `path`, which must not exist yet, to write bytes to: with the
// permission bits `mode` (masked by the umask) where the system has them.
std::string createForWriting(const std::string& path, unsigned mode, int& fd);

// Renames `from` over `to`, replacing a file `to` that exists.
std::string replaceFile(const std::string& from, const std::string& to);

// The characters that end a folder's name in a path.
extern const char kFolderSeparators[];

unsigned long processId();

}  // namespace typesetter::platform

#endif  // TYPESETTER_FILE_IO_PLATFORM_H_
