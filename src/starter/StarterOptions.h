#pragma once
// The starter's options beside its link argument: usage, version, and the
// registration that makes links of a scheme start it.
//
//   haulgate --help | --version
//   haulgate --register --allow=SERVER... | --allow-any [--scheme=NAME]
//                                               the current user's handler of NAME: links
//   haulgate --unregister [--scheme=NAME]
//   haulgate --register-file=FILE (--allow=SERVER... | --allow-any) [--scheme=NAME] [--program=PATH]
//                                               the same as a file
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
// Behind the marker: a server a link may update from, one argument each.
constexpr char kAllowOption[] = "--allow=";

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
// A link's document name stays in the user's temporary folder by the same
// rule.
void CheckLinkConfig(const std::string &config);

// A server a registration allows: "http://" or "https://", a host (and port)
// and optionally a path, in letters, digits and ". - _ ~ / :" only.
bool IsValidAllowedServer(const std::string &server);
// The servers allowed behind the marker of a link start; empty when the
// registration allows any.
std::vector<std::string> LinkAllowedServers(const std::vector<std::string> &args);
// A link's base address must lie below one of the allowed servers (scheme
// and host compared without regard to letter case; the allowed text ends
// where the address's path goes on). Raises Exception otherwise; nothing to
// check when `allowed` is empty.
void CheckLinkServer(const std::string &url, const std::vector<std::string> &allowed);
