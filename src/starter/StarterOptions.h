#pragma once
// The starter's options beside its link argument: usage, version, and the
// registration that makes links of a scheme start it.
//
//   haulgate --help | --version
//   haulgate --register [--scheme=NAME]       the current user's handler of NAME: links
//   haulgate --unregister [--scheme=NAME]
//   haulgate --register-file=FILE [--scheme=NAME] [--program=PATH]   the same as a file
//
// A link argument never begins with "--" (it begins with its scheme), so an
// argument 1 that does is an option.
#include <optional>
#include <string>
#include <vector>

// The scheme --register takes when no --scheme is given.
constexpr char kDefaultLinkScheme[] = "haulo";
// The argument the registered handler's command carries behind the link.
constexpr char kLinkMarker[] = "--from-link";

// Runs the option that argument 1 names and returns the process exit code
// (0 done, 1 failed, 2 wrong usage); nothing when argument 1 is no option.
// args[0] is the starter's program file; `version` the program's version.
std::optional<int> RunStarterOption(const std::vector<std::string> &args, const std::string &version);

// The usage text, for the program file named.
std::string StarterUsage(const std::string &programName);

// True when the starter was started through a registered link: the marker
// stands behind the link argument.
bool StartedFromLink(const std::vector<std::string> &args);

// A link's downloader must be a program in the starter's own folder (or
// below it): raises Exception for a rooted or drive path and for one that
// climbs out with "..".
void CheckLinkLoader(const std::string &loader);
