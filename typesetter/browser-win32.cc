// Windows: the browser is started the way the Run box starts it, through
// ShellExecute, which finds `chrome` under "App Paths" in the registry
// (Chrome is seldom on PATH). ShellExecute does not wait for the program and
// leaves no handle to close.
#include "typesetter/browser.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace typesetter {

void startBrowser(const std::string& program, const std::string& path) {
  // One argument: a Windows path cannot hold a double quote.
  const std::string parameters = "\"" + path + "\"";
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // No message box when it is not found: the run does not report it.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = "open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  // ShellExecute may hand the start to shell extensions, which need COM.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ::ShellExecuteExA(&info);
  if (SUCCEEDED(com)) ::CoUninitialize();
}

}  // namespace typesetter
