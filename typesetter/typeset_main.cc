// typeset FILE [TEXT]: typesets a manuscript into the preview document and
// shows it in the browser.
#include <iostream>
#include <string>
#include <vector>
#ifdef __GLIBC__  // defined by the headers above
#include <malloc.h>
#endif

#include "typesetter/run.h"

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // glibc's own allocator knobs; other C libraries have none of these.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return typesetter::run(args, std::cout, std::cerr);
}
