#pragma once
// The publisher keys the downloader trusts: the file trusted.pub beside its
// program, which an administrator puts there and no release may write.
// With it, the document of a run must carry a statement signed by one of
// its keys (loader/SignedDocument.h); without it, documents are read as
// they always were.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/ReleaseSigning.h"

// Every refusal of a signature, of trusted.pub or of a write to it.
constexpr int32_t kSignatureErrorCode = 6010;

// EAppException 6010: "構成ファイルの署名を確認できないため、更新を中止しました。",
// the reason, an empty line and the address or path it concerns.
[[noreturn]] void RaiseSignatureError(const std::string &reason, const std::string &where);

// The program folder joined with "trusted.pub".
std::string TrustedKeysPath();

// The keys of trusted.pub; nullopt when nothing stands at its path. Raises
// EAppException 6010 when something does but cannot be read, or holds a
// line that is no key.
std::optional<std::vector<signing::PublicKey>> LoadTrustedKeys();

// Whether writing at the path would write trusted.pub: a path to a file of
// that name (Windows: letter case, trailing dots and blanks and a stream
// name aside) in the program's folder however it is reached, or, on
// Windows, another name of the file itself (a short 8.3 name).
bool IsTrustedKeysFile(const std::string &path);

// The bytes of a small file, at most `limit` of them; false with the
// reason when it cannot be read or is larger.
bool ReadBoundedFile(const std::string &path, size_t limit, std::string &bytes, std::string &error);

// Raises EAppException 6010 when IsTrustedKeysFile: a release never writes
// trusted.pub, whether keys are trusted or not.
void RefuseTrustedKeysTarget(const std::string &path);
