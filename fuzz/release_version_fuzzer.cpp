// libFuzzer target for release-version texts: any text gives a version or
// none, or the conversion error for a year or month that is not a number;
// a version of the years 1980 to 9999 prints as a text that reads back as
// the same version; ordering is a total order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/SysUtils.h"
#include "common/aaVer.h"

namespace {

bool Read(const std::string &text, TaaVersion &version) {
  try {
    version = TaaVersion::CreateFromVersionString(text);
    return true;
  } catch (const EConvertError &) {
    return false;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  // Two texts, separated by the first NUL.
  const size_t cut = input.find('\0');
  const std::string a = input.substr(0, cut), b = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  TaaVersion va, vb;
  if (!Read(a, va) || !Read(b, vb)) return 0;
  if (va.Compare(va) != 0) std::abort();
  const int ab = va.Compare(vb), ba = vb.Compare(va);
  if (ab != -ba || ab < -1 || ab > 1) std::abort();
  if (va.IsGoodVersion() && va.VersionYYYY() >= 1980 && va.VersionYYYY() <= 9999) {
    TaaVersion back;
    if (!Read(va.VersionString(), back) || back.Compare(va) != 0 || back.ReleaseNo() != va.ReleaseNo()) std::abort();
  }
  (void)va.DosVersionString();
  (void)va.DispVersionString();
  return 0;
}
