/*
 * Feeds addresses to the parser and compares either the parts and the text form of the result, or
 * a piece of the error message. The parser returns a variant of address and error, so each case
 * first checks which of the two it holds. Accepted addresses are also written out and parsed a
 * second time, which ties the parser and text() together: a change to one that the other does not
 * follow fails here.
 */
#include "toolkit/core/web_address.hpp"

#include <gtest/gtest.h>

namespace trellis {
namespace {

TEST(WebAddressTest, ParsesPartsAndWritesThemBack) {
  struct Case {
    const char* in;
    const char* scheme;
    // Kept without the brackets of an IPv6 address: "[2001:DB8::1]" gives "2001:db8::1", and
    // text() puts the brackets back.
    const char* host;
    // Absent and present ports stay distinct, even for a scheme's usual port: ":80" after http is
    // kept as 80 and written out again, and 0 is a valid value, not a sign for none.
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    const char* text;  // the standard text form
  } cases[] = {
      {"https://en.wikipedia.org/wiki/IP_address",
       "https",
       "en.wikipedia.org",
       {},
       "/wiki/IP_address",
       {},
       {},
       "https://en.wikipedia.org/wiki/IP_address"},
      {"https://en.wikipedia.org/wiki/MAC_address",
       "https",
       "en.wikipedia.org",
       {},
       "/wiki/MAC_address",
       {},
       {},
       "https://en.wikipedia.org/wiki/MAC_address"},
      // Scheme and host are case-insensitive and come out in lower case; the path keeps its case.
      {"HTTP://Example.COM/A/b",
       "http",
       "example.com",
       {},
       "/A/b",
       {},
       {},
       "http://example.com/A/b"},
      {"http://example.com", "http", "example.com", {}, "", {}, {}, "http://example.com"},
      {"http://example.com:8080/x?a=1&b=2#top", "http", "example.com", 8080, "/x", "a=1&b=2", "top",
       "http://example.com:8080/x?a=1&b=2#top"},
      // Empty query and fragment are kept apart from absent ones.
      {"http://h/?#", "http", "h", {}, "/", "", "", "http://h/?#"},
      {"http://h?q", "http", "h", {}, "", "q", {}, "http://h?q"},
      {"http://h#f?not-a-query",
       "http",
       "h",
       {},
       "",
       {},
       "f?not-a-query",
       "http://h#f?not-a-query"},
      {"http://192.168.1.20:80/",
       "http",
       "192.168.1.20",
       80,
       "/",
       {},
       {},
       "http://192.168.1.20:80/"},
      {"http://[2001:DB8::1]:443/p",
       "http",
       "2001:db8::1",
       443,
       "/p",
       {},
       {},
       "http://[2001:db8::1]:443/p"},
      {"http://[::1]", "http", "::1", {}, "", {}, {}, "http://[::1]"},
      {"https://de.wikipedia.org/wiki/Stra%C3%9Fe",
       "https",
       "de.wikipedia.org",
       {},
       "/wiki/Stra%C3%9Fe",
       {},
       {},
       "https://de.wikipedia.org/wiki/Stra%C3%9Fe"},
      {"file:///etc/hosts", "file", "", {}, "/etc/hosts", {}, {}, "file:///etc/hosts"},
      {"svn+ssh://host/repo", "svn+ssh", "host", {}, "/repo", {}, {}, "svn+ssh://host/repo"},
      {"http://h:0", "http", "h", 0, "", {}, {}, "http://h:0"},
      {"http://h:65535", "http", "h", 65535, "", {}, {}, "http://h:65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = parse_web_address(c.in);
    // The streamed message is evaluated only when the assertion fails, which is when the variant
    // holds an Error; std::get would throw otherwise.
    ASSERT_TRUE(std::holds_alternative<WebAddress>(r)) << std::get<Error>(r).message;
    const auto& a = std::get<WebAddress>(r);
    EXPECT_EQ(a.scheme, c.scheme);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.query, c.query);
    EXPECT_EQ(a.fragment, c.fragment);
    EXPECT_EQ(a.text(), c.text);
    // The text form parses back to the same address.
    auto again = parse_web_address(a.text());
    ASSERT_TRUE(std::holds_alternative<WebAddress>(again));
    EXPECT_EQ(std::get<WebAddress>(again).text(), a.text());
  }
}

TEST(WebAddressTest, RejectsMalformedAddresses) {
  // The port rows sit next to accepted ones above: 65535 parses and 65536 does not. The row of
  // twenty nines exceeds a 64-bit integer and must still be reported as out of range, not wrap
  // round to some valid port.
  struct Case {
    const char* in;
    const char* why;  // part of the error message
  } cases[] = {
      {"", "://"},
      {"en.wikipedia.org/wiki/IP_address", "://"},
      {"mailto:someone@example.com", "://"},
      {"://host/", "scheme"},
      {"1http://host/", "scheme"},
      {"ht tp://host/", "scheme"},
      {"http:///path", "no host"},
      {"http://", "no host"},
      {"http://user:pw@host/", "user information"},
      {"http://ho st/", "host"},
      {"http://host/a b", "path"},
      {"http://host/a\nb", "path"},
      {"http://host/?a\tb", "query"},
      {"http://host/#a b", "fragment"},
      {"http://host/%zz", "percent"},
      {"http://host/%4", "percent"},
      {"http://host:/", "empty port"},
      {"http://host:80x/", "not a number"},
      {"http://host:-1/", "not a number"},
      {"http://host:65536/", "out of range"},
      {"http://host:99999999999999999999/", "out of range"},
      {"http://[::1/", "']'"},
      {"http://[::1]x/", "after the IPv6"},
      {"http://[1.2.3.4]/", "':'"},
      {"http://[::g]/", "IPv6 host contains"},
      {"http://ho<st/", "host contains"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = parse_web_address(c.in);
    ASSERT_TRUE(std::holds_alternative<Error>(r)) << std::get<WebAddress>(r).text();
    // Looks for a fragment of the message, so the wording around it may change as long as the
    // cause is still named.
    EXPECT_NE(std::get<Error>(r).message.find(c.why), std::string::npos)
        << std::get<Error>(r).message;
  }
}

}  // namespace
}  // namespace trellis
