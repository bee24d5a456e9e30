/*
 * Turns the starter's argument into the separate values that the rest of the starter asks for. The
 * constructor cuts off the prefix, decodes the rest in one go, splits it behind the first "?" and
 * looks up the keys in the resulting items. Decoding comes before splitting, so an escaped "&"
 * separates items just as a plain one does. The undecoded text is kept beside the values for a
 * relaunch.
 */
#include "starter/StartCmdParamsU.h"

#include "base/TextUtf.h"
#include "base/Path.h"
#include "platform/CommandLine.h"

namespace {

// Gives -1 for anything but a hex digit, which UrlDecode takes as a malformed escape.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::string Trim(const std::string &text) {
  size_t start = 0, end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return text.substr(start, end - start);
}

} // namespace

std::string UrlDecode(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c == u'%') {
      // Tested before the hex digits and consumed as a pair, so "%%41" gives the text "%41" and is
      // not decoded a second time.
      if (i + 1 < units.size() && units[i + 1] == u'%') {
        bytes += '%';
        ++i;
        continue;
      }
      // Past the end counts as no digit, so a cut-off "%4" raises the error too.
      const int high = i + 1 < units.size() ? HexValue(units[i + 1]) : -1;
      const int low = i + 2 < units.size() ? HexValue(units[i + 2]) : -1;
      if (high < 0 || low < 0) {
        const std::u16string_view escape = std::u16string_view(units).substr(i, 3);
        throw EUrlDecodeError("引数に不正なエスケープ \"" + Utf16ToUtf8(escape) + "\" があります (位置 " +
                              std::to_string(i + 1) + ")");
      }
      // "%41" gives 4 * 16 + 1 = 65, the letter "A".
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == u'+') {
      bytes += ' ';
    } else if (c < 128) {
      bytes += static_cast<char>(c);
    } else {
      // Written directly, a character stands for its UTF-8 bytes, the same
      // bytes its escapes would spell.
      const size_t length = c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() ? 2 : 1;
      bytes += Utf16ToUtf8(std::u16string_view(units).substr(i, length));
      // The loop's own step passes the last unit, so a surrogate pair moves i by one more here.
      i += length - 1;
    }
  }
  // Bytes that are no UTF-8 become U+FFFD.
  return Utf16ToUtf8(Utf8ToUtf16(bytes));
}

TStartCmdParams::TStartCmdParams() : TStartCmdParams(platform::CommandLineArguments()) {}

TStartCmdParams::TStartCmdParams(const std::vector<std::string> &args) {
  const std::string decoded = DecodeParamLine(args.size() > 1 ? args[1] : std::string());
  FMyFolder = path::DirectoryOf(args.empty() ? std::string() : args[0]);
  const std::vector<std::string> items = SplitParams(decoded);
  FUrl = GetParamValue(items, "url");
  FHauler = GetParamValue(items, "loader");
  FConfigFile = GetParamValue(items, "config");
  FReplace = GetParamValue(items, "replace");
  FAppArgs = GetParamValue(items, "appargs");
}

// Without a colon the whole argument is the parameter text. The prefix must be spelled exactly
// "selfupdate:", in lower case. Trimming follows decoding, so escaped blanks and control
// characters at the ends go as well.
std::string TStartCmdParams::DecodeParamLine(const std::string &param) {
  const size_t colon = param.find(':');
  FOriginalParamLine = colon == std::string::npos ? param : param.substr(colon + 1);
  FSelfUpdate = colon != std::string::npos && param.compare(0, colon + 1, "selfupdate:") == 0;
  return Trim(UrlDecode(FOriginalParamLine));
}

// Drops everything up to the first "?", so a text without one gives no items: "x?url=a&loader=b"
// gives "url=a" and "loader=b". A later "?" inside an item is kept.
std::vector<std::string> TStartCmdParams::SplitParams(std::string_view text) {
  enum class State { BeforeQuery, ItemStart, InItem };
  std::vector<std::string> items;
  std::string item;
  State state = State::BeforeQuery;
  for (const char c : text) {
    switch (state) {
    case State::BeforeQuery:
      if (c == '?') state = State::ItemStart;
      break;
    case State::ItemStart:
      item.assign(1, c);
      state = State::InItem;
      break;
    case State::InItem:
      if (c == '&') {
        if (!item.empty()) items.push_back(item);
        item.clear();
        state = State::ItemStart;
      } else {
        item += c;
      }
      break;
    }
  }
  if (state == State::InItem && !item.empty()) items.push_back(item);
  return items;
}

// The first item with the key wins, in upper or lower case. The cut is at the first "=", so
// "replace=A=B" gives "A=B". A missing key and an empty value both give an empty text.
std::string TStartCmdParams::GetParamValue(const std::vector<std::string> &items, std::string_view key) {
  for (const std::string &item : items) {
    const size_t eq = item.find('=');
    if (!SameTextAscii(std::string_view(item).substr(0, eq), key)) continue;
    return eq == std::string::npos ? std::string() : item.substr(eq + 1);
  }
  return {};
}
