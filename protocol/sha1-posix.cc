/*
 * Backs Sha1 with nettle: a sha1_ctx is built by placement new inside state_ and reached through a
 * laundered cast. hex_digest finishes a copy, so later updates continue the same hash.
 */
#include "protocol/sha1.h"

#include <nettle/sha1.h>
#include <stdio.h>

#include <new>

namespace {

sha1_ctx* context(unsigned char* state) { return std::launder(reinterpret_cast<sha1_ctx*>(state)); }

}  // namespace

Sha1::Sha1() {
  static_assert(sizeof(sha1_ctx) <= sizeof state_);
  sha1_init(new (state_) sha1_ctx);
}

Sha1::~Sha1() = default;

void Sha1::update(const void* bytes, size_t size) {
  sha1_update(context(state_), size, static_cast<const uint8_t*>(bytes));
}

void Sha1::hex_digest(char hex[sha1_hex_size]) const {
  static_assert(2 * SHA1_DIGEST_SIZE + 1 == sha1_hex_size);
  sha1_ctx copy = *context(const_cast<unsigned char*>(state_));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&copy, sizeof digest, digest);
  // Each byte fills two digits; snprintf's NUL lands in the next pair's place and finally ends the
  // string.
  for (size_t i = 0; i < sizeof digest; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
}
