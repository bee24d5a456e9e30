#include "base/CommandLineSplit.h"

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (true) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || !blank(text[i]))) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        arg += text[i];
      }
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}
