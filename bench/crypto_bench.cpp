// Streams a file through our SHA-256 or AES-256-CBC classes, for comparing
// with openssl on the same data:
//   haulo_crypto_bench sha256 <file>                      prints the hex digest
//   haulo_crypto_bench aes-enc|aes-dec <in> <out> <key hex> <iv hex>
#include <cstdio>
#include <string>

#include "platform/FileStream.h"
#include "Utils/Util.SecurityU.h"
#include "support/Hex.h"

int main(int argc, char **argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sha256" && argc == 3) {
      TFileStream in(argv[2], TFileStream::Mode::Read);
      TSHA256 sha;
      sha.Initialize();
      std::printf("%s\n", ToHex(sha.Hash(in)).c_str());
      return 0;
    }
    if ((mode == "aes-enc" || mode == "aes-dec") && argc == 6) {
      TFileStream in(argv[2], TFileStream::Mode::Read);
      TFileStream out(argv[3], TFileStream::Mode::Replace);
      TAes256Crypt aes;
      aes.Initialize(FromHex(argv[4]));
      TBytes iv = FromHex(argv[5]);
      if (mode == "aes-enc") {
        aes.Encrypt(iv, in, out);
      } else {
        aes.Decrypt(iv, in, out);
      }
      return 0;
    }
    std::fprintf(stderr, "usage: %s sha256 <file> | aes-enc|aes-dec <in> <out> <key hex> <iv hex>\n", argv[0]);
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
