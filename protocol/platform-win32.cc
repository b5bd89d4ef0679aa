// Windows implementation of the launcher's platform layer.
//
// A descriptor here is a Windows handle (its value as an int: kernel handles
// fit in 32 bits), so that a handle a started program inherits keeps its
// number there, and -1 is INVALID_HANDLE_VALUE. Folders are held open
// without FILE_SHARE_DELETE: while held, neither they nor a folder on their
// path can be renamed, and a name inside one is the folder's final path
// plus the name. Reparse points (links, junctions) are refused where a link
// would not be followed on POSIX systems. Paths and names are bytes of the
// ANSI code page, as the C library and the command line give them; inside,
// the wide calls are used, so that a final path of any length works.
#include "protocol/platform.h"

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

const char path_separator = '\\';
const char path_list_separator = ';';
const char executable_suffix[] = ".exe";
// CreateProcess takes one command line, which the child splits again.
const bool spawn_joins_arguments = true;

char** environment_entries() { return _environ; }

int set_variable(const char* name, const char* value) {
  // _putenv_s sets the process's own block as well, which children inherit.
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

void remove_variable(const char* name) { _putenv_s(name, ""); }

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
int fd_of(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// errno for the last Windows error, for the callers' strerror().
void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      errno = ENOENT;
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_BAD_EXE_FORMAT:
      errno = ENOEXEC;
      break;
    default:
      errno = EIO;
  }
}

std::wstring wide(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.pop_back();
  return out;
}

// The ANSI form of a wide text, or false when the code page lacks one of
// its characters (a "?" would name another file).
bool narrow(const wchar_t* text, std::string* out) {
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  out->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out->data(), n, nullptr, nullptr);
  out->pop_back();
  return true;
}

// The final path of an open file or folder ("\\?\C:\..."), or empty.
std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      set_errno_from_last_error();
      return {};
    }
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);  // n counts the terminating zero when it did not fit
  }
}

// `name` inside the open folder `dir`, or `name` itself as a path when dir
// is -1. Empty (errno set) when the folder's path cannot be had.
std::wstring inside(int dir, const char* name) {
  if (dir < 0) return wide(name);
  std::wstring folder = final_path(handle_of(dir));
  if (folder.empty()) return {};
  if (folder.back() != L'\\') folder += L'\\';
  return folder + wide(name);
}

// The user this process runs as, its SID copied into `buffer`.
PSID token_user(unsigned char (&buffer)[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)]) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : nullptr;
}

PSID current_user() {
  static unsigned char buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  static PSID sid = token_user(buffer);
  return sid;
}

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type); }

// The owners and grantees trusted like the user: the user, the system and
// the administrators, who could take any folder anyway.
bool is_trusted(PSID sid) {
  PSID user = current_user();
  return (user && EqualSid(sid, user)) || is_well_known(sid, WinLocalSystemSid) ||
         is_well_known(sid, WinBuiltinAdministratorsSid);
}

std::string sid_text(PSID sid) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "an unknown account";
  std::string out = text;
  LocalFree(text);
  return out;
}

// Rights that let their holder change a folder's entries or its access.
constexpr DWORD changing_rights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA |
                                  FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Rights that let their holder rename or replace what others made in a
// folder: adding entries alone does not (a shared temp folder grants that,
// as /tmp does with its sticky bit).
constexpr DWORD replacing_rights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// Checks the owner and the access list of an open file or folder: owned by
// a trusted account, and no allow entry granting one of `rights` to anyone
// else. The reason in `why` otherwise.
bool owner_and_access_are_safe(HANDLE handle, DWORD rights, const char* whose_rights, char* why,
                               size_t why_size) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD rc = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                             &owner, nullptr, &dacl, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    set_errno_from_last_error();
    snprintf(why, why_size, "cannot be examined: GetSecurityInfo: error %lu", rc);
    return false;
  }
  bool safe = true;
  if (!owner || !is_trusted(owner)) {
    snprintf(why, why_size, "is owned by %s, not by this user", owner ? sid_text(owner).c_str() : "nobody");
    safe = false;
  } else if (!dacl) {
    snprintf(why, why_size, "has no access list: everyone may change it");
    safe = false;
  } else {
    for (DWORD i = 0; safe && i < dacl->AceCount; ++i) {
      ACE_HEADER* header;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
      // Entries only for what is made inside do not apply to the folder.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      PSID grantee = reinterpret_cast<PSID>(&ace->SidStart);
      if (is_trusted(grantee) || !(ace->Mask & rights)) continue;
      snprintf(why, why_size, "lets %s %s (access mask 0x%lx)", sid_text(grantee).c_str(), whose_rights,
               static_cast<unsigned long>(ace->Mask));
      safe = false;
    }
  }
  LocalFree(descriptor);
  return safe;
}

// The attributes of an open file or folder, or false.
bool attributes_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  if (GetFileInformationByHandle(handle, info)) return true;
  set_errno_from_last_error();
  return false;
}

bool is_private(HANDLE handle, char* why, size_t why_size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!attributes_of(handle, &info)) {
    snprintf(why, why_size, "cannot be examined: %s", strerror(errno));
    return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    snprintf(why, why_size, "is a link (a reparse point)");
    return false;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    snprintf(why, why_size, "is not a directory");
    return false;
  }
  return owner_and_access_are_safe(handle, changing_rights, "change it", why, why_size);
}

// Opens a folder held against renaming and deletion, with the rights to
// read its entries and its access list. With `no_follow`, a reparse point
// is opened itself, not what it points to.
HANDLE open_folder_handle(const std::wstring& path, bool no_follow) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

// A private folder's access list: the user alone, inherited by all inside.
bool make_private_folder(const std::wstring& path) {
  PSID user = current_user();
  LPWSTR user_text = nullptr;
  if (!user || !ConvertSidToStringSidW(user, &user_text)) {
    set_errno_from_last_error();
    return false;
  }
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(user_text) + L")";
  LocalFree(user_text);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &attributes.lpSecurityDescriptor, nullptr)) {
    set_errno_from_last_error();
    return false;
  }
  bool made = CreateDirectoryW(path.c_str(), &attributes);
  if (!made) set_errno_from_last_error();
  LocalFree(attributes.lpSecurityDescriptor);
  return made;
}

// Opens a file inside a folder or by path, a reparse point never followed
// (refused with ELOOP, as O_NOFOLLOW does). Others may read it meanwhile,
// but neither write, rename nor delete it.
int open_file(int dir, const char* name, DWORD access, DWORD disposition) {
  std::wstring path = inside(dir, name);
  if (path.empty()) return -1;
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!attributes_of(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) errno = ELOOP;
    CloseHandle(handle);
    return -1;
  }
  return fd_of(handle);
}

bool attributes_at(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return !path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, data);
}

}  // namespace

bool is_directory(const char* path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_regular_file(const char* path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool file_size(const char* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!attributes_at(wide(path), &data)) return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool may_write(const char* path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  // A read-only attribute on a folder does not stop writing into it.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY));
}

// Windows has no execute bit: a program is a file that exists.
bool may_execute(const char* path) { return is_regular_file(path); }

int make_folder(const char* path) { return make_private_folder(wide(path)) ? 0 : -1; }

bool is_safe_temp_folder(int fd, char* why, size_t why_size) {
  return owner_and_access_are_safe(handle_of(fd), replacing_rights,
                                   "rename or replace what others made in it, so they could replace "
                                   "the cache folder",
                                   why, why_size);
}

int open_folder(const char* path) {
  HANDLE handle = open_folder_handle(wide(path), false);
  if (handle == INVALID_HANDLE_VALUE) set_errno_from_last_error();
  return fd_of(handle);
}

int open_private_folder_at(int dir, const char* name, char* why, size_t why_size) {
  std::wstring path = inside(dir, name);
  HANDLE handle = path.empty() ? INVALID_HANDLE_VALUE : open_folder_handle(path, true);
  if (handle == INVALID_HANDLE_VALUE) {
    if (!path.empty()) set_errno_from_last_error();
    snprintf(why, why_size, "cannot be opened: %s", strerror(errno));
    return -1;
  }
  if (!is_private(handle, why, why_size)) {
    CloseHandle(handle);
    return -1;
  }
  return fd_of(handle);
}

int make_folder_at(int dir, const char* name) {
  std::wstring path = inside(dir, name);
  return !path.empty() && make_private_folder(path) ? 0 : -1;
}

bool is_foreign_at(int dir, const char* name) {
  std::wstring path = inside(dir, name);
  if (path.empty()) return false;
  HANDLE handle = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool foreign = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                 nullptr, &descriptor) == ERROR_SUCCESS &&
                 owner && !is_trusted(owner);
  LocalFree(descriptor);
  CloseHandle(handle);
  return foreign;
}

bool file_size_at(int dir, const char* name, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!attributes_at(inside(dir, name), &data)) return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

int create_fresh_file_at(int dir, const char* name, unsigned) {
  // A stale file of this name is removed rather than opened, so none of its
  // bytes can end up in the new file; the new one takes the folder's
  // access list.
  std::wstring path = inside(dir, name);
  if (path.empty()) return -1;
  if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    set_errno_from_last_error();
    return -1;
  }
  return open_file(dir, name, GENERIC_WRITE, CREATE_NEW);
}

int open_for_reading_at(int dir, const char* name) { return open_file(dir, name, GENERIC_READ, OPEN_EXISTING); }

int open_for_update_at(int dir, const char* name) {
  return open_file(dir, name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

int rename_at(int dir, const char* from, const char* to) {
  std::wstring source = inside(dir, from), target = inside(dir, to);
  if (source.empty() || target.empty()) return -1;
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  set_errno_from_last_error();
  return -1;
}

int remove_file_at(int dir, const char* name) {
  std::wstring path = inside(dir, name);
  if (path.empty()) return -1;
  if (DeleteFileW(path.c_str())) return 0;
  set_errno_from_last_error();
  return -1;
}

// Access is the folder's access list, inherited when the file was made.
int set_mode_of(int, unsigned) { return 0; }

bool is_private_folder(int fd, char* why, size_t why_size) { return is_private(handle_of(fd), why, why_size); }

int inheritable_copy(int fd) {
  HANDLE copy;
  if (!DuplicateHandle(GetCurrentProcess(), handle_of(fd), GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    set_errno_from_last_error();
    return -1;
  }
  return fd_of(copy);
}

void keep_from_children(int fd) { SetHandleInformation(handle_of(fd), HANDLE_FLAG_INHERIT, 0); }

bool path_through_folder(int fd, char* buffer, size_t size) {
  // The folder cannot be renamed while it is held, so its final path
  // reaches it for as long as this process lives.
  if (fd < 0) return false;
  std::wstring path = final_path(handle_of(fd));
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\" + path.substr(7);
  } else if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() < MAX_PATH + 4) {
    path = path.substr(4);
  }
  std::string bytes;
  if (path.empty() || !narrow(path.c_str(), &bytes) || bytes.size() >= size) return false;
  memcpy(buffer, bytes.c_str(), bytes.size() + 1);
  return true;
}

bool is_trusted_file(int fd, uint64_t size, char* why, size_t why_size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!attributes_of(handle_of(fd), &info)) {
    snprintf(why, why_size, "cannot be examined: %s", strerror(errno));
    return false;
  }
  uint64_t actual = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    snprintf(why, why_size, "is not a regular file");
    return false;
  }
  constexpr DWORD file_changing_rights =
      FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  if (!owner_and_access_are_safe(handle_of(fd), file_changing_rights, "change it", why, why_size)) return false;
  if (actual != size) {
    snprintf(why, why_size, "has %llu bytes, not %llu", static_cast<unsigned long long>(actual),
             static_cast<unsigned long long>(size));
    return false;
  }
  return true;
}

int open_for_reading(const char* path) {
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) set_errno_from_last_error();
  return fd_of(handle);
}

int open_for_update(const char* path) {
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) set_errno_from_last_error();
  return fd_of(handle);
}

int64_t read_bytes(int fd, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    DWORD chunk = size - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - done), n = 0;
    if (!ReadFile(handle_of(fd), static_cast<char*>(buffer) + done, chunk, &n, nullptr)) {
      // The writer of a pipe has closed it: the end of what it sent.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      set_errno_from_last_error();
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return static_cast<int64_t>(done);
}

int64_t write_bytes(int fd, const void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    DWORD chunk = size - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - done), n = 0;
    if (!WriteFile(handle_of(fd), static_cast<const char*>(buffer) + done, chunk, &n, nullptr)) {
      set_errno_from_last_error();
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += n;
  }
  return static_cast<int64_t>(done);
}

int64_t seek_to(int fd, int64_t offset) {
  LARGE_INTEGER to, at;
  to.QuadPart = offset;
  if (!SetFilePointerEx(handle_of(fd), to, &at, FILE_BEGIN)) {
    set_errno_from_last_error();
    return -1;
  }
  return at.QuadPart;
}

int close_file(int fd) {
  if (CloseHandle(handle_of(fd))) return 0;
  set_errno_from_last_error();
  return -1;
}

int remove_file(const char* path) {
  if (DeleteFileW(wide(path).c_str())) return 0;
  set_errno_from_last_error();
  return -1;
}

int remove_folder(const char* path) {
  // RemoveDirectory removes a junction itself, never what it points to.
  if (RemoveDirectoryW(wide(path).c_str())) return 0;
  set_errno_from_last_error();
  return -1;
}

struct FolderListing {
  HANDLE find;
  WIN32_FIND_DATAW entry;
  bool pending;      // `entry` holds the first entry, not yet given out
  std::string name;  // the last name given out, in the ANSI code page
};

FolderListing* open_listing(const char* folder) {
  // A folder that is a reparse point is not listed, so the walk can never
  // leave the tree it was given.
  std::wstring path = wide(folder);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return nullptr;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += L'*';
  auto* listing = new (std::nothrow) FolderListing;
  if (!listing) return nullptr;
  listing->find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &listing->entry, FindExSearchNameMatch, nullptr, 0);
  if (listing->find == INVALID_HANDLE_VALUE) {
    delete listing;
    return nullptr;
  }
  listing->pending = true;
  return listing;
}

bool next_entry(FolderListing* listing, const char** name, bool* is_folder) {
  for (;;) {
    if (!listing->pending && !FindNextFileW(listing->find, &listing->entry)) return false;
    listing->pending = false;
    // A name the code page cannot write could not be removed by its
    // ANSI name either; the short name, which is ASCII, can.
    if (narrow(listing->entry.cFileName, &listing->name) ||
        (listing->entry.cAlternateFileName[0] && narrow(listing->entry.cAlternateFileName, &listing->name)))
      break;
  }
  *name = listing->name.c_str();
  DWORD attributes = listing->entry.dwFileAttributes;
  *is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  return true;
}

void close_listing(FolderListing* listing) {
  FindClose(listing->find);
  delete listing;
}

unsigned long process_id() { return GetCurrentProcessId(); }

const int standard_error = fd_of(GetStdHandle(STD_ERROR_HANDLE));

void end_process_now(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached
}

const char* login_name() {
  static char name[257];
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) && name[0] ? name : nullptr;
}

bool own_executable_path(char* buffer, size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return false;
  // A path that does not fit is cut short and the call gives `size`.
  DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
  return n > 0 && n < size - 1 && GetLastError() != ERROR_INSUFFICIENT_BUFFER;
}

const char* home_folder() {
  static std::string home;
  PWSTR path = nullptr;
  bool found = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &path)) &&
               narrow(path, &home);
  CoTaskMemFree(path);
  return found && !home.empty() ? home.c_str() : nullptr;
}

const char* const* fallback_temp_folders() {
  // The user's own temp folder as the system names it; the shared folders
  // of older systems (the Windows folder's temp, "C:\TEMP") would be
  // refused as temp bases anyway.
  static char temp[MAX_PATH + 1];
  static const char* folders[] = {nullptr, nullptr};
  DWORD n = GetTempPathA(sizeof temp, temp);
  if (n > 0 && n < sizeof temp) {
    if (n > 3 && temp[n - 1] == '\\') temp[n - 1] = '\0';
    folders[0] = temp;
  }
  return folders;
}

namespace {

// The command line CreateProcess takes: the arguments, quoted already by
// the caller where they need it, joined by blanks.
std::wstring command_line(char* const* argv) {
  std::wstring line;
  for (char* const* arg = argv; *arg; ++arg) {
    if (arg != argv) line += L' ';
    line += wide(*arg);
  }
  return line;
}

// Ctrl+C and Ctrl+Break reach every program on the console: the child
// decides what they do, and this process waits for it to end, ignoring
// them meanwhile.
BOOL WINAPI ignore_console_event(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

bool start_and_wait(const std::wstring& program, char* const* argv, int* exit_code) {
  std::wstring line = command_line(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Handles marked inheritable (the standard ones, the cache folder handed
  // down) go to the child, as _spawnv hands them.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    set_errno_from_last_error();
    return false;
  }
  CloseHandle(process.hThread);
  SetConsoleCtrlHandler(ignore_console_event, TRUE);
  WaitForSingleObject(process.hProcess, INFINITE);
  SetConsoleCtrlHandler(ignore_console_event, FALSE);
  DWORD code = 0;
  bool known = GetExitCodeProcess(process.hProcess, &code);
  if (!known) set_errno_from_last_error();
  CloseHandle(process.hProcess);
  // The child's exit code as it is, all 32 bits of it.
  *exit_code = static_cast<int>(code);
  return known;
}

}  // namespace

bool spawn_and_wait(const char* path, char* const* argv, int* exit_code) {
  return start_and_wait(wide(path), argv, exit_code);
}

bool spawn_file_and_wait(int fd, char* const* argv, int* exit_code) {
  // The file is held open without FILE_SHARE_WRITE or FILE_SHARE_DELETE, so
  // its final path names that very file until it is closed.
  std::wstring path = final_path(handle_of(fd));
  if (path.empty()) return false;
  return start_and_wait(path, argv, exit_code);
}
