// The credential file's content: the user name and password reversed inside
// the fixed text, encrypted under the credential key, and read back.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Utils/Util.CryptoU.h"
#include "support/EnvVar.h"
#include "transfer/CredentialFile.h"

TEST(CredentialText, PlainTextIsTheFiveSegmentsWithBothValuesReversed) {
  // With the variable unset the built-in key applies, the same one the decryption below is given.
  testsupport::ScopedEnvVar noKey("HAULO_CREDENTIAL_KEY", std::nullopt);
  const std::string text = BuildCredentialText("u1", "p1");
  std::string plain;
  ASSERT_TRUE(TCrypto::GetDecryptedString(text, "Wexr2718HtqZ", plain));
  // "u1" and "p1" appear as "1u" and "1p". Around them stand three fixed pieces, which makes five
  // segments: text, user name, text, password, text.
  EXPECT_EQ(plain, "<UserName>=Za\"1uq\";<PassWord>=Ws\"1px\"");
  EXPECT_NE(text.find("\r\n"), std::string::npos) << "line-broken Base64";
  std::string user, password;
  ParseCredentialText(text, user, password);
  EXPECT_EQ(user, "u1");
  EXPECT_EQ(password, "p1");
}

TEST(CredentialText, RoundTripTable) {
  testsupport::ScopedEnvVar noKey("HAULO_CREDENTIAL_KEY", std::nullopt);
  const std::pair<std::string, std::string> cases[] = {
      {"alice", "s3cret"},
      {"DOMAIN\\bob", "pa\"ss;q\"x"}, // the literals' characters inside the values
      {"a", "b"},
      {std::string(300, 'u'), std::string(200, 'p')},
  };
  for (const auto &[u, p] : cases) {
    std::string user, password;
    ParseCredentialText(BuildCredentialText(u, p), user, password);
    EXPECT_EQ(user, u);
    EXPECT_EQ(password, p);
  }
}

TEST(CredentialText, EmptySegmentOrOtherKeyOrDamageReadsAsNone) {
  testsupport::ScopedEnvVar noKey("HAULO_CREDENTIAL_KEY", std::nullopt);
  // Filled beforehand, so that the empty results below show that the parser clears its outputs.
  std::string user = "x", password = "y";
  ParseCredentialText(BuildCredentialText("alice", ""), user, password);
  // A missing password discards the user name too: the pair is read whole or not at all.
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
  ParseCredentialText(BuildCredentialText("", "pw"), user, password);
  EXPECT_EQ(password, "");
  ParseCredentialText("not encrypted at all", user, password);
  EXPECT_EQ(user, "");
  const std::string stored = BuildCredentialText("alice", "pw");
  {
    // Replaces the key for this block. Text stored under the built-in key is unreadable here,
    // while text built under the new key reads back, so building and parsing both look the key up
    // when they are called.
    testsupport::ScopedEnvVar key("HAULO_CREDENTIAL_KEY", std::string("another key"));
    EXPECT_EQ(CredentialKey(), "another key");
    ParseCredentialText(stored, user, password);
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
    ParseCredentialText(BuildCredentialText("carol", "pw2"), user, password);
    EXPECT_EQ(user, "carol");
  }
  // The inner scope has ended and the variable is unset again, which brings back the built-in key.
  EXPECT_EQ(CredentialKey(), "Wexr2718HtqZ");
}
