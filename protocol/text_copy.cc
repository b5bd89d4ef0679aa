/*
 * Copies at most n bytes of text, stopping at its NUL, into a new terminated buffer; returns null
 * when malloc fails.
 */
#include "protocol/text_copy.h"

#include <stdlib.h>
#include <string.h>

char* copy_prefix(const char* text, size_t n) {
  size_t length = 0;
  while (length < n && text[length]) ++length;
  char* copy = static_cast<char*>(malloc(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}
