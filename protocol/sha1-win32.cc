#include "protocol/sha1.h"

#include <windows.h>
#include <bcrypt.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr size_t digest_size = 20;

BCRYPT_HASH_HANDLE& handle(unsigned char* state) { return *reinterpret_cast<BCRYPT_HASH_HANDLE*>(state); }

// The algorithm provider, opened once for the process and kept.
BCRYPT_ALG_HANDLE sha1_provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) opened = nullptr;
    return opened;
  }();
  return provider;
}

}  // namespace

// BCrypt keeps the hash object itself (no object buffer is passed). A
// failure leaves no handle, and the digest then reads as all zeros, an id no
// real program file has.
Sha1::Sha1() {
  static_assert(sizeof(BCRYPT_HASH_HANDLE) <= sizeof state_);
  handle(state_) = nullptr;
  if (BCRYPT_ALG_HANDLE provider = sha1_provider();
      !provider || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &handle(state_), nullptr, 0, nullptr, 0, 0)))
    handle(state_) = nullptr;
}

Sha1::~Sha1() {
  if (handle(state_)) BCryptDestroyHash(handle(state_));
}

void Sha1::update(const void* bytes, size_t size) {
  if (!handle(state_)) return;
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    BCryptHashData(handle(state_), const_cast<PUCHAR>(at), chunk, 0);
    at += chunk;
    size -= chunk;
  }
}

void Sha1::hex_digest(char hex[sha1_hex_size]) const {
  unsigned char digest[digest_size] = {};
  BCRYPT_HASH_HANDLE copy = nullptr;
  BCRYPT_HASH_HANDLE own = *reinterpret_cast<const BCRYPT_HASH_HANDLE*>(state_);
  if (own && BCRYPT_SUCCESS(BCryptDuplicateHash(own, &copy, nullptr, 0, 0))) {
    BCryptFinishHash(copy, digest, sizeof digest, 0);
    BCryptDestroyHash(copy);
  }
  for (size_t i = 0; i < digest_size; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
}
