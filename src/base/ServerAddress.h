#pragma once
// Web addresses that decide which server the programs ask: the check of an
// address that comes from outside, its normal form (RFC 3986: scheme and host
// in lower case, the path's dot segments removed), a reference resolved
// against the address it was found at (a redirect's Location), and the one
// rule of whether an address lies under a server a registration allows. The
// starter checks a link's address with it, the downloader every redirect of
// a link's run.
//
//   address::Problem("http://srv/a/%2e%2e/")              "…" (an encoded dot)
//   address::Normalise("HTTP://Srv/a/./b/../c")           "http://srv/a/c"
//   address::ResolveReference("http://srv/a/b", "../c")   "http://srv/c"
//   address::IsUnderServer("http://srv/app/x", "http://srv/app")   true
#include <string>
#include <string_view>

namespace address {

// The environment variable by which the starter tells the downloader of a
// link's run which servers it may follow a redirect to: the allowed
// servers, one a line. Not set: redirects are followed wherever they lead.
constexpr char kRedirectAllowVariable[] = "HAULO_REDIRECT_ALLOW";

// Why the address cannot be used as a server's address, or empty when it can:
// it must begin with "http://" or "https://" (any letter case) and a host; it
// may hold no blank or control character, none of  " < > \ ^ ` { | }  (a
// backslash is a separator to some servers and to none of the others), no
// "@" before its path (a user name, which makes "allowed@evil" name evil),
// no "%" that is not followed by two hexadecimal digits, and in its path no
// "%2E", "%2F" or "%5C" (a dot, slash or backslash the server decodes after
// any check has seen the path). Characters beyond ASCII are taken as they
// stand.
std::string Problem(std::string_view url);

// RFC 3986, 5.2.4: "." and ".." segments removed from a path ("/a/./b/../c"
// gives "/a/c"; a ".." at the root stays at the root).
std::string RemoveDotSegments(std::string_view path);

// The address with its scheme and host (and port) in lower case, its path's
// dot segments removed, and "/" for an empty path. Query and fragment stay as
// written. For an address of which Problem says nothing.
std::string Normalise(std::string_view url);

// RFC 3986, 5.2.2: the address a reference stands for when it was found at
// `base` ("//host/x", "/x", "x", "?q" and an address of its own all resolve).
// The result's path has its dot segments removed.
std::string ResolveReference(std::string_view base, std::string_view reference);

// True when `url` lies under the allowed `server`: both usable (Problem
// empty), the same scheme, host and port once normalised, and the server's
// path begins the address's path and ends where a segment of it ends
// ("http://srv/app" allows "http://srv/app", "/app/x" and "/app?x", not
// "/application"; "http://srv/app/" allows "/app/x").
bool IsUnderServer(std::string_view url, std::string_view server);

} // namespace address
