/*
 * Checks and compares the version texts of releases, builds the INI stamp that carries a version,
 * and reads values back out of INI bytes. A version text must pass a strict reading by character
 * position and then give the same year and month through TaaVersion. Stamps and INI contents are
 * in the system's ANSI code page while versions and names arrive as UTF-8, so text is converted at
 * that border, and StampBytes and DecodesInCodePage detect loss by converting there and back.
 */
#include "publish/ReleaseVersion.h"

#include "base/Path.h"
#include "base/Stream.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "common/aaVer.h"
#include "common/ssIniFil.h"
#include "common/ssStream.h"
#include "platform/CodePage.h"

namespace publish {

namespace {

struct Parts {
  int Year = 0;
  int Month = 0;
  std::u16string Mark;
};

bool Digits(std::u16string_view text, size_t from, size_t count, int &value) {
  // Keeps the reading inside the text; on a non-digit `value` is left partly built, so callers use
  // it only after true.
  if (from + count > text.size()) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + (text[i] - u'0');
  }
  return true;
}

// Cuts blanks along with control characters, so a line end left after the mark does not become
// part of it.
std::u16string TrimTrailingControls(std::u16string text) {
  while (!text.empty() && text.back() <= 0x20) text.pop_back();
  return text;
}

// The two forms, by character positions (UTF-16 code units, counted from 0),
// held to digits where the downloader's reading only needs an integer:
//   long:  YYYY 年 MM 月版 mark
//   short: 第 YY . MM 版 mark   (YY below 80: 20YY, else 19YY)
std::optional<Parts> StrictForm(const std::string &text, std::string &why) {
  // Converted to UTF-16 so that 年, 月, 版 and 第 each take one position; in UTF-8 they take three
  // bytes and the fixed indexes would not fit.
  const std::u16string t = TrimTrailingControls(Utf8ToUtf16(text));
  Parts p;
  if (t.size() >= 7 && t[0] == u'第' && t[3] == u'.' && t[6] == u'版') {
    int yy = 0;
    if (!Digits(t, 1, 2, yy) || !Digits(t, 4, 2, p.Month)) {
      why = "the year and month of the short form (第YY.MM版) are not digits";
      return std::nullopt;
    }
    // The tens digit alone decides the century: 第19.04版 gives 2019, 第98.04版 gives 1998, and 80 is
    // the first year read as 1980.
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
  // Only the long form can get here with 0, as the short form starts from 1900 or 2000.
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

// The value as the downloader reads it; a text whose year or month is not
// an integer holds no version here.
TaaVersion Read(const std::string &text) {
  try {
    return TaaVersion::CreateFromVersionString(text);
  } catch (const EConvertError &) {
    return TaaVersion();
  }
}

} // namespace

bool IsReleaseVersion(const std::string &text, std::string &why) {
  const std::optional<Parts> form = StrictForm(text, why);
  if (!form) return false;
  const TaaVersion version = Read(text);
  // The strict reading and TaaVersion must agree on year and month, or the text would be published
  // as one version and compared as another.
  if (!version.IsGoodVersion() || version.VersionYYYY() != form->Year || version.VersionMM() != form->Month) {
    why = "the downloader does not read it as the version it looks like";
    return false;
  }
  return true;
}

// Does not check its arguments: a text whose year or month is no integer is compared as a default
// TaaVersion, so validate with IsReleaseVersion first.
int CompareReleaseVersions(const std::string &a, const std::string &b) { return Read(a).Compare(Read(b)); }

std::string StampBytes(const std::string &version) {
  const std::string text = "[INFO]\r\nVersion=" + version + "\r\n";
  const std::string bytes = platform::Utf8ToAnsi(text);
  // A character the code page lacks does not survive the way there and back, so the texts differ
  // and the stamp is refused rather than written with a changed version.
  if (platform::AnsiToUtf8(bytes) != text)
    throw Exception("the version text " + version + " cannot be written in this system's code page (" +
                    platform::AnsiCodePageName() +
                    "): run haulpub where the code page is the one the workstations use (932 for Japanese "
                    "Windows, UTF-8 for Linux)");
  return bytes;
}

std::string StampNameOf(const std::string &archiveFileName) {
  // Windows path rules are named explicitly, so the result does not depend on the system the tool
  // runs on: "data.zip" gives "data.VER".
  return path::ChangeExtension(path::FileName(archiveFileName, path::Style::Windows), ".VER", path::Style::Windows);
}

bool DecodesInCodePage(std::string_view ansiBytes) {
  return platform::Utf8ToAnsi(platform::AnsiToUtf8(ansiBytes)) == ansiBytes;
}

std::optional<std::string> IniRawValue(std::string_view bytes, std::string_view section, std::string_view key) {
  // The general library's own reading of an INI text, without its file and lock.
  TMemoryStream memory(bytes.data(), bytes.size());
  TssTextStream stream(memory);
  TssList<TssIniSection> sections;
  ParseIniSections(stream, sections);
  // The parsed sections hold the file's own ANSI bytes, so the names sought are converted to match
  // them.
  const std::string sectionAnsi = platform::Utf8ToAnsi(section), keyAnsi = platform::Utf8ToAnsi(key);
  for (size_t i = 0; i < sections.Count(); ++i) {
    if (!SameIniName(sections[i]->Section(), sectionAnsi)) continue;
    const TssIniRec *rec = sections[i]->FindIniRec(keyAnsi);
    // The first section of that name decides; a later one with the same name is not searched for
    // the key.
    if (rec == nullptr) return std::nullopt;
    // Quotes are removed only as a matching pair: 'a' gives a, while a lone quote stays. A quoted
    // empty value returns an empty string, which differs from nullopt for a missing key.
    std::string_view value = rec->Value();
    // One pair of enclosing quotes goes, as the library's ReadString drops it.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> IniValue(std::string_view bytes, std::string_view section, std::string_view key) {
  const std::optional<std::string> raw = IniRawValue(bytes, section, key);
  if (!raw) return std::nullopt;
  return platform::AnsiToUtf8(*raw);
}

} // namespace publish
