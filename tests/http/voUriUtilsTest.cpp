/*
 * Checks how TvoUrlParser splits a URL into its parts and builds the escaped request URI from
 * them. One table drives the parsing, including incomplete and malformed input, which gives
 * defaults or empty parts and no error. The other tests fill the parts by hand and check what
 * Clear and Assign leave alone.
 */
#include "http/voUriUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

// One input with the parts expected from it. Query and Fragment include their leading "?" and "#",
// and Path is unescaped, while RequestUri holds the escaped form.
struct TUrlCase {
  const char* Url;
  const char* Scheme;
  const char* User;
  const char* Password;
  const char* Host;
  int32_t Port;
  const char* Path;
  const char* Query;
  const char* Fragment;
  const char* RequestUri;
};

TEST(UrlParserTest, SplitsUrlsIntoTheirParts)
{
  // A missing scheme becomes http, but a leading dot makes the text a path without scheme or host.
  // A port that is missing, not a number or too large falls back to the scheme's own, such as 21
  // for ftp, or to 0 for an unknown scheme. Only the first "#" separates, so "#a#b" is sent as
  // "#a%23b".
  const TUrlCase cases[] = {
    {"http://user:pa:ss@host:8080/a/b?x=1#frag", "http", "user", "pa:ss", "host", 8080, "/a/b", "?x=1", "#frag",
     "/a/b?x=1#frag"},
    {"host:443", "http", "", "", "host", 443, "", "", "", "/"},
    {"host", "http", "", "", "host", 80, "", "", "", "/"},
    {"HTTPS://Host/", "https", "", "", "Host", 443, "/", "", "", "/"},
    {"ftp://u@h/dir name/", "ftp", "u", "", "h", 21, "/dir name/", "", "", "/dir%20name/"},
    {"mailto:joe@example.com", "mailto", "joe", "", "example.com", 25, "", "", "", ""},
    {"gopher://h:x/", "gopher", "", "", "h", 70, "/", "", "", "/"},
    {"unknown://h", "unknown", "", "", "h", 0, "", "", "", "/"},
    {"./rel/x", "", "", "", "", 0, "./rel/x", "", "", "/./rel/x"},
    {"../up", "", "", "", "", 0, "../up", "", "", "/../up"},
    {"http://h?q=1", "http", "", "", "h", 80, "", "?q=1", "", "/?q=1"},
    {"http://h#a#b", "http", "", "", "h", 80, "", "", "#a#b", "/#a%23b"},
    {"http://[::1]:2121/x", "http", "", "", "[::1]", 2121, "/x", "", "", "/x"},
    {"http://[::1]/x", "http", "", "", "[::1]", 80, "/x", "", "", "/x"},
    {"http://*", "http", "", "", "*", 80, "", "", "", "*"},
    {"", "", "", "", "", 0, "", "", "", ""},
    {"://", "", "", "", "", 0, "", "", "", ""},
    {"@:", "", "", "", "", 0, "", "", "", ""},
    {"http://h:99999999999", "http", "", "", "h", 80, "", "", "", "/"},
    {"[", "http", "", "", "[", 80, "", "", "", "/"},
  };
  for (const TUrlCase& c : cases) {
    TvoUrlParser url;
    url.ParseUrl(c.Url);
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(url.Scheme(), c.Scheme);
    EXPECT_EQ(url.User(), c.User);
    EXPECT_EQ(url.Password(), c.Password);
    EXPECT_EQ(url.Host(), c.Host);
    EXPECT_EQ(url.Port(), c.Port);
    EXPECT_EQ(url.Path(), c.Path);
    EXPECT_EQ(url.Query(), c.Query);
    EXPECT_EQ(url.Fragment(), c.Fragment);
    EXPECT_EQ(url.GetRequestUri(), c.RequestUri);
  }
}

TEST(UrlParserTest, BuildsTheRequestUriFromItsParts)
{
  TvoUrlParser url("utf-8");
  url.SetHost("h");
  url.SetPath("a b");
  url.SetQuery("x=%41");
  url.SetFragment("f g");
  // The setters were given bare parts, so the "/", "?" and "#" are added here. The blanks are
  // escaped, while the existing "%41" is kept and not encoded twice.
  EXPECT_EQ(url.GetUrlPath(), "/a%20b?x=%41#f%20g");
}

TEST(UrlParserTest, ClearAndAssignKeepTheCharacterSet)
{
  TvoUrlParser source("koi8-r");
  source.ParseUrl("http://u:p@h:1/p?q#f");
  TvoUrlParser copy("utf-8");
  copy.Assign(source);
  // The character set belongs to the parser, not to the URL, so copying from a koi8-r parser
  // leaves utf-8 in place.
  EXPECT_EQ(copy.CharSet(), "utf-8");
  EXPECT_EQ(copy.Host(), "h");
  EXPECT_EQ(copy.Password(), "p");
  EXPECT_EQ(copy.Fragment(), "#f");
  copy.Clear();
  EXPECT_EQ(copy.CharSet(), "utf-8");
  EXPECT_EQ(copy.Host(), "");
  // A cleared parser has port 0 and not 80, since defaults are filled in only by parsing.
  EXPECT_EQ(copy.Port(), 0);
  EXPECT_EQ(copy.GetRequestUri(), "");
}

} // namespace
} // namespace vo
