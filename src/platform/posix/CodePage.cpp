#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/SecureZero.h"
#include "base/TextUtf.h"

namespace platform {

namespace {

// The character set of the C and POSIX locales (and of a locale the system
// does not have, which falls back to C), by the names the C library gives it.
bool IsAsciiCharset(const std::string &name) {
  return name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII";
}

std::string DetectCharset() {
  // The environment's LC_CTYPE, read without touching the process's locale.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  std::string name;
  if (loc != static_cast<locale_t>(0)) {
    name = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
  }
  // ASCII is UTF-8's first half: read as UTF-8, no ASCII text changes, and
  // the UTF-8 text of a stamp is not lost to replacement characters.
  return IsAsciiCharset(name) ? std::string("UTF-8") : name;
}

// The environment's LC_CTYPE as a locale object of its own, for the case
// rules; the process's locale stays as it is. Under the C locale the rules of
// C.UTF-8, whose text the programs then read.
locale_t CaseLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (l != static_cast<locale_t>(0) && !IsAsciiCharset(nl_langinfo_l(CODESET, l))) return l;
    if (l != static_cast<locale_t>(0)) freelocale(l);
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  }();
  return loc;
}

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

const std::string &Charset() {
  static const std::string charset = DetectCharset();
  return charset;
}

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Makes room for `more` bytes beyond `used`. A larger buffer takes the bytes
// over and the old one is wiped: the text may be a secret.
void Grow(std::string &out, size_t used, size_t more) {
  if (out.size() - used >= more) return;
  std::string larger(std::max(out.size() * 2, used + more), '\0');
  std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used), larger.begin());
  SecureZero(out);
  out.swap(larger);
}

// Converts with iconv straight into the result (no buffer of its own, since
// the text may be a password); on an input sequence the target cannot take,
// writes `replacement` and skips one character (`step` gives its length).
// With `failed` given, such a sequence ends the conversion instead: `failed`
// is set and the result is empty.
template <typename Step>
std::string Convert(const char *to, const char *from, std::string_view input, std::string_view replacement, Step step,
                    bool *failed = nullptr) {
  std::string out;
  if (input.empty()) return out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  // Room for the usual case at once: four bytes per input byte at most.
  out.assign(4 * input.size() + 16, '\0');
  size_t used = 0;
  char *in = const_cast<char *>(input.data());
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char *outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    used = out.size() - outLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      Grow(out, used, 64);
      continue;
    }
    // EILSEQ or EINVAL (a sequence cut at the end): one replacement character.
    if (failed != nullptr) {
      *failed = true;
      iconv_close(cd);
      SecureZero(out);
      return std::string();
    }
    Grow(out, used, replacement.size());
    std::copy(replacement.begin(), replacement.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
    used += replacement.size();
    const size_t skip = std::min(inLeft, step(static_cast<unsigned char>(*in)));
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // The shift sequence back to the initial state, for stateful targets.
  for (;;) {
    Grow(out, used, 16);
    char *outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    const size_t r = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    used = out.size() - outLeft;
    if (r != static_cast<size_t>(-1) || errno != E2BIG) break;
  }
  iconv_close(cd);
  out.resize(used);
  return out;
}

} // namespace

std::string LocaleUpperCase(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  const locale_t loc = CaseLocale();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (loc != static_cast<locale_t>(0)) c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
    AppendUtf8(out, c);
  }
  return out;
}

std::string AnsiCodePageName() { return Charset(); }

std::string Utf8ToAnsi(std::string_view text) {
  return Convert(Charset().c_str(), "UTF-8", text, "?", Utf8SequenceLength);
}

std::string AnsiToUtf8(std::string_view bytes) {
  return Convert("UTF-8", Charset().c_str(), bytes, "\xEF\xBF\xBD", [](unsigned char) { return size_t{1}; });
}

bool AnsiToUtf8Exact(std::string_view bytes, std::string &text) {
  bool failed = false;
  text = Convert("UTF-8", Charset().c_str(), bytes, "", [](unsigned char) { return size_t{1}; }, &failed);
  return !failed;
}

} // namespace platform
