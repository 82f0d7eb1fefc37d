/*
 * Exercises the request and response header classes, which turn a list of header lines into typed
 * properties and back. LinesOf builds the input, ReadFromLines replaces the properties from such a
 * list, and WriteToLines appends the filled ones to a list the caller may already have started.
 * Lines with unknown names travel through ExtraFields and so survive both directions. The
 * remaining cases fix when OnChange fires and which properties Assign carries between the two
 * header types.
 */
#include "http/voHttpHeader.h"

#include "platform/voException.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

TStringList LinesOf(std::string_view AText)
{
  TStringList lines;
  lines.SetText(AText);
  return lines;
}

TEST(HttpHeaderTest, ResponseHeaderReadsKnownAndExtraFields)
{
  TStringList lines = LinesOf("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Server: squid/5.7\r\n"
                              "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                              "proxy-authenticate:  Digest realm=\"proxy\", nonce=\"abc\",\r\n"
                              "\tqop=\"auth\"\r\n"
                              "Content-Type: text/html; charset=\"utf-8\"; boundary=xyz\r\n"
                              "Content-Length: 3\r\n"
                              "Content-Length: 4\r\n"
                              "X-Cache: MISS from proxy\r\n"
                              "Connection: keep-alive\r\n"
                              "\r\n"
                              "Body: ignored\r\n");
  TvoHttpResponseHeader header;
  header.ReadFromLines(lines);
  EXPECT_EQ(header.Server(), "squid/5.7");
  ASSERT_EQ(header.ProxyAuthenticate().Count(), 2);
  EXPECT_EQ(header.ProxyAuthenticate()[0], "Basic realm=\"proxy\"");
  // Three reading rules meet here: the lower-case name still matches, both blanks after the colon
  // are dropped, and the tab-led line is joined on without its tab, so the comma runs straight
  // into qop.
  EXPECT_EQ(header.ProxyAuthenticate()[1], "Digest realm=\"proxy\", nonce=\"abc\",qop=\"auth\"");
  EXPECT_EQ(header.Authenticate().Count(), 0);
  // One Content-Type line fills three properties, and the character set loses its quotes on the
  // way.
  EXPECT_EQ(header.ContentType(), "text/html");
  EXPECT_EQ(header.CharSet(), "utf-8");
  EXPECT_EQ(header.Boundary(), "xyz");
  // Of two lines with the same single-valued field the first wins, so 3 stays and 4 is dropped.
  EXPECT_EQ(header.ContentLength(), "3");
  EXPECT_EQ(header.Connection(), "keep-alive");
  // A count of one also shows that the repeated Content-Length is not kept as an extra field and
  // that reading stops at the blank line, before "Body: ignored".
  ASSERT_EQ(header.ExtraFields().Count(), 1);
  EXPECT_EQ(header.ExtraFields()[0], "X-Cache: MISS from proxy");

  // Reading again starts from scratch.
  TStringList other = LinesOf("Age: 5\r\n");
  header.ReadFromLines(other);
  EXPECT_EQ(header.Age(), "5");
  EXPECT_EQ(header.Server(), "");
  EXPECT_EQ(header.ProxyAuthenticate().Count(), 0);
  EXPECT_EQ(header.ExtraFields().Count(), 0);
}

TEST(HttpHeaderTest, RequestHeaderWritesFieldsInItsOrder)
{
  TvoHttpRequestHeader header;
  EXPECT_EQ(header.Accept(), "*/*");
  // A new request header accepts everything by default; emptying the value keeps the Accept line
  // out of the text expected below.
  header.SetAccept("");
  header.SetHost("ftp.example.com:21");
  header.SetUserAgent("voftp");
  header.SetProxyAuthorization("Basic dTpw");
  header.SetProxyConnection("Keep-Alive");
  header.SetConnection("Keep-Alive");
  header.SetContentType("text/plain");
  header.SetCharSet("us-ascii");
  TStringList extra = LinesOf("X-One: 1\r\nX-Two: 2\r\n");
  header.SetExtraFields(extra);

  TStringList lines = LinesOf("CONNECT ftp.example.com:21 HTTP/1.0\r\n");
  header.WriteToLines(lines);
  // The request line put in beforehand stays first. The class fixes the order of the fields, not
  // the setter calls: Proxy-Connection was set before Connection but comes after it.
  EXPECT_EQ(lines.Text(), "CONNECT ftp.example.com:21 HTTP/1.0\r\n"
                          "Host: ftp.example.com:21\r\n"
                          "User-Agent: voftp\r\n"
                          "Proxy-Authorization: Basic dTpw\r\n"
                          "Content-Type: text/plain; charset=us-ascii\r\n"
                          "Connection: Keep-Alive\r\n"
                          "Proxy-Connection: Keep-Alive\r\n"
                          "X-One: 1\r\n"
                          "X-Two: 2\r\n");

  // What was written reads back into the same properties (the request line has a ":" and
  // would count as a field).
  lines.Delete(0);
  TvoHttpRequestHeader copy;
  copy.ReadFromLines(lines);
  EXPECT_EQ(copy.Host(), header.Host());
  EXPECT_EQ(copy.ProxyAuthorization(), header.ProxyAuthorization());
  EXPECT_EQ(copy.CharSet(), "us-ascii");
  EXPECT_EQ(copy.ExtraFields().Text(), extra.Text());
  EXPECT_EQ(copy.Accept(), "");
}

TEST(HttpHeaderTest, ResponseHeaderWritesEveryChallenge)
{
  TvoHttpResponseHeader header;
  header.SetProxyAuthenticate(LinesOf("Negotiate\r\nNTLM\r\n"));
  header.SetAuthenticate(LinesOf("Basic realm=\"r\"\r\n"));
  header.SetServer("test");
  TStringList lines;
  header.WriteToLines(lines);
  // Each list entry becomes a line of its own, because a list of challenges is not folded into one
  // field.
  EXPECT_EQ(lines.Text(), "Server: test\r\nWWW-Authenticate: Basic realm=\"r\"\r\nProxy-Authenticate: Negotiate\r\n"
                          "Proxy-Authenticate: NTLM\r\n");
}

TEST(HttpHeaderTest, ChangesAreReportedOutsideUpdates)
{
  TvoHttpResponseHeader header;
  int changes = 0;
  header.OnChange = [&](TObject* ASender) {
    EXPECT_EQ(ASender, &header);
    ++changes;
  };
  header.SetServer("a");
  header.SetServer("a");
  EXPECT_EQ(changes, 1) << "an unchanged value is no change";
  // Changes between BeginUpdate and EndUpdate are held back and reported once: two setters run,
  // yet the count only goes from 1 to 2, at EndUpdate.
  header.BeginUpdate();
  header.SetAge("1");
  header.SetProxyAuthenticate(LinesOf("Basic\r\n"));
  EXPECT_EQ(changes, 1);
  header.EndUpdate();
  EXPECT_EQ(changes, 2);
  TStringList lines = LinesOf("Server: b\r\nX: y\r\n");
  header.ReadFromLines(lines);
  EXPECT_EQ(changes, 3) << "one notification for a whole read";
}

TEST(HttpHeaderTest, AssignCopiesTheLevelsBothSidesHave)
{
  TvoHttpResponseHeader response;
  response.SetContentType("text/html");
  response.SetServer("squid");
  response.SetProxyAuthenticate(LinesOf("Basic\r\n"));
  response.SetExtraFields(LinesOf("X: 1\r\n"));

  TvoHttpResponseHeader responseCopy;
  responseCopy.Assign(response);
  EXPECT_EQ(responseCopy.Server(), "squid");
  EXPECT_EQ(responseCopy.ProxyAuthenticate().Text(), "Basic\r\n");
  EXPECT_EQ(responseCopy.ExtraFields().Text(), "X: 1\r\n");

  TvoHttpRequestHeader request;
  request.SetHost("h");
  // Only properties that both header types share are copied. Host has no counterpart in the
  // response, so it keeps its value instead of being cleared.
  request.Assign(response);
  EXPECT_EQ(request.ContentType(), "text/html");
  EXPECT_EQ(request.Host(), "h") << "request fields are not in a response header";

  // A persistent object that is no header at all has nothing to copy, which must raise an error
  // and not pass silently.
  class TForeign : public TPersistent {};
  EXPECT_THROW(request.Assign(TForeign()), EConvertError);
}

} // namespace
} // namespace vo
