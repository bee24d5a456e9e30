#include "platform/ArchiveFiles.h"

#include "base/TextUtf.h"

namespace platform {

bool IsAllowedEntrySegment(std::string_view segment) {
  if (segment.empty()) return false;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') return false;
  }
  // Windows drops trailing dots and blanks, so "..." or ".. " would climb.
  if (segment.back() == '.' || segment.back() == ' ') return false;
  // Device names open the device, not a file, whatever the extension.
  std::string stem = AsciiUpper(segment.substr(0, segment.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char *device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return false;
  if (stem.size() >= 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
    const std::string_view number = std::string_view(stem).substr(3);
    // 0 to 9, and the superscript digits ¹ ² ³, which Windows counts as well.
    if ((number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
        number == "\xC2\xB2" || number == "\xC2\xB3")
      return false;
  }
  return true;
}

} // namespace platform
