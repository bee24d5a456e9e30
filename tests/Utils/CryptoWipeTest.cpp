#include "Utils/Util.CryptoU.h"

#include <gtest/gtest.h>

#include "base/SecureZero.h"
#include "support/SecretWatch.h"

namespace {

using testsupport::SecretWatch;

// Encrypting and decrypting a text leaves its plaintext nowhere but in the
// result the caller wipes: not in memory the calls free (the code-page
// conversions, the streams, nor the output text they replace, which here
// holds the plaintext of an earlier decryption).
TEST(TCrypto, TextFunctionsLeaveNoCopyOfThePlaintextInFreedMemory) {
  const std::string secret = "Pl41nT3xt of a s3cret passw0rd, long enough for the heap";
  const std::vector<std::string> patterns = {secret.substr(8, 24), SecretWatch::Utf16Bytes(secret.substr(8, 24))};
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "with check data" : "without check data");
    std::string encrypted;
    std::string plain = secret + " (decrypted before)";
    bool encryptedOk = false, decryptedOk = false, same = false;
    size_t freed = 0;
    {
      SecretWatch watch(patterns);
      encryptedOk = check ? TCrypto::GetEncryptedStringWithCheckData(secret, "key text", encrypted)
                          : TCrypto::GetEncryptedString(secret, "key text", encrypted);
      decryptedOk = check ? TCrypto::GetDecryptedStringWithCheckData(encrypted, "key text", plain)
                          : TCrypto::GetDecryptedString(encrypted, "key text", plain);
      same = plain == secret;
      SecureZero(plain);
      freed = watch.Stop();
    }
    EXPECT_TRUE(encryptedOk);
    EXPECT_TRUE(decryptedOk);
    EXPECT_TRUE(same);
    EXPECT_EQ(freed, 0u) << "freed memory still held the plaintext";
  }
}

} // namespace
