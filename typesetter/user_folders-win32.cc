#include "typesetter/user_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>

namespace typesetter {
namespace {

// A known folder's path in the bytes of the ANSI code page, which the rest of
// the run uses for file names. A character that code page lacks would turn
// into "?" and name another folder: that is refused.
std::string knownFolder(const KNOWNFOLDERID& id, const char* what, std::string& folder) {
  PWSTR wide = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide);
  if (FAILED(result)) {
    ::CoTaskMemFree(wide);
    return "SHGetKnownFolderPath (" + std::string(what) + "): error 0x" +
           [&] {
             char hex[9];
             std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(result));
             return std::string(hex);
           }();
  }
  BOOL lossy = FALSE;
  const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lossy);
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0)
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, bytes.data(), size, nullptr, &lossy);
  ::CoTaskMemFree(wide);
  if (size <= 0) return "WideCharToMultiByte (" + std::string(what) + "): error " + std::to_string(::GetLastError());
  if (lossy) return "the " + std::string(what) + " folder's name has characters outside the ANSI code page";
  bytes.pop_back();  // the terminating zero
  folder = std::move(bytes);
  return {};
}

}  // namespace

const char kFolderSeparator = '\\';

std::string documentsFolder(std::string& folder) { return knownFolder(FOLDERID_Documents, "Documents", folder); }

std::string homeFolder(std::string& folder) { return knownFolder(FOLDERID_Profile, "profile", folder); }

std::tm localTime(std::time_t t) {
  std::tm local{};
  ::localtime_s(&local, &t);
  return local;
}

}  // namespace typesetter
