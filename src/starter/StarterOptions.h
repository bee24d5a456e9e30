#pragma once
// The starter's options beside its link argument: usage, version, the
// registration that makes links of a scheme start it (the command it
// registers, and what a start by such a link may do: LinkPolicy.h).
//
//   haulgate --help | --version
//   haulgate --register (--allow=SERVER... | --allow-any) [--allow-replace=KEY...] [--scheme=NAME]
//                                               the current user's handler of NAME: links
//   haulgate --unregister [--scheme=NAME]
//   haulgate --register-file=FILE (--allow=SERVER... | --allow-any) [--allow-replace=KEY...]
//            [--scheme=NAME] [--program=PATH]   the same as a file
#include <optional>
#include <string>
#include <vector>

// The scheme --register takes when no --scheme is given.
constexpr char kDefaultLinkScheme[] = "haulo";

// Runs the option that argument 1 names and returns the process exit code
// (0 done, 1 failed, 2 wrong usage); nothing when argument 1 is no option
// (or the command line is a link start). args[0] is the starter's program
// file; `version` the program's version.
std::optional<int> RunStarterOption(const std::vector<std::string> &args, const std::string &version);

// The usage text, for the program file named.
std::string StarterUsage(const std::string &programName);
