#pragma once
// Splitting a command-line text into arguments the way Windows programs read
// their own command line: arguments are separated by runs of blanks (any
// character up to U+0020), and double quotes group text that holds blanks;
// the quotes themselves are dropped. There is no escape character.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommandLine(std::string_view text);
