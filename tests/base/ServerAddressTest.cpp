// The one rule of which server an address names: RFC 3986's dot segments
// and reference resolution (its own examples), the check of an address from
// outside, and whether an address lies under an allowed server.
#include "base/ServerAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each ".." takes away the segment before it: in "/a/b/c/./../../g" the two remove c and then b,
// which leaves "/a/g". At the root there is nothing left to take, so "/../../x" is "/x". A final
// dot segment leaves its slash, and an empty segment counts as one, so "/a//b/../c" loses just b.
// "..." and "..b" are ordinary names.
TEST(ServerAddress, RemoveDotSegmentsAsRfc3986Does) {
  struct Case {
    const char *path, *result;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"}, {"/a/./b/../c", "/a/c"},
      {"/..", "/"},                 {"/../../x", "/x"},               {"/a/..", "/"},
      {"/a/.", "/a/"},              {"/a/b/..", "/a/"},               {"", ""},
      {"/", "/"},                   {"/a//b/../c", "/a//c"},          {"/a/...", "/a/..."},
      {"/a/..b/c", "/a/..b/c"},     {".", ""},                         {"../a", "a"},
  };
  for (const Case &c : cases) EXPECT_EQ(address::RemoveDotSegments(c.path), c.result) << c.path;
}

TEST(ServerAddress, ResolveReferenceGivesRfc3986sExamples) {
  // The last segment here is "d;p" and the query is "q". A relative path replaces what follows the
  // last slash, "?y" keeps the path but replaces the query, and an empty reference or "#s" keeps
  // both.
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    const char *reference, *target;
  } cases[] = {
      // 5.4.1, normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2, abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      // An absolute address of its own has its dot segments removed too.
      {"http://other/x/../y", "http://other/y"},
  };
  for (const Case &c : cases) EXPECT_EQ(address::ResolveReference(base, c.reference), c.target) << c.reference;
  // A base with a host but no path still needs a slash before the reference, or the result would
  // be the host "srvx".
  EXPECT_EQ(address::ResolveReference("http://srv", "x"), "http://srv/x");
}

TEST(ServerAddress, NormaliseLowersSchemeAndHostAndRemovesDotSegments) {
  // Case is lowered in the scheme and host alone; path, query and fragment keep theirs. The dots
  // in "Q=./.." stay, because dot segments exist just in the path.
  EXPECT_EQ(address::Normalise("HTTP://Srv.Example:8080/A/./b/../C?Q=./..#F"), "http://srv.example:8080/A/C?Q=./..#F");
  EXPECT_EQ(address::Normalise("https://srv"), "https://srv/");
  EXPECT_EQ(address::Normalise("https://srv?x"), "https://srv/?x");
}

TEST(ServerAddress, AnAddressFromOutsideIsRefusedForWhatCanChangeTheServerItNames) {
  // An empty result means that the address is accepted. Encoded dots and slashes are allowed in
  // the query, where they do not move through folders.
  for (const char *good : {"http://srv/", "https://srv:8443/a/b?c=%2e%2e%2f#x", "HTTPS://SRV/a%20b/", "http://srv",
                           "http://[::1]:8080/x", "http://srv/あ/"})
    EXPECT_EQ(address::Problem(good), "") << good;
  // The wording of the problem is left open; it just must not be empty. Refused are a missing or
  // different scheme, an empty host, a user name before "@", an escape in the host, blanks and
  // control characters, a backslash, and in the path encoded dots, slashes or backslashes in
  // either case. An escape without two hex digits, such as "%4" or "%zz", is refused too.
  for (const char *bad : {"", "srv/app/", "ftp://srv/", "file:///etc/passwd", "http://", "http:///x", "http://a@srv/",
                          "http://srv%2eevil/", "http://srv/a b", "http://srv/a\tb", "http://srv/a\nb",
                          "http://srv/\x7f", "http://srv/a\\b", "http://srv/a\"b", "http://srv/<x>", "http://srv/{x}",
                          "http://srv/a|b", "http://srv/a^b", "http://srv/a`b", "http://srv/%2e%2e/", "http://srv/%2E/",
                          "http://srv/a%2fb", "http://srv/a%2Fb", "http://srv/a%5cb", "http://srv/a%5C", "http://srv/%",
                          "http://srv/%4", "http://srv/%zz"})
    EXPECT_NE(address::Problem(bad), "") << bad;
}

TEST(ServerAddress, IsUnderServerComparesTheNormalisedAddressBySegments) {
  // A server without a final slash matches itself or a continuation with "/", "?" or "#", so
  // "/app" does not cover "/application". With the slash, the address must have it too. Ports are
  // compared as written: ":80" does not equal a missing port. "%2e%2e" counts as leading out of
  // "/app/", although the text starts with that path.
  struct Case {
    const char *url, *server;
    bool under;
  } cases[] = {
      {"http://srv/app/x", "http://srv/app/", true},
      {"http://srv/app/", "http://srv/app/", true},
      {"http://srv/app", "http://srv/app/", false},
      {"http://srv/app", "http://srv/app", true},
      {"http://srv/app/x", "http://srv/app", true},
      {"http://srv/app?x", "http://srv/app", true},
      {"http://srv/app#x", "http://srv/app", true},
      {"http://srv/application", "http://srv/app", false},
      {"HTTP://SRV/app/x", "http://srv/app/", true},
      {"http://srv/APP/x", "http://srv/app/", false},
      {"http://srv/app/../x", "http://srv/app/", false},
      {"http://srv/app/./x/../y", "http://srv/app/", true},
      {"http://srv/app/%2e%2e/x", "http://srv/app/", false},
      {"http://srv:80/app/", "http://srv/app/", false},
      {"https://srv/app/", "http://srv/app/", false},
      {"http://srv.evil/app/", "http://srv/app/", false},
      {"http://srv/x", "http://srv", true},
      {"http://srv", "http://srv/", true},
      {"http://srv/app/x", "http://srv/./app/", true},
      {"http://srv/x", "http://srv/app/..", true}, // the server's own dots count as resolved
      {"http://srv/app/x", "not an address", false},
  };
  for (const Case &c : cases) EXPECT_EQ(address::IsUnderServer(c.url, c.server), c.under) << c.url << " " << c.server;
}

} // namespace
