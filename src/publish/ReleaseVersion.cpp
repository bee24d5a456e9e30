#include "publish/ReleaseVersion.h"

#include "base/Path.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "platform/CodePage.h"

namespace publish {

namespace {

struct Parts {
  int Year = 0;
  int Month = 0;
  std::u16string Mark;
};

bool Digits(std::u16string_view text, size_t from, size_t count, int &value) {
  if (from + count > text.size()) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + (text[i] - u'0');
  }
  return true;
}

std::u16string TrimTrailingControls(std::u16string text) {
  while (!text.empty() && text.back() <= 0x20) text.pop_back();
  return text;
}

// The two forms, by character positions (UTF-16 code units, counted from 0).
//   long:  YYYY 年 MM 月版 mark
//   short: 第 YY . MM 版 mark   (YY below 80: 20YY, else 19YY)
std::optional<Parts> Parse(const std::string &text, std::string &why) {
  const std::u16string t = TrimTrailingControls(Utf8ToUtf16(text));
  Parts p;
  if (t.size() >= 7 && t[0] == u'第' && t[3] == u'.' && t[6] == u'版') {
    int yy = 0;
    if (!Digits(t, 1, 2, yy) || !Digits(t, 4, 2, p.Month)) {
      why = "the year and month of the short form (第YY.MM版) are not digits";
      return std::nullopt;
    }
    p.Year = (t[1] < u'8' ? 2000 : 1900) + yy;
    p.Mark = t.substr(7);
  } else if (t.size() >= 9 && t[4] == u'年' && t[7] == u'月' && t[8] == u'版') {
    if (!Digits(t, 0, 4, p.Year) || !Digits(t, 5, 2, p.Month)) {
      why = "the year and month of the long form (YYYY年MM月版) are not digits";
      return std::nullopt;
    }
    p.Mark = t.substr(9);
  } else {
    why = "neither the long form YYYY年MM月版 (2019年04月版B) nor the short form 第YY.MM版 (第98.04版A)";
    return std::nullopt;
  }
  if (p.Year == 0) {
    why = "the year is 0";
    return std::nullopt;
  }
  if (p.Month < 1 || p.Month > 12) {
    why = "the month is not from 01 to 12";
    return std::nullopt;
  }
  return p;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

} // namespace

bool IsReleaseVersion(const std::string &text, std::string &why) { return Parse(text, why).has_value(); }

int CompareReleaseVersions(const std::string &a, const std::string &b) {
  std::string why;
  const std::optional<Parts> pa = Parse(a, why), pb = Parse(b, why);
  const Parts none;
  const Parts &x = pa ? *pa : none, &y = pb ? *pb : none;
  if (x.Year != y.Year) return x.Year < y.Year ? -1 : 1;
  if (x.Month != y.Month) return x.Month < y.Month ? -1 : 1;
  const int c = x.Mark.compare(y.Mark);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string StampBytes(const std::string &version) {
  const std::string text = "[INFO]\r\nVersion=" + version + "\r\n";
  const std::string bytes = platform::Utf8ToAnsi(text);
  if (platform::AnsiToUtf8(bytes) != text)
    throw Exception("the version text " + version + " cannot be written in this system's code page (" +
                    platform::AnsiCodePageName() +
                    "): run haulpub where the code page is the one the workstations use (932 for Japanese "
                    "Windows, UTF-8 for Linux)");
  return bytes;
}

std::string StampNameOf(const std::string &archiveFileName) {
  return path::ChangeExtension(path::FileName(archiveFileName, path::Style::Windows), ".VER", path::Style::Windows);
}

std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key) {
  bool inSection = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      inSection = close != std::string_view::npos && SameTextAscii(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (SameTextAscii(Trim(line.substr(0, eq)), key)) return std::string(Trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

} // namespace publish
