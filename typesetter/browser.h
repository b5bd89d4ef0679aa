// Showing the preview document in a web browser.
#ifndef TYPESETTER_BROWSER_H_
#define TYPESETTER_BROWSER_H_

#include <string>

namespace typesetter {

// Starts `program` (looked up on PATH; on Windows found as the Run box finds
// it, "App Paths" included) with `path` as its one argument,
// directly and not through a shell, and does not wait for it. Whether it
// started is not checked: the browser lies outside the program. No child is
// left for the caller to reap.
void startBrowser(const std::string& program, const std::string& path);

}  // namespace typesetter

#endif  // TYPESETTER_BROWSER_H_
