/*
 * Splits command-line text into arguments and quotes arguments so that the splitter reads them
 * back unchanged. The two directions mirror each other: the splitter halves backslashes before a
 * double quote, and QuoteCommandArgument doubles them. A change to either side's escaping needs
 * the matching change in the other.
 */
#include "base/CommandLineSplit.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && IsSeparator(text[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsSeparator(text[i]))) {
      const char c = text[i];
      if (c == '\\') {
        size_t end = i;
        while (end < n && text[end] == '\\') ++end;
        const size_t count = end - i;
        // Three backslashes and a quote give one backslash and a literal quote. With two, the
        // quote is not consumed here, so the next pass treats it as a delimiter.
        if (end < n && text[end] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++end;
          }
        } else {
          arg.append(count, '\\');
        }
        i = end;
      } else if (c == '"') {
        if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    // Pushed even when empty, so "" in the text yields an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

size_t ProgramNameEnd(std::string_view commandLine) {
  bool quoted = false;
  size_t i = 0;
  for (; i < commandLine.size(); ++i) {
    if (commandLine[i] == '"')
      quoted = !quoted;
    else if (!quoted && IsSeparator(commandLine[i]))
      break;
  }
  return i;
}

std::string QuoteCommandArgument(std::string_view arg) {
  bool plain = !arg.empty();
  // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative where char is signed, which
  // would force quotes.
  for (const char c : arg)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"') plain = false;
  if (plain) return std::string(arg);
  std::string out = "\"";
  // Backslashes are held back until the next character shows whether they need doubling.
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Before the closing quote as well.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string JoinCommandLine(const std::vector<std::string> &args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += QuoteCommandArgument(args[i]);
  }
  return out;
}
