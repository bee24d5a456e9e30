/*
 * Zeroes memory through a volatile pointer, since a plain store to memory never read again could
 * be dropped.
 */
#include "base/SecureZero.h"

#include <cstdint>

void SecureZero(void *data, size_t size) {
  volatile uint8_t *p = static_cast<volatile uint8_t *>(data);
  while (size-- > 0) *p++ = 0;
}

void SecureZero(std::string &text) {
  // Growing to full capacity first brings leftovers beyond the current length within the wiped
  // range.
  text.resize(text.capacity());
  SecureZero(text.data(), text.size());
  text.clear();
}
