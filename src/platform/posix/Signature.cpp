/*
 * Makes P-256 key pairs and signs and verifies messages with ECDSA over SHA-256, using OpenSSL.
 * Keys and signatures cross the interface as raw bytes, while OpenSSL works with its own key
 * objects and DER signatures, so Sign and Verify convert in opposite directions. KeyFromBytes
 * builds the key object for both. Failing library calls end in Fail, which throws; a signature
 * that does not match is an ordinary verdict.
 */
#include "platform/Signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <memory>
#include <string>


namespace platform::signature {

namespace {

// One deleter for the OpenSSL types used here, so that an exception from Fail releases whatever
// was already made. BN_clear_free wipes the number first, as it may be a private scalar.
struct Free {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
  void operator()(BIGNUM *p) const { BN_clear_free(p); }
  void operator()(ECDSA_SIG *p) const { ECDSA_SIG_free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;

constexpr const char *kCurve = "prime256v1";

[[noreturn]] void Fail(const char *call) {
  // Takes the oldest queued error, then empties the queue so that a later failure does not report
  // this one's leftovers.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[256] = "no reason given";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  throw ESignatureError(std::string(call) + ": " + text);
}

// The key from its bytes; the private scalar only when signing.
Owned<EVP_PKEY> KeyFromBytes(const TBytes &publicKey, const TBytes *privateKey) {
  Owned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
  if (!build) Fail("OSSL_PARAM_BLD_new");
  // The builder keeps only a pointer to the number, so it must live until OSSL_PARAM_BLD_to_param
  // has run.
  Owned<BIGNUM> scalar;
  if (OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey.data(), publicKey.size()) != 1)
    Fail("OSSL_PARAM_BLD_push");
  if (privateKey != nullptr) {
    scalar.reset(BN_secure_new());
    if (!scalar || BN_bin2bn(privateKey->data(), static_cast<int>(privateKey->size()), scalar.get()) == nullptr ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1)
      Fail("OSSL_PARAM_BLD_push_BN");
  }
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
  if (!params) Fail("OSSL_PARAM_BLD_to_param");
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) Fail("EVP_PKEY_fromdata_init");
  EVP_PKEY *key = nullptr;
  // The selection must fit the parameters: a key pair when the scalar was pushed, else the public
  // key alone.
  if (EVP_PKEY_fromdata(ctx.get(), &key, privateKey != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1)
    Fail("EVP_PKEY_fromdata");
  return Owned<EVP_PKEY>(key);
}

void ToFixed(const BIGNUM *n, uint8_t *out) {
  // Pads with zeros on the left, so a number that needs just 31 bytes still fills 32; one too
  // large for 32 fails.
  if (BN_bn2binpad(n, out, 32) != 32) Fail("BN_bn2binpad");
}

} // namespace

KeyPair GenerateKeyPair() {
  Owned<EVP_PKEY> key(EVP_EC_gen(kCurve));
  if (!key) Fail("EVP_EC_gen");
  KeyPair pair;
  pair.PublicKey.resize(kPublicKeySize);
  size_t length = 0;
  // The leading 0x04 marks an uncompressed point, with both coordinates following; another form is
  // refused.
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pair.PublicKey.data(),
                                      pair.PublicKey.size(), &length) != 1 ||
      length != kPublicKeySize || pair.PublicKey[0] != 0x04)
    Fail("EVP_PKEY_get_octet_string_param");
  BIGNUM *raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) Fail("EVP_PKEY_get_bn_param");
  // OpenSSL allocated this copy of the scalar for the caller, so it is owned here and wiped on
  // release.
  Owned<BIGNUM> scalar(raw);
  pair.PrivateKey.resize(kPrivateKeySize);
  ToFixed(scalar.get(), pair.PrivateKey.data());
  return pair;
}

TBytes Sign(const TBytes &privateKey, const TBytes &publicKey, std::string_view message) {
  if (privateKey.size() != kPrivateKeySize) throw EArgumentException("the private key is not 32 bytes long");
  if (!IsPublicKey(publicKey)) throw EArgumentException("the public key is no point of the curve P-256");
  const Owned<EVP_PKEY> key = KeyFromBytes(publicKey, &privateKey);
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    Fail("EVP_DigestSignInit");
  const auto *data = reinterpret_cast<const unsigned char *>(message.data());
  size_t length = 0;
  // Without a buffer the call gives the largest possible length. The second call sets `length` to
  // the real one, which can be shorter because DER integers vary in size.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, data, message.size()) != 1) Fail("EVP_DigestSign");
  TBytes der(length);
  if (EVP_DigestSign(ctx.get(), der.data(), &length, data, message.size()) != 1) Fail("EVP_DigestSign");
  // d2i_ECDSA_SIG moves the pointer it is given, hence a separate cursor.
  const unsigned char *cursor = der.data();
  Owned<ECDSA_SIG> parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
  if (!parsed) Fail("d2i_ECDSA_SIG");
  const BIGNUM *r = nullptr, *s = nullptr;
  // Both numbers still belong to `parsed` and must not be freed.
  ECDSA_SIG_get0(parsed.get(), &r, &s);
  TBytes signature(kSignatureSize);
  // The result is r in the first 32 bytes and s in the last 32.
  ToFixed(r, signature.data());
  ToFixed(s, signature.data() + 32);
  return signature;
}

Verdict Verify(const TBytes &publicKey, std::string_view message, const TBytes &signature) {
  if (!IsPublicKey(publicKey)) return Verdict::BadKey;
  // Checked before the fixed offsets below are read.
  if (!IsSignatureInRange(signature)) return Verdict::Invalid;
  const Owned<EVP_PKEY> key = KeyFromBytes(publicKey, nullptr);
  Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
  if (!sig) Fail("ECDSA_SIG_new");
  BIGNUM *r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM *s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // On success the signature object takes over both numbers; until then they are freed by hand,
  // and BN_free accepts null.
  if (r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    Fail("ECDSA_SIG_set0");
  }
  // Starting from null makes i2d_ECDSA_SIG allocate the buffer, which has to go back through
  // OPENSSL_free.
  unsigned char *der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) Fail("i2d_ECDSA_SIG");
  const std::unique_ptr<unsigned char, void (*)(unsigned char *)> derOwner(
      der, [](unsigned char *p) { OPENSSL_free(p); });
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    Fail("EVP_DigestVerifyInit");
  const int ok = EVP_DigestVerify(ctx.get(), der, static_cast<size_t>(derLength),
                                  reinterpret_cast<const unsigned char *>(message.data()), message.size());
  // A mismatch can leave entries in the error queue, which a later Fail would otherwise report as
  // its own.
  ERR_clear_error();
  return ok == 1 ? Verdict::Valid : Verdict::Invalid;
}

} // namespace platform::signature
