#include "platform/MessageBox.h"

#include "platform/Application.h"

namespace platform {

int TMessageBoxLayer::Show(const std::string &text, const std::string &caption, uint32_t style) {
  if (IsUnattended()) {
    std::string out;
    out.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(text[i]);
    }
    out.push_back('\n');
    WriteStdErr(out);
    return 0;
  }
  return ShowMessageBox(text, caption, style);
}

} // namespace platform
