#pragma once
// The document of a run when keys are trusted (transfer/TrustedKeys.h): the
// document and its statement (<document>.sig, from the same address with
// ".sig" after it) are fetched to work names beside the document copy,
// the statement is verified against the trusted keys and the document's
// bytes, its serial against the last one this user accepted for the same
// document address, and only then is the document put where the rest of
// the run and the starter read it. Anything else is error 6010, before any
// value of the document is used; the copy a run or the starter reads is
// always one that passed (or one from before keys were trusted), whatever
// moment a run is killed at.
//
// The accepted serials live in the user's own data, one small file per
// document address: Windows under the local application data
// ZOV\Hauler\Releases, Linux under $XDG_DATA_HOME/ZOV/Hauler/Releases
// (else ~/.local/share/...), written private to the user and in one step,
// and only after a statement passed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/ReleaseSigning.h"

class TDownloaderConfig;
class TFileDownLoader;
class TDownloadOption;

// Fetches, verifies and places the document; `url` is the document's
// address, `localPath` the copy's path, `option` the document's download
// options. Raises EAppException 6010 with the reason.
void FetchSignedDocument(TFileDownLoader &downloader, const std::string &url, const std::string &localPath,
                         const std::string &documentName, const std::vector<signing::PublicKey> &keys,
                         const TDownloadOption &option);

// A signed document pins every file it installs by its hash: an entry of
// the file or self-update list without a Hash, which the network could
// replace by anything, raises EAppException 6010 before any file is fetched.
void RequirePinnedFiles(const TDownloaderConfig &config, const std::string &url);

// What follows the copy's path in the names of the work files.
extern const char *const kUnverifiedSuffix;

// The document's address as accepted serials are kept for it: without the
// scheme, user information, query and fragment; host and path in lower
// case; the default port, empty, "." and ".." segments resolved away and
// escapes of unreserved characters decoded. Two addresses that reach the
// same document on a server share the record; a rollback cannot hide
// behind another spelling.
std::string AcceptedReleaseKey(std::string_view documentUrl);

struct AcceptedRelease {
  uint64_t Serial = 0;
  std::string Sha256;
};

// The record's path for the document address.
std::string AcceptedReleasePath(std::string_view documentUrl);
// The record; nullopt when there is none. Raises EAppException 6010 when
// one stands there but cannot be read or is not this address's.
std::optional<AcceptedRelease> ReadAcceptedRelease(std::string_view documentUrl);
// Raises EAppException 6010 when it cannot be written.
void WriteAcceptedRelease(std::string_view documentUrl, const AcceptedRelease &release);
