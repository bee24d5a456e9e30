/*
 * Replaces the program's global new and delete so that a block being freed can be searched for
 * byte patterns while its contents are still intact. Allocation stores the size in a header, and
 * release reads it back to know the range to search. The patterns, the armed flag and the hit
 * count are globals shared by these operators and the one armed SecretWatch. Its constructor fills
 * in the patterns before arming; Stop disarms and returns the count. The stack search is separate
 * and uses the watch's own pattern copies.
 */
#include "support/SecretWatch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/TextUtf.h"

namespace testsupport {

namespace {

// Every block carries its size in front, so that the unsized delete knows
// how much to search.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);
constexpr size_t kMaxPatterns = 8;
constexpr size_t kStackProbe = 64 * 1024;

// Borrowed bytes: the entries of gPatterns point into the armed watch's strings and must not be
// read once it is destroyed.
struct Pattern {
  const char *Data = nullptr;
  size_t Size = 0;
};

std::atomic<bool> gArmed{false};
Pattern gPatterns[kMaxPatterns];
size_t gPatternCount = 0;
std::atomic<size_t> gHits{0};

bool Holds(const char *begin, size_t size, const Pattern &pattern) {
  const char *end = begin + size;
  return std::search(begin, end, pattern.Data, pattern.Data + pattern.Size) != end;
}

bool HoldsAny(const char *begin, size_t size) {
  for (size_t i = 0; i < gPatternCount; ++i)
    if (Holds(begin, size, gPatterns[i])) return true;
  return false;
}

// Uses malloc, as operator new would call back into this function. With a 16-byte header, a
// request for 24 bytes takes 40 and the caller gets base + 16.
void *Allocate(size_t size) {
  void *base = std::malloc(size + kHeader);
  if (base == nullptr) return nullptr;
  *static_cast<size_t *>(base) = size;
  return static_cast<char *>(base) + kHeader;
}

void Release(void *p) noexcept {
  if (p == nullptr) return;
  char *base = static_cast<char *>(p) - kHeader;
  const size_t size = *reinterpret_cast<size_t *>(base);
  // Searching allocates nothing, so no delete runs inside this one.
  if (gArmed.load(std::memory_order_acquire) && HoldsAny(static_cast<const char *>(p), size)) ++gHits;
  std::free(base);
}

void *AllocateOrThrow(size_t size) {
  void *p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

} // namespace

SecretWatch::SecretWatch(const std::vector<std::string> &patterns) : FPatterns(patterns) {
  if (gArmed.load()) throw std::logic_error("one SecretWatch at a time");
  if (FPatterns.empty() || FPatterns.size() > kMaxPatterns) throw std::logic_error("1 to 8 patterns");
  for (size_t i = 0; i < FPatterns.size(); ++i) {
    if (FPatterns[i].size() < 8) throw std::logic_error("a pattern of fewer than 8 bytes");
    gPatterns[i] = {FPatterns[i].data(), FPatterns[i].size()};
  }
  gPatternCount = FPatterns.size();
  gHits = 0;
  // Comes last: a thread whose acquire load sees true also sees the patterns and count written
  // above.
  gArmed.store(true, std::memory_order_release);
}

// Disarms before FPatterns is destroyed; otherwise freeing the watch's own copies could count as
// hits.
SecretWatch::~SecretWatch() { Stop(); }

size_t SecretWatch::Stop() {
  gArmed.store(false, std::memory_order_release);
  return gHits.load();
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
size_t SecretWatch::StackBelowHolds(const SecretWatch &watch) {
  // This frame lies where the frames of the calls just made lay; its bytes
  // are read as those calls left them.
  volatile char probe[kStackProbe];
  static char copy[kStackProbe];
  const volatile char *p = probe;
  for (size_t i = 0; i < kStackProbe; ++i) copy[i] = p[i];
  size_t found = 0;
  // Counts patterns, not occurrences: one found three times adds 1.
  for (const std::string &pattern : watch.FPatterns)
    if (Holds(copy, kStackProbe, Pattern{pattern.data(), pattern.size()})) ++found;
  std::memset(copy, 0, sizeof copy);
  return found;
}

std::string SecretWatch::Utf16Bytes(const std::string &utf8) {
  std::string out;
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    // Low byte first: U+3042 becomes 42 30. Four UTF-16 units are needed to reach the 8 bytes a
    // pattern must have.
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

} // namespace testsupport

// The program's global allocation functions (see the header).
void *operator new(std::size_t size) { return testsupport::AllocateOrThrow(size); }
void *operator new[](std::size_t size) { return testsupport::AllocateOrThrow(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return testsupport::Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return testsupport::Allocate(size); }
void operator delete(void *p) noexcept { testsupport::Release(p); }
void operator delete[](void *p) noexcept { testsupport::Release(p); }
// The size argument is ignored because the header already holds it.
void operator delete(void *p, std::size_t) noexcept { testsupport::Release(p); }
void operator delete[](void *p, std::size_t) noexcept { testsupport::Release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { testsupport::Release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { testsupport::Release(p); }
