// What lies at each offset of an ELF executable file (64-bit): the ELF
// header and the program headers (read by the system's loader before any
// code of the program runs), the section headers (read by nothing at run
// time), each section, and the functions and objects its symbol table
// places there. For tests that damage a program file at a chosen place.
#ifndef TESTS_SUPPORT_ELF_IMAGE_H_
#define TESTS_SUPPORT_ELF_IMAGE_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace test_support {

class ElfImage {
 public:
  // An image that is not a 64-bit ELF file has no parts.
  explicit ElfImage(const std::string& image);

  // "part (symbol)" of a file offset, the symbol left out where there is
  // none; "" when the image has no parts.
  std::string where(size_t at) const;

  // The file offset and size of a function or object, or {0, 0}.
  struct Range {
    uint64_t start = 0, end = 0;
  };
  Range symbol(const std::string& name) const;

 private:
  struct Part {
    uint64_t start, end;
    std::string name;
  };
  std::vector<Part> parts_, symbols_;  // symbols_ by start
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_ELF_IMAGE_H_
