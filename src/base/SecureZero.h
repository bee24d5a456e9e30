#pragma once
// Wiping memory that held a key, a password or plaintext.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Overwrites the bytes in a way the compiler does not drop.
void SecureZero(void *data, size_t size);
// Wipes the string's characters (its whole capacity) and empties it.
void SecureZero(std::string &text);
// Wipes the bytes and keeps the vector's size.
inline void SecureZero(std::vector<uint8_t> &bytes) { SecureZero(bytes.data(), bytes.size()); }

// Wipes the given strings and byte vectors when the scope ends, however it
// is left.
class TWipeOnExit {
public:
  template <typename... Buffers> explicit TWipeOnExit(Buffers &...buffers) {
    (FWipes.emplace_back([&buffers] { SecureZero(buffers); }), ...);
  }
  ~TWipeOnExit() {
    for (auto &wipe : FWipes) wipe();
  }
  TWipeOnExit(const TWipeOnExit &) = delete;
  TWipeOnExit &operator=(const TWipeOnExit &) = delete;

private:
  std::vector<std::function<void()>> FWipes;
};
