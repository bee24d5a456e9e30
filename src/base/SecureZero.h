#pragma once
// Wiping memory that held a key, a password or plaintext.
#include <cstddef>
#include <string>

// Overwrites the bytes in a way the compiler does not drop.
void SecureZero(void *data, size_t size);
// Wipes the string's characters (its whole capacity) and empties it.
void SecureZero(std::string &text);
