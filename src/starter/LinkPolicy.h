#pragma once
// What a start by a registered link may do. The registration's command
// carries the rules (the servers, the replaceable texts) in front of a
// marker, and the link behind it; the checks below hold the link's values to
// them before anything is started or asked of a server.
//
// A link argument never begins with "--" (it begins with its scheme), so an
// argument 1 that does is an option, unless the command line is a link
// start: the registered command runs
//   haulgate --allow=SERVER... [--allow-replace=KEY...] --from-link LINK
// (--allow-any in place of the servers), and everything behind the marker is
// the link, whatever it holds.
#include <string>
#include <vector>

// The last of the registered command's own arguments: the link follows it.
constexpr char kLinkMarker[] = "--from-link";
// In front of the marker: a server a link may update from, one argument each,
constexpr char kAllowOption[] = "--allow=";
// or any server,
constexpr char kAllowAnyOption[] = "--allow-any";
// and a text a link's substitution list may replace, one argument each.
constexpr char kAllowReplaceOption[] = "--allow-replace=";

// The command line a start received, read for what a link may do.
struct TStartArguments {
  TStartArguments() = default;
  std::string Program;  // the starter's own program file
  std::string Argument; // the link (or shortcut) argument
  // Started by a registered link: the marker stood behind the registration's
  // own arguments, and Argument is everything after it.
  bool FromLink = false;
  // The registration's arguments in front of the marker, as they arrived.
  std::vector<std::string> Options;
  std::vector<std::string> AllowedServers;
  bool AllowAny = false;
  std::vector<std::string> AllowedReplaceKeys;
  // Behind the marker stood more than the one link (Linux gives %u as one
  // argument): refused.
  bool ExtraArguments = false;
  // The marker (or its text) stood elsewhere: the command of an older
  // registration, which put it behind the link, where a link's double quote
  // could move it. Refused, with the advice to register again.
  bool OldLayout = false;
};

// The arguments as the program got them (Linux; tests): args[0] the program.
TStartArguments ReadStartArguments(const std::vector<std::string> &args);
// Windows: the whole command line as it stands (GetCommandLineW). The
// registration's arguments are plain words; behind the marker comes the
// link, of which the one pair of double quotes the registration put around
// "%1" is taken off, and nothing else is read.
TStartArguments ReadStartCommandLine(const std::string &program, const std::string &commandLine);

// A link's downloader must be a program in the starter's own folder (or
// below it): raises Exception for a rooted or drive path and for one that
// climbs out with "..".
void CheckLinkLoader(const std::string &loader);
// A link's document name stays in the user's temporary folder by the same
// rule, and is a plain name there and on the server: no double quote, "%",
// "?", "#", "*", "<", ">", "|" or control character.
void CheckLinkConfig(const std::string &config);

// A server a registration allows: "http://" or "https://", a host (and port)
// and optionally a path, in letters, digits and ". - _ ~ / :" only.
bool IsValidAllowedServer(const std::string &server);
// A text a registration lets links replace (--allow-replace=): not empty, no
// blank, control character, double quote, backslash, ";" or "=", and no "%%".
bool IsValidReplaceKey(const std::string &key);

// A link's base address: usable as a server's address (address::Problem),
// and, unless the registration allows any server, under one of the allowed
// servers once normalised. Gives the normalised address, which is the one
// asked; raises Exception otherwise.
std::string CheckLinkServer(const std::string &url, const std::vector<std::string> &allowed, bool allowAny);

// A link's substitution list: none at all, unless the registration names the
// texts links may replace; then every item is one of those texts, "=" and
// its replacement. Raises Exception otherwise.
void CheckLinkReplace(const std::string &replace, const std::vector<std::string> &allowedKeys);
