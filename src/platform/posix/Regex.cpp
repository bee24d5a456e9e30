// Regular expressions over PCRE2 (8-bit code units, UTF mode).
#include "platform/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/TextUtf.h"

namespace platform {

struct TRegex::Impl {
  pcre2_code *Code = nullptr;
  ~Impl() {
    if (Code != nullptr) pcre2_code_free(Code);
  }
};

TRegex::TRegex(std::string_view pattern) : FImpl(std::make_unique<Impl>()) {
  pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) throw ERegexError("The regular expression could not be compiled: out of memory");
  // Any line break ends what a dot may match, not only LF.
  pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Bytes that form no UTF-8 character (a bypass entry from an environment in
  // another encoding) stand for U+FFFD, as the UTF-16 engine of Windows reads
  // them, rather than making the pattern fail.
  const std::string text = Utf16ToUtf8(Utf8ToUtf16(pattern));
  FImpl->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                              PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (FImpl->Code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw ERegexError("The regular expression could not be compiled: " +
                      std::string(reinterpret_cast<const char *>(message)) + " at offset " + std::to_string(offset));
  }
}

TRegex::~TRegex() = default;

bool TRegex::Search(std::string_view text, std::vector<std::string> &groups, bool nonEmpty) const {
  groups.clear();
  pcre2_match_data *data = pcre2_match_data_create_from_pattern(FImpl->Code, nullptr);
  if (data == nullptr) return false;
  // The match data holds offsets into the caller's text, never a copy of it.
  const int rc = pcre2_match(FImpl->Code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                             nonEmpty ? PCRE2_NOTEMPTY : 0, data, nullptr);
  if (rc > 0) {
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
    const uint32_t count = pcre2_get_ovector_count(data);
    groups.resize(count);
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(rc); ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      groups[i].assign(text.data() + ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  pcre2_match_data_free(data);
  return rc > 0;
}

} // namespace platform
