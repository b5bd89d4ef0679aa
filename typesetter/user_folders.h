// The user's folders the preview document goes into, and the local time it
// is stamped with: what the operating system, not the run, knows.
#ifndef TYPESETTER_USER_FOLDERS_H_
#define TYPESETTER_USER_FOLDERS_H_

#include <ctime>
#include <string>

namespace typesetter {

// The folder separator of this system's paths: "\" on Windows, "/" elsewhere.
extern const char kFolderSeparator;

// The user's documents folder, for the Windows conventions. On Windows the
// Documents known folder (which may be redirected, to OneDrive for one; the
// "My Documents" name in the profile is only a hidden junction); elsewhere
// $USERPROFILE/My Documents, as a Windows profile has it. Returns an error
// text, or an empty one with `folder` set, in the bytes of the system's
// file names (the ANSI code page on Windows).
std::string documentsFolder(std::string& folder);

// The home folder of the process's real user, made canonical (absolute,
// symbolic links resolved), for the Unix conventions: from the user database,
// not $HOME; on Windows, which has no user database, the profile known
// folder, as the system gives it.
std::string homeFolder(std::string& folder);

// The local time of `t`, safe from other threads.
std::tm localTime(std::time_t t);

}  // namespace typesetter

#endif  // TYPESETTER_USER_FOLDERS_H_
