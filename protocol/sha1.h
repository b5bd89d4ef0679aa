// SHA-1, for the cache id of a program file without a cache-id record, from
// the system's own implementation (nettle here, BCrypt on Windows).
#ifndef PROTOCOL_SHA1_H_
#define PROTOCOL_SHA1_H_

#include <stddef.h>

// 40 lowercase hex digits and the terminating zero.
inline constexpr size_t sha1_hex_size = 41;

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(const void* bytes, size_t size);
  // The digest of what was given so far; more may be given afterwards.
  void hex_digest(char hex[sha1_hex_size]) const;

 private:
  // The implementation's state, in place: the protocol code allocates
  // nothing it could fail to get.
  alignas(16) unsigned char state_[128];
};

#endif  // PROTOCOL_SHA1_H_
