#pragma once
// The HTTP date texts of a download: the If-Modified-Since of a conditional
// request and the Last-Modified of an answer, in the fixed RFC 1123 form.
#include <string>

#include "platform/TimeZone.h"

// RFC 1123 date in GMT ("Sun, 06 Nov 1994 08:49:37 GMT") of a local date-time.
std::string FormatHttpDate(platform::LocalDateTime localTime);
// The local date-time of an RFC 1123 date; the current local time for an
// empty text or one that is not understood.
platform::LocalDateTime ParseHttpDate(const std::string &text);
