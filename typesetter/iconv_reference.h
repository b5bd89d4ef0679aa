// The C library's iconv for tools and tests of the build machine: the
// generator of encoding_tables.inc and the check of the decoders against the
// converters it read. The program itself does not use iconv.
#ifndef TYPESETTER_ICONV_REFERENCE_H_
#define TYPESETTER_ICONV_REFERENCE_H_

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

namespace iconv_reference {

class Converter {
 public:
  Converter(const char* to, const char* from) : name_(std::string(from) + " to " + to), cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::system_error(errno, std::generic_category(), "iconv_open(" + name_ + ")");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  enum class Kind { kComplete, kIncomplete, kInvalid };
  struct Result {
    Kind kind;
    std::string output;  // what came before the failure, if any
  };

  // Converts `input` whole, from the initial state, and shifts back to it.
  Result convert(std::string_view input) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inleft = input.size();
    char* o = out.data();
    size_t oleft = out.size();
    const size_t r = iconv(cd_, &in, &inleft, &o, &oleft);
    const int err = errno;
    if (r == static_cast<size_t>(-1) && err != EINVAL && err != EILSEQ)
      throw std::system_error(err, std::generic_category(), "iconv(" + name_ + ")");
    if (r != static_cast<size_t>(-1) && iconv(cd_, nullptr, nullptr, &o, &oleft) == static_cast<size_t>(-1))
      throw std::system_error(errno, std::generic_category(), "iconv(" + name_ + ") shifting back");
    out.resize(out.size() - oleft);
    return {r != static_cast<size_t>(-1) ? Kind::kComplete : err == EINVAL ? Kind::kIncomplete : Kind::kInvalid, out};
  }

 private:
  std::string name_;
  iconv_t cd_;
};

// Code points from UTF-32LE bytes.
inline std::u32string fromUtf32Le(std::string_view bytes) {
  std::u32string text;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])); };
    text += b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  }
  return text;
}

// The EUC-JISX0213 bytes of a cell of JIS X 0213: plane 2 after the single
// shift 0x8F.
inline std::string eucJisX0213Bytes(int plane, int row, int cell) {
  std::string bytes = plane == 2 ? "\x8F" : "";
  bytes += static_cast<char>(0xA0 + row);
  bytes += static_cast<char>(0xA0 + cell);
  return bytes;
}

// Bytes in hex for messages: "8F A1".
inline std::string hexBytes(std::string_view bytes) {
  std::string out;
  char two[4];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, out.empty() ? "%02X" : " %02X", b);
    out += two;
  }
  return out;
}

}  // namespace iconv_reference

#endif  // TYPESETTER_ICONV_REFERENCE_H_
