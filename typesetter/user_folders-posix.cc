/*
 * Finds the user's folders and the local time on a POSIX system. The documents folder is
 * $USERPROFILE with "My Documents" added; the home folder comes from the user database through
 * getpwuid_r and realpath. Each folder function returns an error text and sets `folder` only when
 * it returns an empty one.
 */
#include "typesetter/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "typesetter/file_io.h"

namespace typesetter {

const char kFolderSeparator = '/';

std::string documentsFolder(std::string& folder) {
  const char* profile = std::getenv("USERPROFILE");
  if (!profile || !*profile) return "USERPROFILE is not set";
  folder = std::string(profile) + "/My Documents";
  return {};
}

std::string homeFolder(std::string& folder) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no size; 16384 bytes is then the first try.
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer is too small for the entry's strings, so it doubles until the entry
  // fits.
  while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (rc != 0) return systemError("getpwuid_r", rc);
  // A result of 0 with `found` null means the uid has no entry.
  if (!found) return "no entry in the user database for user " + std::to_string(::getuid());
  // With a null buffer realpath allocates its result with malloc, so std::free releases it.
  std::unique_ptr<char, decltype(&std::free)> home(::realpath(entry.pw_dir, nullptr), &std::free);
  if (!home) return systemError(std::string("realpath ") + entry.pw_dir, errno);
  folder = home.get();
  return {};
}

std::tm localTime(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

}  // namespace typesetter
