/*
 * Tests copy_subsystem, which copies the optional header's Subsystem field from one PE image (the
 * program) into another (the runtime) in place. image builds minimal images by hand. Each case
 * writes both files to a temp folder, captures stderr, and checks the message and the runtime's
 * bytes afterwards. In every failing case the runtime stays byte-for-byte unchanged and one
 * "assertion failed" line is printed.
 */
#include "launcher/subsystem.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

enum class Kind { pe32, pe32_plus, bad_magic, bad_signature, elf };

// Stores 16 bits little-endian, the byte order of PE fields.
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v);
  s[at + 1] = char(v >> 8);
}

// A small PE image: DOS header, PE header at 128 with the optional header's
// Magic and Subsystem fields, some section bytes after it.
std::string image(Kind kind, uint16_t subsystem) {
  // The ELF image has no MZ header at all, so the non-PE check can be exercised on either side.
  if (kind == Kind::elf) return "\x7f" "ELF" + std::string(400, '\0');
  std::string s(512, '\xcc');
  s[0] = 'M';
  s[1] = 'Z';
  // Offset 60 holds the 32-bit offset of the PE header; its high half at 62 is zeroed so the
  // offset reads 128.
  put16(s, 60, 128);
  put16(s, 62, 0);
  s.replace(128, 4, kind == Kind::bad_signature ? std::string("NE\0\0", 4)
                                                : std::string("PE\0\0", 4));
  const bool plus = kind == Kind::pe32_plus;
  put16(s, 128 + 4, plus ? 0x8664 : 0x14c);
  // SizeOfOptionalHeader is 224 for PE32 and 240 for PE32+. bad_magic pairs 240 with the PE32
  // Magic, so the two fields disagree.
  put16(s, 128 + 20, plus || kind == Kind::bad_magic ? 240 : 224);
  put16(s, 128 + 24, plus ? 0x20b : 0x10b);
  // Subsystem lies 68 bytes into the optional header, which starts 24 bytes past the PE header:
  // 128 + 24 + 68 = 220 = 128 + 92, the same offset in PE32 and PE32+.
  put16(s, 128 + 92, subsystem);
  return s;
}

TEST(Subsystem, CopiedBetweenPeImages) {
  const struct {
    const char* name;
    std::string program;
    std::string runtime;
    uint16_t expected;  // the runtime's field afterwards; 0: unchanged
    const char* message;
  } cases[] = {
      {"windowed PE32 into console PE32", image(Kind::pe32, 2),
       image(Kind::pe32, 3), 2, ""},
      {"console PE32+ into windowed PE32", image(Kind::pe32_plus, 3),
       image(Kind::pe32, 2), 3, ""},
      {"windowed PE32 into console PE32+", image(Kind::pe32, 2),
       image(Kind::pe32_plus, 3), 2, ""},
      {"program without a PE image", image(Kind::elf, 0), image(Kind::pe32, 3),
       0, ""},
      {"runtime without a PE image", image(Kind::pe32, 2), image(Kind::elf, 0),
       0, "assertion failed: MZ magic bytes\n"},
      {"runtime with a damaged PE signature", image(Kind::pe32, 2),
       image(Kind::bad_signature, 3), 0, "assertion failed: PE header\n"},
      {"runtime with a mismatched optional header", image(Kind::pe32, 2),
       image(Kind::bad_magic, 3), 0,
       "assertion failed: IMAGE_NT_OPTIONAL_HDR_MAGIC\n"},
      {"program with a mismatched optional header", image(Kind::bad_magic, 2),
       image(Kind::pe32, 3), 0,
       "assertion failed: IMAGE_NT_OPTIONAL_HDR_MAGIC\n"},
  };
  TempFolder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tmp / "program", c.program);
    write_file(tmp / "runtime", c.runtime);
    testing::internal::CaptureStderr();
    copy_subsystem((tmp / "program").c_str(), (tmp / "runtime").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    std::string expected = c.runtime;
    // The expected runtime is its input with only the Subsystem field rewritten, or left as it was
    // when expected is 0.
    if (c.expected) put16(expected, 128 + 92, c.expected);
    EXPECT_EQ(read_file(tmp / "runtime"), expected);
  }
}

TEST(Subsystem, FilesThatCannotBeOpened) {
  TempFolder tmp;
  write_file(tmp / "pe", image(Kind::pe32, 2));
  testing::internal::CaptureStderr();
  // With the program missing, the message names it as shown.
  copy_subsystem((tmp / "missing").c_str(), (tmp / "pe").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "assertion failed: open my_prog\n");
  testing::internal::CaptureStderr();
  copy_subsystem((tmp / "pe").c_str(), (tmp / "missing").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "assertion failed: open my_perl\n");
  // Neither failure may alter the file that does exist.
  EXPECT_EQ(read_file(tmp / "pe"), image(Kind::pe32, 2));
}

}  // namespace
