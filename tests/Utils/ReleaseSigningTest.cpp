// The keys and the signed statement of a release: the forms written by
// haulpub and read by the downloader, checked against fixtures that Python's
// cryptography package signed (tests/fixtures/signing/make_vectors.py), and
// every malformed statement refused with the line it fails on.
#include "Utils/ReleaseSigning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Base64.h"
#include "platform/Signature.h"
#include "support/Hex.h"
#include "support/TestEnv.h"

namespace {

using namespace signing;

// Takes release keys and signed statements through the parsers, the signer and the verifier, and
// checks the values that come back as well as the kind and wording of refusals. The statement
// tests build a Signer, which pairs the fixture's private key with a trusted list holding its
// public half. A statement goes from Signer::For through SignStatement to text, and
// VerifyStatement turns text back into values or throws. Refusal catches that exception and hands
// it over as a value, so its kind and detail can be compared. Expiry is judged against the fixed
// kNow unless a test passes its own clock, so results do not depend on the day of the run.
std::string FixtureText(const std::string &name) { return testenv::ReadFile(testenv::Fixture("signing/" + name)); }

// Without a line break find gives npos, and substr then returns the whole text.
std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// The optional is dereferenced unchecked, so the text must be a time that ParseUtc accepts; tests
// of refused times call ParseUtc directly.
Seconds At(const char *utc) { return *ParseUtc(utc); }

// Lies after the signing times used here (2024-05-01, and 09:30 of the same day in Signer::For)
// and between the two fixture expiries of 2001 and 2999, so one fixture is current and the other
// expired.
const Seconds kNow = At("2025-03-01T12:00:00Z");

// The statement a test signs, with the RFC 6979 key of the fixtures.
struct Signer {
  PrivateKey Key = ParsePrivateKeyText(FixtureText("rfc6979.key"));
  // ParsePublicKeyLine takes one line without its break, hence FirstLine.
  std::vector<PublicKey> Trusted{ParsePublicKeyLine(FirstLine(FixtureText("rfc6979.pub")))};

  // Fills in what a test needs to sign. KeyId and Expires stay unset: SignStatement writes the id
  // of the signing key, and a test that wants an expiry sets it afterwards.
  Statement For(const std::string &document, const std::string &bytes, uint64_t serial = 1) const {
    Statement s;
    s.Document = document;
    // The hash is taken over the document's bytes, not its name, so VerifyStatement must later be
    // given the same bytes.
    s.Sha256 = signing::Sha256Base64(bytes);
    s.Serial = serial;
    s.Signed = At("2025-03-01T09:30:00Z");
    return s;
  }
};

TEST(ReleaseKeys, TheFixtureKeysReadAsPythonWroteThem) {
  const PrivateKey key = ParsePrivateKeyText(FixtureText("rfc6979.key"));
  EXPECT_EQ(ToHex(key.Scalar()), "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
  // An uncompressed point: the byte 04, then 32 bytes of X and 32 of Y, 65 bytes or 130 hex
  // digits.
  EXPECT_EQ(ToHex(key.Public().Point), "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                                       "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
  // The key id Python computed: the first 8 bytes of the point's SHA-256.
  EXPECT_EQ(key.Public().Id, "b18b86ce1389e46d");
  // The id is derived from the point alone, so it can be recomputed from any public key and
  // compared with the one written beside it.
  EXPECT_EQ(KeyIdOf(key.Public().Point), key.Public().Id);
  // Both forms come back byte for byte.
  EXPECT_EQ(PrivateKeyText(key), FixtureText("rfc6979.key"));
  // PublicKeyLine returns the line without a break, so the test adds the one that the file has.
  EXPECT_EQ(PublicKeyLine(key.Public()) + "\n", FixtureText("rfc6979.pub"));
}

TEST(ReleaseKeys, ANewKeyWritesAndReadsBack) {
  const PrivateKey key = GenerateKey();
  // The round trip uses a fresh random key, so it does not lean on any property of the fixture
  // key.
  const PrivateKey back = ParsePrivateKeyText(PrivateKeyText(key));
  EXPECT_EQ(back.Scalar(), key.Scalar());
  EXPECT_EQ(back.Public().Point, key.Public().Point);
  const PublicKey pub = ParsePublicKeyLine(PublicKeyLine(key.Public()));
  EXPECT_EQ(pub.Id, key.Public().Id);
  // Eight bytes of the hash, written as two hex digits each.
  EXPECT_EQ(pub.Id.size(), 16u);
}

TEST(ReleaseKeys, MalformedPublicKeyLinesAreRefused) {
  const std::string line = FirstLine(FixtureText("rfc6979.pub"));
  // "haulo-ecdsa-p256" has 16 characters, so the point starts at 17. Its 65 bytes make 88 Base64
  // characters, up to 104; a blank stands at 105 and the id runs from 106.
  const std::string point = line.substr(17, 88), id = line.substr(106);
  // Guards the offsets above: if the fixture's layout changed, the cases below would be cut from
  // the wrong places and could be refused for reasons they do not test.
  ASSERT_EQ(line, "haulo-ecdsa-p256 " + point + " " + id);
  TBytes offCurve = DecodeBase64(point);
  // Flips the lowest bit of the last byte of Y. An X belongs to at most two values of Y, and this
  // is neither, so the bytes keep their form but leave the curve.
  offCurve[64] ^= 1;
  const std::string offPoint = EncodeBase64(offCurve);
  const TBytes bytes = DecodeBase64(point);
  // Keeps 33 bytes, the length of a compressed point. It is valid Base64 but not of 65 bytes, and
  // is refused with the same reason as bad Base64.
  const std::string compressed = EncodeBase64(TBytes(bytes.begin(), bytes.begin() + 33));
  // Each row spoils one thing, so that the expected reason is the one that fires. The row with
  // "!=" keeps 88 characters, so the bad character is at fault and not the length. The off-curve
  // row carries the id computed from its own bytes, so the id check cannot be what refuses it. The
  // doubled blank counts as an extra, empty field.
  struct Case {
    std::string line, reason;
  } cases[] = {
      {"", "does not begin with"},
      {"ssh-ed25519 AAAA x", "does not begin with"},
      {"HAULO-ECDSA-P256 " + point + " " + id, "does not begin with"},
      {"haulo-ecdsa-p256 " + point, "three fields"},
      {"haulo-ecdsa-p256 " + point + " " + id + " comment", "three fields"},
      {"haulo-ecdsa-p256  " + point + " " + id, "three fields"},
      {"haulo-ecdsa-p256\t" + point + " " + id, "does not begin with"},
      {"haulo-ecdsa-p256 " + point.substr(1) + " " + id, "Base64"},
      {"haulo-ecdsa-p256 " + point.substr(0, 86) + "!=" + " " + id, "Base64"},
      {"haulo-ecdsa-p256 " + compressed + " " + id, "Base64"},
      {"haulo-ecdsa-p256 " + offPoint + " " + KeyIdOf(offCurve), "no point of the curve"},
      {"haulo-ecdsa-p256 " + point + " " + std::string(16, '0'), "is not the key's own"},
      {"haulo-ecdsa-p256 " + point + " " + id.substr(0, 15), "is not the key's own"},
      {"haulo-ecdsa-p256-private " + point + " " + id, "a private key"},
  };
  for (const Case &c : cases) {
    try {
      ParsePublicKeyLine(c.line);
      // Reached only when nothing was thrown. ADD_FAILURE lets the loop go on, so one run reports
      // every row that was wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const EKeyError &e) {
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << c.line << "\n" << e.Message();
    }
  }
}

TEST(ReleaseKeys, TrustedKeysSkipCommentsAndBlankLinesAndNameTheBadLine) {
  const std::string a = FirstLine(FixtureText("rfc6979.pub")), b = FirstLine(FixtureText("other.pub"));
  // Packs the tolerated forms into one text: a byte order mark, CR LF and LF breaks, empty and
  // blank-only lines, an indented comment, and a key with blanks before it and a tab after it.
  const std::string text = "\xEF\xBB\xBF# the keys of our releases\r\n\r\n" + a + "\r\n   \n  # the new key, from 2025\n" +
                           "  " + b + "\t\n";
  const std::vector<PublicKey> keys = ParseTrustedKeys(text);
  // ASSERT rather than EXPECT, because the next lines index into the vector.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].Id, "b18b86ce1389e46d");
  EXPECT_EQ(keys[1].Id, ParsePublicKeyLine(b).Id);
  EXPECT_TRUE(ParseTrustedKeys("").empty());
  EXPECT_TRUE(ParseTrustedKeys("# none yet\n").empty());
  try {
    ParseTrustedKeys(a + "\n# fine\n" + a.substr(0, a.size() - 1) + "\n");
    ADD_FAILURE();
  } catch (const EKeyError &e) {
    // rfind with position 0 matches only at the start of the text, so this is a starts-with test.
    EXPECT_EQ(e.Message().rfind("line 3: ", 0), 0u) << e.Message();
  }
  EXPECT_THROW(ParseTrustedKeys(a + "\nnot a key\n"), EKeyError);
  // One byte over the limit. The text is nothing but "#" and would otherwise read as a single
  // comment, so only the size can refuse it.
  EXPECT_THROW(ParseTrustedKeys(std::string(kMaxTrustedKeysSize + 1, '#')), EKeyError);
}

TEST(ReleaseKeys, MalformedPrivateKeysAreRefused) {
  const std::string text = FixtureText("rfc6979.key");
  const std::string line = FirstLine(text);
  // The prefix has 24 characters, the 32-byte scalar makes 44 in Base64 and the point 88. With one
  // blank between fields they start at 0, 25, 70 and 159.
  const std::vector<std::string> fields = {line.substr(0, 24), line.substr(25, 44), line.substr(70, 88),
                                           line.substr(159)};
  ASSERT_EQ(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3], line);
  const char *cases[][2] = {
      {"", "does not begin with"},
      {"haulo-ecdsa-p256 x y", "a public key"},
  };
  for (const auto &c : cases) {
    try {
      ParsePrivateKeyText(c[0]);
      ADD_FAILURE() << c[0];
    } catch (const EKeyError &e) {
      EXPECT_NE(e.Message().find(c[1]), std::string::npos) << e.Message();
    }
  }
  // A private key file holds exactly one key, so even the same line twice is refused.
  EXPECT_THROW(ParsePrivateKeyText(line + "\n" + line + "\n"), EKeyError);
  // Puts the 65-byte point where the 32-byte scalar belongs.
  EXPECT_THROW(ParsePrivateKeyText(fields[0] + " " + fields[2] + " " + fields[2] + " " + fields[3]), EKeyError);
  EXPECT_THROW(ParsePrivateKeyText(fields[0] + " " + fields[1] + " " + fields[2]), EKeyError);
  // The id has the right form but does not belong to the point.
  EXPECT_THROW(ParsePrivateKeyText(fields[0] + " " + fields[1] + " " + fields[2] + " 0000000000000000"), EKeyError);
  // One line break at the end, CR LF included, is optional; the next check leaves it out.
  EXPECT_NO_THROW(ParsePrivateKeyText(line + "\r\n"));
  EXPECT_NO_THROW(ParsePrivateKeyText(line));
}

TEST(ReleaseKeys, AScalarThatIsNotThePointsOwnSignsNothing) {
  const PrivateKey good = ParsePrivateKeyText(FixtureText("rfc6979.key"));
  const PrivateKey other = GenerateKey();
  // The constructor accepts the mismatched pair, so the check has to come at signing. Without it
  // the statement would name the fixture's key id over a signature that this key cannot verify.
  const PrivateKey mixed(other.Scalar(), good.Public());
  Signer signer;
  EXPECT_THROW(SignStatement(signer.For("app.xml", "x"), mixed), EKeyError);
}

TEST(ReleaseStatement, ThePythonSignedStatementVerifies) {
  Signer signer;
  const std::string document = FixtureText("app.xml");
  const SignedStatement s = VerifyStatement(FixtureText("app.xml.sig"), "app.xml", document, signer.Trusted, kNow);
  EXPECT_EQ(s.Body.Document, "app.xml");
  EXPECT_EQ(s.Body.Serial, 7u);
  EXPECT_EQ(FormatUtc(s.Body.Signed), "2024-05-01T08:00:00Z");
  ASSERT_TRUE(s.Body.Expires.has_value());
  EXPECT_EQ(FormatUtc(*s.Body.Expires), "2999-12-31T23:59:59Z");
  EXPECT_EQ(s.Body.KeyId, "b18b86ce1389e46d");
  EXPECT_EQ(s.Body.Sha256, signing::Sha256Base64(document));
  // What the signature covers is the file up to its signature line, and
  // our writer gives those bytes back from the values.
  const std::string file = FixtureText("app.xml.sig");
  // The signed text ends with the line break before "signature ", so that break is part of what is
  // signed.
  EXPECT_EQ(s.Text, file.substr(0, file.find("signature ")));
  // This holds only while the writer keeps the order and spelling of the fields; a change there
  // would no longer match statements already signed.
  EXPECT_EQ(StatementText(s.Body), s.Text);
  // The document's name counts without regard to letter case.
  EXPECT_NO_THROW(VerifyStatement(file, "APP.XML", document, signer.Trusted, kNow));
}

TEST(ReleaseStatement, WhatWeSignPythonsKeyVerifiesAndReadsBack) {
  Signer signer;
  Statement st = signer.For("app.xml", "<doc/>", 42);
  // The day is inclusive: 2025-06-30 becomes 23:59:59 UTC of that day.
  st.Expires = EndOfDay("2025-06-30");
  const std::string file = SignStatement(st, signer.Key);
  const SignedStatement back = VerifyStatement(file, "app.xml", "<doc/>", signer.Trusted, kNow);
  EXPECT_EQ(back.Body.Serial, 42u);
  EXPECT_EQ(FormatUtc(*back.Body.Expires), "2025-06-30T23:59:59Z");
  EXPECT_EQ(back.Body.KeyId, "b18b86ce1389e46d");
  // The whole file is the signed text plus one line, with the 64-byte signature in Base64.
  EXPECT_EQ(file, back.Text + "signature " + EncodeBase64(back.Signature) + "\n");
  EXPECT_EQ(file.rfind("haulo-release-statement 1\ndocument app.xml\nsha256 ", 0), 0u);
}

// Verifies a statement that must be refused and returns the error for the caller to inspect. If it
// is accepted, the failure is recorded and a Malformed error returned, a kind that no caller here
// expects, so the caller's own check fails too. Exceptions of other types pass through.
EStatementError Refusal(const std::string &statement, const std::string &name, const std::string &document,
                        const std::vector<PublicKey> &trusted, Seconds now = kNow) {
  try {
    VerifyStatement(statement, name, document, trusted, now);
  } catch (const EStatementError &e) {
    return e;
  }
  ADD_FAILURE() << "accepted:\n" << statement;
  return EStatementError(Failure::Malformed, "accepted");
}

TEST(ReleaseStatement, EachCheckRefusesWhatItIsFor) {
  Signer signer;
  const std::string document = FixtureText("app.xml");
  const std::string file = FixtureText("app.xml.sig");

  // One byte of the document changed after signing.
  std::string changed = document;
  // Flips one bit in the middle, so the length stays the same and only the hash can tell.
  changed[changed.size() / 2] ^= 0x20;
  EXPECT_EQ(Refusal(file, "app.xml", changed, signer.Trusted).Kind(), Failure::ChangedDocument);
  // Another document's name.
  const EStatementError other = Refusal(file, "other.xml", document, signer.Trusted);
  EXPECT_EQ(other.Kind(), Failure::OtherDocument);
  // The detail carries the name the statement was signed for, not the name asked for.
  EXPECT_EQ(other.Detail(), "app.xml");
  // Signed by a key that is not trusted.
  const std::vector<PublicKey> otherKey{ParsePublicKeyLine(FirstLine(FixtureText("other.pub")))};
  const EStatementError unknown = Refusal(file, "app.xml", document, otherKey);
  EXPECT_EQ(unknown.Kind(), Failure::UnknownKey);
  // The detail is the key id written in the statement, which tells a user which key is wanted.
  EXPECT_EQ(unknown.Detail(), "b18b86ce1389e46d");
  // An empty list has a kind of its own, apart from a list that lacks the right key.
  EXPECT_EQ(Refusal(file, "app.xml", document, {}).Kind(), Failure::NoTrustedKey);
  // Two keys trusted: either may sign.
  std::vector<PublicKey> both = otherKey;
  // The matching key goes second, so the lookup has to pass over a key that does not match.
  both.push_back(signer.Trusted[0]);
  EXPECT_NO_THROW(VerifyStatement(file, "app.xml", document, both, kNow));
  // Expired by the clock; the last second still counts.
  const std::string expired = FixtureText("expired.xml.sig");
  const EStatementError late = Refusal(expired, "expired.xml", document, signer.Trusted);
  EXPECT_EQ(late.Kind(), Failure::Expired);
  EXPECT_EQ(late.Detail(), "2001-06-30T23:59:59Z");
  EXPECT_NO_THROW(VerifyStatement(expired, "expired.xml", document, signer.Trusted, At("2001-06-30T23:59:59Z")));
  // One second after the last valid time the same file is refused: a statement expires when the
  // clock is greater than Expires, not when it is equal.
  EXPECT_EQ(Refusal(expired, "expired.xml", document, signer.Trusted, At("2001-07-01T00:00:00Z")).Kind(),
            Failure::Expired);
}

TEST(ReleaseStatement, AChangedStatementNoLongerVerifies) {
  Signer signer;
  const std::string document = FixtureText("app.xml");
  const std::string file = FixtureText("app.xml.sig");
  // A higher serial, another expiry, another name, another hash: each an
  // edit of a signed statement that keeps its form.
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"serial 7\n", "serial 8\n"},
      {"expires 2999-12-31T23:59:59Z\n", "expires 2999-12-31T23:59:58Z\n"},
      {"expires 2999-12-31T23:59:59Z\n", ""},
      {"signed 2024-05-01T08:00:00Z", "signed 2024-05-01T08:00:01Z"},
  };
  // The name, the document and the key still match and the edited text still parses, so the
  // signature is the one check left to fail. Dropping the expiry line matters most: it is
  // optional, and its loss would otherwise make a limited statement valid without end.
  for (const auto &[from, to] : edits) {
    std::string edited = file;
    // If the fixture no longer held the text, find would give npos and replace would throw, so a
    // stale edit fails the test instead of passing unchanged.
    edited.replace(edited.find(from), from.size(), to);
    EXPECT_EQ(Refusal(edited, "app.xml", document, signer.Trusted).Kind(), Failure::BadSignature) << to;
  }
}

// Statements that are no statements: each refused as malformed, on the line
// named. The table starts from a good statement and changes one thing.
TEST(ReleaseStatement, MalformedStatementsAreRefusedWithTheirLine) {
  Signer signer;
  const std::string good = FixtureText("app.xml.sig");
  // Returns line n with its break, counting from 1. The loop steps over n - 1 breaks, so line(1)
  // starts at 0.
  const auto line = [&](size_t n) {
    size_t start = 0;
    for (size_t i = 1; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start + 1);
  };
  // Searching for the line's text finds line n itself, because every line of the fixture begins
  // with a different word.
  const auto without = [&](size_t n) {
    std::string s = good;
    const std::string l = line(n);
    s.erase(s.find(l), l.size());
    return s;
  };
  const auto replaced = [&](size_t n, const std::string &with) {
    std::string s = good;
    const std::string l = line(n);
    s.replace(s.find(l), l.size(), with);
    return s;
  };
  const auto duplicated = [&](size_t n) {
    std::string s = good;
    const std::string l = line(n);
    s.insert(s.find(l), l);
    return s;
  };
  const std::string signatureLine = line(8);
  // "signature " has 10 characters, and 64 bytes make 88 in Base64.
  const std::string sigValue = signatureLine.substr(10, 88);
  struct Case {
    const char *what;
    std::string text;
    size_t line;
    const char *reason;
  } cases[] = {
      {"empty", "", 1, "empty"},
      {"no header", without(1), 1, "expected \"haulo-release-statement 1\""},
      {"another version", replaced(1, "haulo-release-statement 2\n"), 1, "expected"},
      {"no document line", without(2), 2, "expected \"document"},
      {"no hash line", without(3), 3, "expected \"sha256"},
      {"no serial line", without(4), 4, "expected \"serial"},
      {"no signing time", without(5), 5, "expected \"signed"},
      {"no key line", without(7), 7, "expected \"key"},
      {"no signature line", without(8), 8, "\"signature ...\" is missing"},
      {"the document twice", duplicated(2), 3, "expected \"sha256"},
      {"the serial twice", duplicated(4), 5, "expected \"signed"},
      {"the expiry twice", duplicated(6), 7, "expected \"key"},
      {"the signature twice", duplicated(8), 9, "nothing may follow the signature"},
      {"lines swapped", replaced(4, line(5) + line(4)).erase(good.find(line(5)) + line(5).size(), line(5).size()), 4,
       "expected \"serial"},
      {"text after the signature", good + "# comment\n", 9, "nothing may follow"},
      {"no line break at the end", good.substr(0, good.size() - 1), 8, "does not end in a line break"},
      {"CR LF", replaced(2, "document app.xml\r\n"), 2, "CR LF"},
      {"a tab", replaced(2, "document\tapp.xml\n"), 2, "control character"},
      {"a NUL", replaced(2, std::string("document app\0.xml\n", 18)), 2, "control character"},
      {"no UTF-8", replaced(2, "document app\xFF.xml\n"), 1, "no UTF-8"},
      {"two blanks", replaced(2, "document  app.xml\n"), 2, "blanks around it"},
      {"a trailing blank", replaced(4, "serial 7 \n"), 4, "blanks around it"},
      {"an empty value", replaced(4, "serial \n"), 4, "blanks around it"},
      {"upper-case name", replaced(4, "Serial 7\n"), 4, "expected \"serial"},
      {"a document in a folder", replaced(2, "document sub/app.xml\n"), 2, "\"/\""},
      {"a document with a backslash", replaced(2, "document sub\\app.xml\n"), 2, "\"\\\""},
      {"the document ..", replaced(2, "document ..\n"), 2, "no file name"},
      {"a document name too long", replaced(2, "document " + std::string(256, 'a') + "\n"), 2, "longer than 255"},
      {"a hash in hex", replaced(3, "sha256 " + std::string(64, 'a') + "\n"), 3, "Base64"},
      {"a hash one short", replaced(3, "sha256 " + line(3).substr(7, 43) + "\n"), 3, "Base64"},
      {"a hash without padding", replaced(3, "sha256 " + line(3).substr(7, 43) + "A\n"), 3, "Base64"},
      {"a hash with stray bits", replaced(3, "sha256 " + line(3).substr(7, 42) + "B=\n"), 3, "Base64"},
      {"serial 0", replaced(4, "serial 0\n"), 4, "serials begin at 1"},
      {"a negative serial", replaced(4, "serial -7\n"), 4, "whole number"},
      {"a serial with a sign", replaced(4, "serial +7\n"), 4, "whole number"},
      {"leading zeros", replaced(4, "serial 007\n"), 4, "leading zeros"},
      {"a huge serial", replaced(4, "serial 1234567890123456789\n"), 4, "1 to 18 digits"},
      {"a serial beyond 64 bits", replaced(4, "serial 99999999999999999999999999999\n"), 4, "1 to 18 digits"},
      {"a serial in hex", replaced(4, "serial 0x7\n"), 4, "whole number"},
      {"a local time", replaced(5, "signed 2024-05-01T08:00:00\n"), 5, "YYYY-MM-DDTHH:MM:SSZ"},
      {"an offset", replaced(5, "signed 2024-05-01T08:00:00+09:00\n"), 5, "YYYY-MM-DDTHH:MM:SSZ"},
      {"30 February", replaced(5, "signed 2024-02-30T08:00:00Z\n"), 5, "YYYY-MM-DDTHH:MM:SSZ"},
      {"hour 24", replaced(5, "signed 2024-05-01T24:00:00Z\n"), 5, "YYYY-MM-DDTHH:MM:SSZ"},
      {"a leap second", replaced(5, "signed 2024-05-01T23:59:60Z\n"), 5, "YYYY-MM-DDTHH:MM:SSZ"},
      {"before 1970", replaced(5, "signed 1969-12-31T23:59:59Z\n"), 5, "YYYY-MM-DDTHH:MM:SSZ"},
      {"a date alone as expiry", replaced(6, "expires 2999-12-31\n"), 6, "YYYY-MM-DDTHH:MM:SSZ"},
      {"a key id in upper case", replaced(7, "key B18B86CE1389E46D\n"), 7, "16 hexadecimal digits"},
      {"a short key id", replaced(7, "key b18b86ce1389e46\n"), 7, "16 hexadecimal digits"},
      {"a long key id", replaced(7, "key b18b86ce1389e46d00\n"), 7, "16 hexadecimal digits"},
      {"a signature in DER", replaced(8, "signature MEUCIQDv1IsqrLao/RFA3ZzUXoHWnSyHe1aq+ZHDTQ6oTq83FgIgZ8sclC1lfEHUNsehtuKfZfPpANu5r/QGTcSrL4Q6zag=\n"), 8, "64 bytes"},
      {"bad Base64 in the signature", replaced(8, "signature " + sigValue.substr(0, 80) + "********\n"), 8, "64 bytes"},
      {"a signature with line breaks", replaced(8, "signature " + sigValue.substr(0, 44) + "\n" + sigValue.substr(44) + "\n"), 8, "64 bytes"},
      {"larger than 4096 bytes", good + std::string(4096, '#'), 1, "larger than 4096"},
  };
  for (const Case &c : cases) {
    try {
      // Name, document, key and clock are all good, so a refusal can come only from the text of
      // the statement.
      VerifyStatement(c.text, "app.xml", FixtureText("app.xml"), signer.Trusted, kNow);
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const EStatementError &e) {
      EXPECT_EQ(e.Kind(), Failure::Malformed) << c.what << ": " << e.Message();
      const std::string prefix = "line " + std::to_string(c.line) + ": ";
      EXPECT_EQ(e.Detail().rfind(prefix, 0), 0u) << c.what << ": " << e.Detail();
      EXPECT_NE(e.Detail().find(c.reason), std::string::npos) << c.what << ": " << e.Detail();
    }
  }
  // A statement without an expiry is well-formed (and here not signed).
  EXPECT_EQ(Refusal(without(6), "app.xml", FixtureText("app.xml"), signer.Trusted).Kind(), Failure::BadSignature);
}

TEST(ReleaseStatement, AllBytesInTheDocumentNameCountAsWritten) {
  Signer signer;
  // A name in Japanese and with blanks inside is a file name like any other.
  const std::string name = "配布 一覧.xml";
  const std::string file = SignStatement(signer.For(name, "doc"), signer.Key);
  EXPECT_NO_THROW(VerifyStatement(file, name, "doc", signer.Trusted, kNow));
  // Only the blank is missing. Names are not normalised, so the two are different documents.
  EXPECT_EQ(Refusal(file, "配布一覧.xml", "doc", signer.Trusted).Kind(), Failure::OtherDocument);
}

TEST(ReleaseStatement, TheWriterRefusesWhatTheReaderWould) {
  Signer signer;
  Statement bad = signer.For("a/b.xml", "x");
  EXPECT_THROW(SignStatement(bad, signer.Key), EStatementError);
  // Zero is below the first serial. With the two checks after it, this tests both ends of the
  // range from 1 to kMaxSerial.
  bad = signer.For("b.xml", "x", 0);
  EXPECT_THROW(SignStatement(bad, signer.Key), EStatementError);
  bad = signer.For("b.xml", "x", kMaxSerial + 1);
  EXPECT_THROW(SignStatement(bad, signer.Key), EStatementError);
  bad = signer.For("b.xml", "x", kMaxSerial);
  // ParseSignedStatement needs no trusted keys, document or clock, so this checks only that the
  // reader takes the largest serial the writer lets through.
  EXPECT_NO_THROW(ParseSignedStatement(SignStatement(bad, signer.Key)));
}

TEST(ReleaseTimes, FormsAndDays) {
  EXPECT_EQ(FormatUtc(At("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59Z");
  EXPECT_EQ(FormatUtc(Seconds{}), "1970-01-01T00:00:00Z");
  // 2023 is no leap year, while the same day of 2024 above is accepted.
  EXPECT_FALSE(ParseUtc("2023-02-29T00:00:00Z"));
  EXPECT_FALSE(ParseUtc("2024-13-01T00:00:00Z"));
  EXPECT_FALSE(ParseUtc("2024-00-01T00:00:00Z"));
  EXPECT_FALSE(ParseUtc("2024-01-01t00:00:00z"));
  EXPECT_FALSE(ParseUtc(" 2024-01-01T00:00:00Z"));
  EXPECT_EQ(FormatUtc(*EndOfDay("2025-06-30")), "2025-06-30T23:59:59Z");
  // Fields have a fixed width, so a month without its leading zero is refused and not guessed at.
  EXPECT_FALSE(EndOfDay("2025-6-30"));
  EXPECT_FALSE(EndOfDay("2025-06-31"));
  EXPECT_FALSE(EndOfDay("30.06.2025"));
}

} // namespace
