#pragma once
// Writes a release folder from a description and an application folder: the
// files, the ZIP archives with their version stamps, the self-update
// archives, the splash picture, the configuration document with every Hash
// and AppSize, and the folder's record. The release is built in a new
// folder beside the target, checked as `haulpub verify` checks a folder, and
// only then put in the target's place in one step; a run that fails leaves
// the previous release as it was and nothing beside it.
//
// File times: a file whose bytes equal those of the previous release keeps
// the previous file's time, so downloaders that have it get "not modified".
// A new or changed file gets its source's time (an archive the newest time
// of its files), but at least one second more than the previous release's
// copy, so that servers comparing times find it newer.
#include <functional>
#include <string>
#include <vector>

namespace publish {

struct PublishOptions {
  std::string DescriptionFile;
  std::string AppFolder;
  std::string OutFolder;
  std::string ToolVersion; // written into the document's comment and the record
  // Runs once the new release is written and before it is checked: given the
  // new folder, the release folder and the document's name; returns lines to
  // report (haulpub publish --sign writes the statement here).
  std::function<std::vector<std::string>(const std::string &fresh, const std::string &out, const std::string &document)>
      BeforeCheck{};
};

struct PublishReport {
  std::vector<std::string> Lines; // what was written, one line per file
  std::vector<std::string> Notes; // files of the application folder left out, and the like
};

// Raises EPublishError (bad input, one line per problem) or Exception.
PublishReport PublishRelease(const PublishOptions &options);

} // namespace publish
