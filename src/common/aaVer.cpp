#include "common/aaVer.h"

#include "base/SysUtils.h"
#include "base/TextUtf.h"

namespace {

const std::u16string kDai = u"第";
const std::u16string kHan = u"版";
const std::u16string kNen = u"年";
const std::u16string kGatsuHan = u"月版";

// Characters from the 1-based position on, at most count; empty beyond the end.
std::u16string Mid(const std::u16string &text, size_t position, size_t count = std::u16string::npos) {
  if (position < 1 || position > text.size()) return std::u16string();
  return text.substr(position - 1, count);
}

// A decimal integer with optional leading blanks and sign, as the maker's
// runtime reads one; anything else is the conversion error.
int32_t ToInteger(const std::u16string &text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const size_t digits = i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > INT32_MAX) break;
  }
  if (i == digits || i != text.size() || value > INT32_MAX)
    throw EConvertError("'" + Utf16ToUtf8(text) + "' は整数ではありません");
  return static_cast<int32_t>(negative ? -value : value);
}

// Right-aligned in four places (wider numbers keep every digit).
std::string Padded4(int32_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  return text;
}

std::string TwoDigits(int32_t value) {
  std::string text = std::to_string(value);
  return text.size() == 1 ? "0" + text : text;
}

// The compact form of a short-form text: the century by the first digit of
// the year ("0" to "7": 20xx, else 19xx), the two-digit year, the month and
// the release mark.
std::u16string CompactOfShortForm(const std::u16string &text) {
  const std::u16string century = Mid(text, 2, 1) < u"8" ? u"20" : u"19";
  return century + Mid(text, 2, 2) + Mid(text, 5, 2) + (text.size() > 7 ? Mid(text, 8) : std::u16string());
}

} // namespace

TaaVersion::TaaVersion(const std::string &VersionYYYYMMA) { SetVersion(VersionYYYYMMA); }

TaaVersion TaaVersion::CreateFromVersionString(const std::string &VersionString) {
  TaaVersion version;
  version.SetVersionString(VersionString);
  return version;
}

std::string TaaVersion::ReleaseNo() const { return Utf16ToUtf8(FReleaseNo); }

void TaaVersion::SetVersion(const std::string &YYYYMMA) { SetCompact(Utf8ToUtf16(YYYYMMA)); }

void TaaVersion::SetCompact(std::u16string compact) {
  while (!compact.empty() && compact.back() <= u' ') compact.pop_back();
  FVersionYYYY = 0;
  FVersionMM = 0;
  FReleaseNo.clear();
  if (compact.size() < 6) return;
  const int32_t year = ToInteger(Mid(compact, 1, 4));
  const int32_t month = ToInteger(Mid(compact, 5, 2));
  FVersionYYYY = year;
  FVersionMM = month;
  if (compact.size() >= 7) FReleaseNo = Mid(compact, 7);
}

void TaaVersion::SetVersionString(const std::string &text) {
  const std::u16string s = Utf8ToUtf16(text);
  std::u16string compact;
  if (s.empty()) {
    compact.clear();
  } else if (Mid(s, 1, 1) == kDai && Mid(s, 4, 1) == u"." && Mid(s, 7, 1) == kHan) {
    compact = CompactOfShortForm(s);
  } else if (Mid(s, 5, 1) == kNen && Mid(s, 8, 2) == kGatsuHan) {
    compact = Mid(s, 1, 4) + Mid(s, 6, 2) + Mid(s, 10);
  }
  SetCompact(compact);
}

void TaaVersion::SetDosVersionString(const std::string &text) {
  const std::u16string s = Utf8ToUtf16(text);
  SetCompact(s.empty() ? std::u16string() : CompactOfShortForm(s));
}

std::string TaaVersion::VersionString() const {
  if (!IsGoodVersion()) return "    年  月版";
  if (FVersionYYYY < 2000) return DosVersionString();
  return Padded4(FVersionYYYY).substr(0, 4) + "年" + TwoDigits(FVersionMM) + "月版" + ReleaseNo();
}

std::string TaaVersion::DosVersionString() const {
  if (!IsGoodVersion()) return "第  .  版";
  return "第" + Padded4(FVersionYYYY).substr(2, 2) + "." + TwoDigits(FVersionMM) + "版" + ReleaseNo();
}

std::string TaaVersion::DispVersionString() const {
  return FDispVersionString.empty() ? VersionString() : FDispVersionString;
}

int TaaVersion::Compare(const TaaVersion &CompareVersion) const {
  if (FVersionYYYY != CompareVersion.FVersionYYYY) return FVersionYYYY < CompareVersion.FVersionYYYY ? -1 : 1;
  if (FVersionMM != CompareVersion.FVersionMM) return FVersionMM < CompareVersion.FVersionMM ? -1 : 1;
  const int order = FReleaseNo.compare(CompareVersion.FReleaseNo);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void TaaVersion::Assign(const TaaVersion &Source) {
  // The fields themselves: going through the text forms would turn a year
  // outside 1980-2079 into another one. A value without a version gives none.
  if (Source.IsGoodVersion()) {
    FVersionYYYY = Source.FVersionYYYY;
    FVersionMM = Source.FVersionMM;
    FReleaseNo = Source.FReleaseNo;
  } else {
    SetVersion(std::string());
  }
  FDispVersionString = Source.FDispVersionString;
}

void TaaVersion::Clear() {
  SetVersion(std::string());
  FDispVersionString.clear();
}
