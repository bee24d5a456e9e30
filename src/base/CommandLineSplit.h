#pragma once
// Command-line text and arguments by the rules Windows programs read their
// command line with (the C runtime's, and CommandLineToArgvW's for every
// argument after the program's name): arguments are separated by runs of
// blanks and tabs; double quotes group text that holds blanks and are
// dropped; a double quote preceded by a backslash is a literal quote, and
// backslashes stand for themselves unless they precede a double quote, where
// each pair gives one backslash; inside quotes, two double quotes in a row
// give one literal quote.
//
// QuoteCommandArgument and JoinCommandLine write the text that reads back as
// exactly the arguments given, whatever they hold (blanks, quotes,
// backslashes, line breaks, nothing at all):
//   SplitCommandLine(JoinCommandLine(args)) == args
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommandLine(std::string_view text);

// Where the program's name ends in a whole command line (GetCommandLineW):
// the name is read to the first blank or tab outside double quotes, and a
// backslash is no escape in it.
size_t ProgramNameEnd(std::string_view commandLine);

// One argument as command-line text: as it stands when it holds no blank,
// control character or double quote and is not empty, else quoted, with the
// backslashes before a quote (and before the closing quote) doubled and each
// quote written \".
std::string QuoteCommandArgument(std::string_view arg);
// The arguments quoted, one blank between them.
std::string JoinCommandLine(const std::vector<std::string> &args);
