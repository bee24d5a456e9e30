#pragma once
// The check of a release folder as a server would serve it: the document
// passes the strict check (DocumentCheck.h) and reads with the downloader's
// own reader, every address names a file of the
// folder, every hash and AppSize match the files, every archive reads whole
// and carries its version stamp where the document checks versions, every
// self-update archive holds its program, and the splash picture is there.
#include <cstddef>
#include <string>
#include <vector>

namespace publish {

struct VerifyOptions {
  std::string Folder;
  // The document's file name; empty: the one the folder's record names, else "app.xml".
  std::string Document;
  // The substitution list ("from=to;...") the starter passes for the document's values.
  std::string Replace;
  // Environment variables the workstations define besides Windows' own.
  std::vector<std::string> Variables;
  // A public key file: the document's statement must be there and signed by
  // one of its keys. Empty: a statement there is checked but its signature.
  std::string KeyFile{};
};

struct VerifyResult {
  std::vector<std::string> Problems; // one line each: "<file>: <what is wrong>"
  std::vector<std::string> Warnings; // what cannot be judged here (environment references)
  std::vector<std::string> Notes;    // what was not checked, files nothing names
  size_t Files = 0;                  // entries of the file and self-update lists
  size_t Archives = 0;
};

VerifyResult VerifyRelease(const VerifyOptions &options);

// The document name of a release folder: from the folder's record when it
// has one, else "app.xml".
std::string ReleaseDocumentName(const std::string &folder);

} // namespace publish
