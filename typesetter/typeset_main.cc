// typeset FILE [TEXT]: typesets a manuscript into the preview document and
// shows it in the browser.
#include <iostream>
#include <string>
#include <vector>

#include "typesetter/run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return typesetter::run(args, std::cout, std::cerr);
}
