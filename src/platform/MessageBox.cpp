#include "platform/MessageBox.h"

#include "platform/Application.h"
#include "platform/Console.h"

namespace platform {

// A box that cannot be shown (no desktop: Windows answers 0, Wine -1) never
// ends a run silently: its text goes to standard error as unattended.
int TMessageBoxLayer::Show(const std::string &text, const std::string &caption, uint32_t style) {
  const int answer = IsUnattended() ? 0 : ShowMessageBox(text, caption, style);
  if (answer <= 0) {
    std::string out;
    out.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(text[i]);
    }
    out.push_back('\n');
    WriteConsoleText(ConsoleStream::Err, out);
    return 0;
  }
  return answer;
}

} // namespace platform
