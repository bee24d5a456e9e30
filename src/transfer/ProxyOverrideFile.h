#pragma once
// The proxy override file "proxyserver.txt" beside the downloader: its name,
// the decoding of its bytes and its two lines, host and port.
#include <cstdint>
#include <string>

// The override file's name in the program's folder.
extern const char *const kProxyOverrideFileName;

// A file's text as UTF-8: the encoding of its byte-order mark (UTF-8,
// UTF-16 LE or BE), else the ANSI code page. The credential file is read
// the same way.
std::string DecodeText(const std::string &bytes);

// The proxy of an override file's bytes: exactly two lines (CR, LF or CR LF;
// a break after the second allowed), the host as written and a decimal port
// (leading blanks skipped),
// in the encoding of a byte-order mark or else the ANSI code page. False, with
// an empty host and port 0, for anything else.
bool ParseProxyOverride(const std::string &bytes, std::string &host, int32_t &port);
