#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include "base/SecureZero.h"
#include "support/SecretWatch.h"

namespace {

using testsupport::SecretWatch;

// The plaintext of an encrypted text passes through both conversions: they
// leave it nowhere, neither in memory they free nor in buffers on the stack.
TEST(CodePage, ConversionsLeaveNoCopyOfTheText) {
  const std::string secret = "Pl41nT3xt of a s3cret passw0rd, long enough for the heap";
  const std::string expected = platform::Utf8ToAnsi(secret);
  ASSERT_EQ(expected, secret); // ASCII reads the same in every code page
  // Made before the watch: what it frees is none of the calls' doing.
  const std::vector<std::string> patterns = {secret.substr(8, 24), SecretWatch::Utf16Bytes(secret.substr(8, 24))};
  size_t onStack = 0, freed = 0;
  bool same = false;
  {
    SecretWatch watch(patterns);
    std::string ansi = platform::Utf8ToAnsi(secret);
    std::string back = platform::AnsiToUtf8(ansi);
    same = ansi == expected && back == secret;
    SecureZero(ansi);
    SecureZero(back);
    onStack = SecretWatch::StackBelowHolds(watch);
    freed = watch.Stop();
  }
  EXPECT_TRUE(same);
  EXPECT_EQ(freed, 0u) << "freed memory still held the text";
  EXPECT_EQ(onStack, 0u) << "the stack still held the text";
}

// The watch itself: it sees a copy that is freed unwiped, and one left on
// the stack.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void LeaveOnTheStack(const std::string &text) {
  volatile char buffer[256];
  for (size_t i = 0; i < text.size() && i < sizeof buffer; ++i) buffer[i] = text[i];
}

TEST(CodePage, TheWatchSeesWhatIsLeftBehind) {
  const std::string secret = "Pl41nT3xt of a s3cret passw0rd, long enough for the heap";
  const std::vector<std::string> patterns = {secret.substr(8, 24)};
  size_t freed = 0, onStack = 0;
  {
    SecretWatch watch(patterns);
    {
      const std::string copy = secret;
    }
    LeaveOnTheStack(secret);
    onStack = SecretWatch::StackBelowHolds(watch);
    freed = watch.Stop();
  }
  EXPECT_EQ(freed, 1u);
  EXPECT_EQ(onStack, 1u);
}

} // namespace
