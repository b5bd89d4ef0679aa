// Whole-file reading and writing for the run driver. Errors come back as text
// that names the failing call and the system's reason, such as
// "open: No such file or directory"; an empty text means success.
#ifndef TYPESETTER_FILE_IO_H_
#define TYPESETTER_FILE_IO_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace typesetter {

// "call: reason" for the system error number `err`.
std::string systemError(std::string_view call, int err);

// Reads the whole file at `path` into `bytes`, byte for byte (no line-end
// translation). Only a regular file is read, and only one of at most `limit`
// bytes: a FIFO would block the run and a device would feed it without end.
std::string readFile(const std::string& path, std::string& bytes, size_t limit = SIZE_MAX);

// The permission bits of a file made from `source` that replaces `target`:
// those of `source` (0666 when it cannot be examined) masked by the umask,
// and no more than those of an existing `target`. What is made from a
// private file stays private, and a target made private stays so. On
// Windows, where a new file takes the access list of its folder, 0666.
unsigned derivedMode(const std::string& source, const std::string& target);

// Writes `bytes` to `path` whole or not at all: into a new file beside it,
// which is then renamed over `path` (replacing it, on Windows too). An interrupted run leaves the old file
// (or none), never a part of the new one. The new file is created with
// `mode` (masked by the umask), so it is never more readable than that,
// not even for a moment.
std::string writeFileWhole(const std::string& path, std::string_view bytes, unsigned mode = 0666);

}  // namespace typesetter

#endif  // TYPESETTER_FILE_IO_H_
