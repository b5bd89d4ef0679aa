// Copying part of a byte string, as the C libraries do not all offer it.
#ifndef PROTOCOL_TEXT_COPY_H_
#define PROTOCOL_TEXT_COPY_H_

#include <stddef.h>

// The first `n` bytes of `text` (fewer where it ends sooner) as a new string,
// or null: strndup, which the Windows C library lacks.
char* copy_prefix(const char* text, size_t n);

#endif  // PROTOCOL_TEXT_COPY_H_
