#include "client/voHttpProxy.h"

#include "http/voSspiAuth.h"
#include "platform/voStream.h"
#include "support/voFakeHttpProxy.h"
#include "support/voGssAcceptor.h"
#include "text/voEncoder.h"
#include "text/voStreams.h"
#include "text/voZLibBase.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFakeHttpProxy;
using test::TPeerSocket;
using TScript = TFakeHttpProxy::TScript;

const std::string kOk = "HTTP/1.0 200 Connection established";

std::string Gzip(const std::string& AText)
{
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(static_cast<uLong>(AText.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AText.data()));
  stream.avail_in = static_cast<uInt>(AText.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Chunked(const std::string& AText, size_t APiece)
{
  std::string body;
  for (size_t at = 0; at < AText.size(); at += APiece) {
    const std::string piece = AText.substr(at, APiece);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    body += std::string(size) + "\r\n" + piece + "\r\n";
  }
  return body + "0\r\n\r\n";
}

/// A proxy connection that answers one request with AReply, then (unless closed by the
/// reply's script) echoes what comes through the tunnel.
TScript AnswerThenEcho(std::string AReply)
{
  return [reply = std::move(AReply)](TFakeHttpProxy& AProxy, TPeerSocket& ASocket) {
    if (AProxy.ReadRequest(ASocket).empty())
      return;
    ASocket.SendAll(reply);
    TFakeHttpProxy::Echo(ASocket);
  };
}

/// A proxy connection that answers one request with AReply and closes.
TScript AnswerThenClose(std::string AReply)
{
  return [reply = std::move(AReply)](TFakeHttpProxy& AProxy, TPeerSocket& ASocket) {
    if (!AProxy.ReadRequest(ASocket).empty())
      ASocket.SendAll(reply);
  };
}

/// A proxy connection that answers each of AReplies to one request in turn, then echoes.
TScript AnswerEach(std::vector<std::string> AReplies)
{
  return [replies = std::move(AReplies)](TFakeHttpProxy& AProxy, TPeerSocket& ASocket) {
    for (const std::string& reply : replies) {
      if (AProxy.ReadRequest(ASocket).empty())
        return;
      ASocket.SendAll(reply);
    }
    TFakeHttpProxy::Echo(ASocket);
  };
}

class HttpProxyTest : public testing::Test {
protected:
  void Aim(const TFakeHttpProxy& AFake)
  {
    Proxy.SetServer("127.0.0.1");
    Proxy.SetPort(AFake.Port());
    Proxy.SetTimeOut(5000);
  }

  /// At least ACount bytes from the tunnel (fewer when it ends first).
  static std::string ReadTunnel(TvoTcpClientConnection& AConnection, size_t ACount)
  {
    TMemoryStream received;
    for (int reads = 0; reads < 50 && static_cast<size_t>(received.Size()) < ACount && AConnection.Active(); ++reads)
      AConnection.ReadData(&received);
    return received.DataString();
  }

  static void Write(TvoTcpClientConnection& AConnection, const std::string& AText)
  {
    AConnection.WriteString(AText, "us-ascii");
  }

  /// The EvoHttpProxyError that OpenTunnel raises; fails the test when it raises nothing.
  EvoHttpProxyError OpenTunnelError(const std::string& AHost = "target.example", int32_t APort = 21)
  {
    try {
      Proxy.OpenTunnel(AHost, APort);
    } catch (const EvoHttpProxyError& e) {
      return e;
    }
    ADD_FAILURE() << "the tunnel opened";
    return EvoHttpProxyError("", -1, "");
  }

  TvoHttpProxy Proxy;
};

TEST_F(HttpProxyTest, DefaultsAndChangeNotification)
{
  EXPECT_EQ(Proxy.Port(), 8080);
  EXPECT_EQ(Proxy.RequestVersion(), TvoHttpVersion::hvHttp1_0);
  EXPECT_EQ(Proxy.AuthorizationType(), TvoAuthorizationType::atAutoDetect);
  EXPECT_EQ(Proxy.UserAgent(), "Mozilla/4.0 (compatible; Tessavarn)");
  EXPECT_EQ(Proxy.MaxAuthRetries(), 5);
  EXPECT_TRUE(Proxy.AllowedAuthorizationSchemes() == kAllAuthorizationSchemes);
  EXPECT_EQ(Proxy.RequestHeader().Accept(), "");
  int changes = 0;
  Proxy.OnChanged = [&](TObject*) { ++changes; };
  Proxy.SetMaxAuthRetries(5);
  Proxy.SetUserName("");
  EXPECT_EQ(changes, 0);
  Proxy.SetMaxAuthRetries(2);
  Proxy.SetUserName("u");
  Proxy.SetPassword("p");
  Proxy.SetUserAgent("");
  Proxy.SetRequestVersion(TvoHttpVersion::hvHttp1_1);
  Proxy.SetAuthorizationType(TvoAuthorizationType::atBasic);
  Proxy.SetAllowedAuthorizationSchemes(kAllAuthorizationSchemes);
  EXPECT_EQ(changes, 6);
  Proxy.SetAllowedAuthorizationSchemes({TvoAuthorizationScheme::asDigest});
  EXPECT_EQ(changes, 7);
}

TEST_F(HttpProxyTest, TunnelStartsRightAfterTheReplyHeader)
{
  // The target's first bytes travel in the same packet as the proxy's reply.
  TFakeHttpProxy fake({AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {"Proxy-agent: fake"}) + "220 ready\r\n")});
  Aim(fake);
  std::vector<std::string> sent;
  Proxy.OnSendRequest = [&](TObject* ASender, const std::string& AHost, int32_t APort, TStringList& AHeader) {
    EXPECT_EQ(ASender, &Proxy);
    EXPECT_EQ(AHost, "ftp.example");
    EXPECT_EQ(APort, 21);
    for (int32_t i = 0; i < AHeader.Count(); ++i)
      sent.push_back(AHeader[i]);
  };
  int replies = 0;
  Proxy.OnReceiveResponse = [&](TObject*, const std::string&, int32_t, TStringList& AHeader, TStringList& ABody) {
    ++replies;
    EXPECT_EQ(AHeader[0], kOk);
    EXPECT_EQ(ABody.Count(), 0);
  };
  Proxy.OpenTunnel("ftp.example", 21);
  EXPECT_EQ(sent, (std::vector<std::string>{"CONNECT ftp.example:21 HTTP/1.0", "Host: ftp.example:21",
                                            "User-Agent: Mozilla/4.0 (compatible; Tessavarn)",
                                            "Proxy-Connection: Keep-Alive", "Connection: Keep-Alive", ""}));
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(Proxy.StatusCode(), 200);
  EXPECT_EQ(Proxy.StatusText(), "Connection established");
  EXPECT_EQ(Proxy.ResponseVersion(), TvoHttpVersion::hvHttp1_0);
  EXPECT_EQ(Proxy.TargetServer(), "ftp.example");
  EXPECT_EQ(Proxy.TargetPort(), 21);
  EXPECT_EQ(Proxy.LastPort(), fake.Port());
  ASSERT_TRUE(Proxy.Active());
  TvoTcpClientConnection& tunnel = Proxy.GetConnection();
  EXPECT_EQ(ReadTunnel(tunnel, 11), "220 ready\r\n");
  Write(tunnel, "USER me\r\n");
  EXPECT_EQ(ReadTunnel(tunnel, 9), "USER me\r\n");
  Proxy.Close();
  fake.Stop();
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests()[0], "CONNECT ftp.example:21 HTTP/1.0\r\nHost: ftp.example:21\r\n"
                                "User-Agent: Mozilla/4.0 (compatible; Tessavarn)\r\n"
                                "Proxy-Connection: Keep-Alive\r\nConnection: Keep-Alive\r\n\r\n");
}

// The reply and the target's first bytes in one write: the header is read in large
// pieces, yet the tunnel begins exactly after it, whatever those bytes look like.
TEST_F(HttpProxyTest, BytesAfterTheHeaderInTheSameWriteReachTheTunnel)
{
  const std::string padding(3000, 'x');
  struct TCase {
    std::string Reply;
    std::string Tunnel;
  } cases[] = {
    {"HTTP/1.1 200 Connection established\r\n\r\n", "220 greeting\r\n"},
    {"HTTP/1.1 200 OK\r\nVia: 1.1 squid\r\n\r\n", "\r\n\r\n220 after empty lines\r\n"},
    {"HTTP/1.1 200 OK\r\n\r\n", "\n220 begins with a line feed\r\n"},
    {"HTTP/1.0 200 OK\n\n", "\n\n220 after LF LF\r\n"},
    {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "220 after an interim reply\r\n"},
    {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n220 looks like a header\r\n"},
    {"HTTP/1.1 200 OK\r\n\r\n", "220 " + padding + "\r\n"},
  };
  for (const auto& c : cases) {
    TFakeHttpProxy fake({AnswerThenEcho(c.Reply + c.Tunnel)});
    Aim(fake);
    Proxy.OpenTunnel("target.example", 21);
    EXPECT_EQ(Proxy.StatusCode(), 200) << c.Reply;
    EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), c.Tunnel.size()), c.Tunnel) << c.Reply;
    Proxy.Close();
  }
}

TEST_F(HttpProxyTest, TargetThatSpeaksAndHangsUpAtOnceIsStillHeard)
{
  // The proxy passes the target's last words and its close together with the 200.
  TFakeHttpProxy fake({AnswerThenClose(TFakeHttpProxy::Reply(kOk, {}) + "421 Too many users\r\n")});
  Aim(fake);
  Proxy.OpenTunnel("target.example", 21);
  EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), 20), "421 Too many users\r\n");
}

TEST_F(HttpProxyTest, RequestLineFollowsVersionAndTarget)
{
  TFakeHttpProxy fake({AnswerThenClose(TFakeHttpProxy::Reply("HTTP/1.1 200 OK", {}))});
  Aim(fake);
  Proxy.SetRequestVersion(TvoHttpVersion::hvHttp1_1);
  Proxy.SetUserAgent("");
  Proxy.RequestHeader().SetUserAgent("Own agent");
  Proxy.OpenTunnel("::1", 2121);
  EXPECT_EQ(Proxy.ResponseVersion(), TvoHttpVersion::hvHttp1_1);
  Proxy.Close();
  fake.Stop();
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests()[0], "CONNECT [::1]:2121 HTTP/1.1\r\nUser-Agent: Own agent\r\nHost: [::1]:2121\r\n"
                                "Proxy-Connection: Keep-Alive\r\nConnection: Keep-Alive\r\n\r\n");
}

TEST_F(HttpProxyTest, InterimContinueIsSkipped)
{
  TFakeHttpProxy fake(
    {AnswerThenEcho("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Connection established\r\n\r\nhello")});
  Aim(fake);
  int replies = 0;
  Proxy.OnReceiveResponse = [&](TObject*, const std::string&, int32_t, TStringList& AHeader, TStringList&) {
    ++replies;
    EXPECT_EQ(AHeader[0], "HTTP/1.1 200 Connection established");
  };
  Proxy.OpenTunnel("target.example", 21);
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(Proxy.StatusCode(), 200);
  EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), 5), "hello");
}

TEST_F(HttpProxyTest, StatusDecidesBetweenTunnelAndError)
{
  struct TCase {
    std::string Reply;
    int32_t Error; // 0: the tunnel opens
    std::string Message;
    std::string ResponseText;
  };
  const std::string page = "<html>denied</html>";
  const std::vector<TCase> cases = {
    {"HTTP/1.0 302 Found\r\nLocation: http://x/\r\nContent-Length: 5\r\n\r\nmoved", 302, "HTTP/1.0 302 Found",
     "moved\r\n"},
    {"HTTP/1.0 304 Not Modified\r\n\r\n", 0, "", ""},
    {"HTTP/1.0 305 Use Proxy\r\nContent-Length: 0\r\n\r\n", 0, "", ""},
    {"HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", 401, "HTTP/1.0 401 Unauthorized", ""},
    {"HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\n" + page, 403, "HTTP/1.0 403 Forbidden", page + "\r\n"},
    {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbad", 502, "HTTP/1.1 502 Bad Gateway",
     "bad\r\n"},
    {"HTTP/1.1 200\r\n\r\n", 0, "", ""},
    {"HTTP/1.0 200 OK\n\n", 0, "", ""},
    {"HTTP/1.1 204 No Content\r\n\r\n", 0, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reply);
    TFakeHttpProxy fake({AnswerThenClose(c.Reply)});
    TvoHttpProxy proxy;
    proxy.SetServer("127.0.0.1");
    proxy.SetPort(fake.Port());
    proxy.SetTimeOut(5000);
    try {
      proxy.OpenTunnel("target.example", 21);
      EXPECT_EQ(c.Error, 0) << "tunnel opened";
    } catch (const EvoHttpProxyError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Error);
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.ResponseText(), c.ResponseText);
    }
  }
}

TEST_F(HttpProxyTest, UnreadableRepliesFailAndCloseTheConnection)
{
  const std::string longField = "X-Padding: " + std::string(1100, 'a') + "\r\n";
  const std::vector<std::string> replies = {
    "",                                             // closed without a word
    "HTTP/1.0 200 Connection est",                  // closed inside the status line
    "HTTP/1.0 200 OK\r\nProxy-agent: x\r\n",        // closed inside the header
    "SSH-2.0-OpenSSH_9.2\r\n\r\n",                  // another protocol
    "garbage 200 OK\r\n\r\n",                       // no HTTP version
    "HTTP/1.1\r\n\r\n",                             // no status code
    "HTTP/1.1 abc OK\r\n\r\n",                      // a code that is no number
    "HTTP/1.1 -200 OK\r\n\r\n",                     // a negative code
    "HTTP/1.1 20 OK\r\n\r\n",                       // two digits
    "HTTP/1.1  200 OK\r\n\r\n",                     // two spaces
    "HTTP/1.0 200 OK\r\n" + longField + "\r\n",     // header beyond 1002 bytes
    "HTTP/1.1 100 Continue\r\n\r\n",                // the final reply never comes
    std::string("HTTP/1.0 2\0\x01 OK\r\n\r\n", 20), // binary bytes in the code
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    TFakeHttpProxy fake({AnswerThenClose(reply)});
    Aim(fake);
    const EvoHttpProxyError error = OpenTunnelError();
    EXPECT_EQ(error.Message(), "Invalid proxy response");
    EXPECT_EQ(error.ErrorCode(), 0);
    EXPECT_FALSE(Proxy.Active());
  }
}

TEST_F(HttpProxyTest, HeaderOfExactlyTheLimitIsStillRead)
{
  // 1002 bytes from the first byte of the status line to the end of the empty line.
  const auto replyOf = [](size_t ASize) {
    const std::string start = "HTTP/1.0 200 OK\r\nX-Padding: ";
    return start + std::string(ASize - start.size() - 4, 'a') + "\r\n\r\n";
  };
  TFakeHttpProxy fake({AnswerThenEcho(replyOf(1002) + "after")});
  Aim(fake);
  Proxy.OpenTunnel("target.example", 21);
  EXPECT_EQ(Proxy.StatusCode(), 200);
  EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), 5), "after");
  Proxy.Close();

  TFakeHttpProxy longer({AnswerThenEcho(replyOf(1003))});
  Aim(longer);
  EXPECT_EQ(OpenTunnelError().Message(), "Invalid proxy response");
}

TEST_F(HttpProxyTest, ErrorBodiesAreDecoded)
{
  const std::string text = "Access denied by the proxy rules.\r\nSee your administrator.";
  struct TCase {
    std::string Fields;
    std::string Body;
  };
  const std::vector<TCase> cases = {
    {"Transfer-Encoding: chunked", Chunked(text, 7)},
    {"Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Gzip(text).size()), Gzip(text)},
    {"Content-Encoding: x-gzip\r\nTransfer-Encoding: Chunked", Chunked(Gzip(text), 10)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields);
    TFakeHttpProxy fake({AnswerThenClose("HTTP/1.1 403 Forbidden\r\n" + c.Fields + "\r\n\r\n" + c.Body)});
    Aim(fake);
    Proxy.SetRequestVersion(TvoHttpVersion::hvHttp1_1);
    const EvoHttpProxyError error = OpenTunnelError();
    EXPECT_EQ(error.ErrorCode(), 403);
    EXPECT_EQ(error.ResponseText(), text + "\r\n");
  }
}

TEST_F(HttpProxyTest, BrokenBodiesFailWithTheDecodersErrors)
{
  {
    TFakeHttpProxy fake(
      {AnswerThenClose("HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFF\r\nxx")});
    Aim(fake);
    EXPECT_THROW(Proxy.OpenTunnel("target.example", 21), EvoStreamError);
    EXPECT_FALSE(Proxy.Active());
  }
  {
    const std::string junk = "this is not gzip at all";
    TFakeHttpProxy fake({AnswerThenClose("HTTP/1.0 403 Forbidden\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                         std::to_string(junk.size()) + "\r\n\r\n" + junk)});
    Aim(fake);
    EXPECT_THROW(Proxy.OpenTunnel("target.example", 21), EvoZLibError);
    EXPECT_FALSE(Proxy.Active());
  }
}

TEST_F(HttpProxyTest, BodyLengthRules)
{
  struct TCase {
    std::string Reply;
    std::string ResponseText;
  };
  const std::vector<TCase> cases = {
    // Shorter than announced: what arrived before the close.
    {"HTTP/1.0 403 Forbidden\r\nContent-Length: 100\r\n\r\nshort", "short\r\n"},
    // Not a number: no body.
    {"HTTP/1.0 403 Forbidden\r\nContent-Length: ten\r\n\r\nignored", ""},
    // HTTP/1.0 without a length: until the proxy closes.
    {"HTTP/1.0 403 Forbidden\r\n\r\nline one\r\nline two", "line one\r\nline two\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reply);
    TFakeHttpProxy fake({AnswerThenClose(c.Reply)});
    Aim(fake);
    EXPECT_EQ(OpenTunnelError().ResponseText(), c.ResponseText);
  }
}

TEST_F(HttpProxyTest, BodyOfASuccessReplyEndsWhereTheTunnelBegins)
{
  TFakeHttpProxy fake({AnswerThenEcho("HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\nbodytunnel")});
  Aim(fake);
  std::string body;
  Proxy.OnReceiveResponse = [&](TObject*, const std::string&, int32_t, TStringList&, TStringList& ABody) {
    body = ABody.Text();
  };
  Proxy.OpenTunnel("target.example", 21);
  EXPECT_EQ(body, "body\r\n");
  EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), 6), "tunnel");
}

TEST_F(HttpProxyTest, BasicAnswerAfterA407WithoutKeepAliveGoesOnANewConnection)
{
  const std::string challenge =
    TFakeHttpProxy::Reply("HTTP/1.0 407 Proxy Authentication Required",
                          {"Proxy-Authenticate: Basic realm=\"proxy\"", "Content-Length: 4"}, "auth");
  TFakeHttpProxy fake({AnswerThenClose(challenge), AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {}))});
  Aim(fake);
  Proxy.SetUserName("alice");
  Proxy.SetPassword("secret");
  Proxy.OpenTunnel("target.example", 21);
  Write(Proxy.GetConnection(), "ping");
  EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), 4), "ping");
  Proxy.Close();
  fake.Stop();
  const std::vector<std::string> requests = fake.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(TFakeHttpProxy::FieldOf(requests[0], "Proxy-Authorization"), "");
  EXPECT_EQ(TFakeHttpProxy::FieldOf(requests[1], "Proxy-Authorization"), "Basic YWxpY2U6c2VjcmV0");
  EXPECT_EQ(fake.RequestConnections(), (std::vector<int>{0, 1}));
}

TEST_F(HttpProxyTest, DigestAnswerStaysOnAKeptConnection)
{
  const std::string challenge =
    TFakeHttpProxy::Reply("HTTP/1.0 407 Proxy Authentication Required",
                          {"Proxy-Authenticate: Digest realm=\"squid\", nonce=\"abc123\", qop=\"auth\"",
                           "Proxy-Connection: keep-alive", "Content-Length: 0"});
  TFakeHttpProxy fake({AnswerEach({challenge, TFakeHttpProxy::Reply(kOk, {})})});
  Aim(fake);
  Proxy.SetUserName("alice");
  Proxy.SetPassword("secret");
  // What the handler adds to a request that has gone out travels with the next one.
  Proxy.OnSendRequest = [](TObject*, const std::string&, int32_t, TStringList& AHeader) {
    if (AHeader.IndexOf("X-Trace: 1") < 0)
      AHeader.Insert(AHeader.Count() - 1, "X-Trace: 1");
  };
  Proxy.OpenTunnel("target.example", 21);
  Proxy.Close();
  fake.Stop();
  const std::vector<std::string> requests = fake.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(fake.RequestConnections(), (std::vector<int>{0, 0}));
  EXPECT_EQ(TFakeHttpProxy::FieldOf(requests[0], "X-Trace"), "");
  EXPECT_EQ(TFakeHttpProxy::FieldOf(requests[1], "X-Trace"), "1");
  const std::string answer = TFakeHttpProxy::FieldOf(requests[1], "Proxy-Authorization");
  EXPECT_EQ(answer.rfind("Digest username=\"alice\", realm=\"squid\", qop=\"auth\"", 0), 0u) << answer;
  EXPECT_NE(answer.find("nonce=\"abc123\""), std::string::npos) << answer;
}

TEST_F(HttpProxyTest, AuthRetriesAreLimited)
{
  const std::string challenge =
    TFakeHttpProxy::Reply("HTTP/1.1 407 Proxy Authentication Required",
                          {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"", "Content-Length: 6"}, "denied");
  for (const int32_t limit : {5, 2}) {
    SCOPED_TRACE(limit);
    TFakeHttpProxy fake({AnswerEach(std::vector<std::string>(static_cast<size_t>(limit) + 1, challenge))});
    Aim(fake);
    Proxy.SetRequestVersion(TvoHttpVersion::hvHttp1_1);
    Proxy.SetUserName("alice");
    Proxy.SetPassword("wrong");
    Proxy.SetMaxAuthRetries(limit);
    const EvoHttpProxyError error = OpenTunnelError();
    EXPECT_EQ(error.ErrorCode(), 407);
    EXPECT_EQ(error.Message(), "HTTP/1.1 407 Proxy Authentication Required");
    EXPECT_EQ(error.ResponseText(), "denied\r\n");
    Proxy.Close();
    fake.Stop();
    EXPECT_EQ(fake.Requests().size(), static_cast<size_t>(limit) + 1);
  }
}

TEST_F(HttpProxyTest, ChallengeNobodyCanAnswerIsThe407Error)
{
  struct TCase {
    std::string Challenge;
    std::string UserName;
  };
  // Basic without credentials; a scheme nobody here speaks.
  for (const TCase& c : {TCase{"Basic realm=\"x\"", ""}, TCase{"Bearer realm=\"x\"", "alice"}}) {
    SCOPED_TRACE(c.Challenge);
    TFakeHttpProxy fake({AnswerThenClose(
      TFakeHttpProxy::Reply("HTTP/1.0 407 Proxy Authentication Required", {"Proxy-Authenticate: " + c.Challenge}))});
    Aim(fake);
    Proxy.SetUserName(c.UserName);
    Proxy.SetPassword(c.UserName.empty() ? "" : "secret");
    EXPECT_EQ(OpenTunnelError().ErrorCode(), 407);
    fake.Stop();
    EXPECT_EQ(fake.Requests().size(), 1u);
  }
}

TEST_F(HttpProxyTest, BasicUpFrontOnlyWithCredentials)
{
  for (const bool credentials : {true, false}) {
    TFakeHttpProxy fake({AnswerThenClose(TFakeHttpProxy::Reply(kOk, {}))});
    Aim(fake);
    Proxy.SetAuthorizationType(TvoAuthorizationType::atBasic);
    Proxy.SetUserName(credentials ? "alice" : "");
    Proxy.SetPassword(credentials ? "secret" : "");
    Proxy.OpenTunnel("target.example", 21);
    Proxy.Close();
    fake.Stop();
    ASSERT_EQ(fake.Requests().size(), 1u);
    EXPECT_EQ(TFakeHttpProxy::FieldOf(fake.Requests()[0], "Proxy-Authorization"),
              credentials ? "Basic YWxpY2U6c2VjcmV0" : "");
  }
}

TEST_F(HttpProxyTest, AnAllowedSchemeIsUsedAmongThoseOffered)
{
  using S = TvoAuthorizationScheme;
  struct {
    TvoAuthorizationSchemes Allowed;
    TvoAuthorizationType Type;
    const char* Answer;
  } const cases[] = {
    {{S::asBasic}, TvoAuthorizationType::atAutoDetect, "Basic YWxpY2U6c2VjcmV0"},
    {{S::asDigest}, TvoAuthorizationType::atAutoDetect, "Digest username=\"alice\", realm=\"proxy\""},
    // Basic up front would be credentials in a scheme that was ruled out.
    {{S::asDigest}, TvoAuthorizationType::atBasic, "Digest username=\"alice\", realm=\"proxy\""},
  };
  const std::string challenge =
    TFakeHttpProxy::Reply("HTTP/1.0 407 Proxy Authentication Required",
                          {"Proxy-Authenticate: Negotiate", "Proxy-Authenticate: NTLM",
                           "Proxy-Authenticate: Digest realm=\"proxy\", nonce=\"n1\", qop=\"auth\"",
                           "Proxy-Authenticate: Basic realm=\"proxy\"", "Content-Length: 0"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    TFakeHttpProxy fake({AnswerThenClose(challenge), AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {}))});
    Aim(fake);
    Proxy.SetUserName("alice");
    Proxy.SetPassword("secret");
    Proxy.SetAuthorizationType(c.Type);
    Proxy.SetAllowedAuthorizationSchemes(c.Allowed);
    Proxy.OpenTunnel("target.example", 21);
    Proxy.Close();
    fake.Stop();
    const std::vector<std::string> requests = fake.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(TFakeHttpProxy::FieldOf(requests[0], "Proxy-Authorization"), "");
    const std::string answer = TFakeHttpProxy::FieldOf(requests[1], "Proxy-Authorization");
    EXPECT_EQ(answer.rfind(c.Answer, 0), 0u) << answer;
  }
}

TEST_F(HttpProxyTest, AnAllowedSchemeNotOfferedIsAClearErrorAndSendsNoCredentials)
{
  using S = TvoAuthorizationScheme;
  struct {
    TvoAuthorizationSchemes Allowed;
    std::vector<std::string> Offered;
    const char* Message;
  } const cases[] = {
    {{S::asDigest},
     {"Basic realm=\"digest users\"", "NTLM"},
     "The proxy does not offer Digest authentication (it offers Basic, NTLM)"},
    {{S::asNtlm},
     {"Negotiate", "Digest realm=\"ntlm\", nonce=\"n\"", "Basic realm=\"r\""},
     "The proxy does not offer NTLM authentication (it offers Negotiate, Digest, Basic)"},
    {{S::asNegotiate},
     {"NTLM", "Basic realm=\"negotiate\""},
     "The proxy does not offer Negotiate authentication (it offers NTLM, Basic)"},
    {{S::asBasic},
     {"Digest realm=\"basic\", nonce=\"n\""},
     "The proxy does not offer Basic authentication (it offers Digest)"},
    {{S::asDigest, S::asNtlm},
     {"Basic realm=\"r\""},
     "The proxy does not offer Digest or NTLM authentication (it offers Basic)"},
    {{S::asDigest}, {}, "The proxy does not offer Digest authentication (it offers none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    std::vector<std::string> fields = {"Content-Length: 6"};
    for (const std::string& offered : c.Offered)
      fields.push_back("Proxy-Authenticate: " + offered);
    TFakeHttpProxy fake(
      {AnswerEach({TFakeHttpProxy::Reply("HTTP/1.1 407 Proxy Authentication Required", fields, "denied")})});
    Aim(fake);
    Proxy.SetRequestVersion(TvoHttpVersion::hvHttp1_1);
    Proxy.SetAuthorizationType(TvoAuthorizationType::atBasic);
    Proxy.SetUserName("TESTDOM\\alice");
    Proxy.SetPassword("secret");
    Proxy.SetAllowedAuthorizationSchemes(c.Allowed);
    const EvoHttpProxyError error = OpenTunnelError();
    EXPECT_EQ(error.Message(), c.Message);
    EXPECT_EQ(error.ErrorCode(), 407);
    EXPECT_EQ(error.ResponseText(), "denied\r\n");
    Proxy.Close();
    fake.Stop();
    const std::vector<std::string> requests = fake.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Up front only in an allowed Basic.
    EXPECT_EQ(TFakeHttpProxy::FieldOf(requests[0], "Proxy-Authorization"),
              c.Allowed.Contains(S::asBasic)
                ? "Basic " + TvoEncoder::EncodeString("TESTDOM\\alice:secret", TvoEncodeMethod::cmBase64)
                : "");
  }
}

TEST_F(HttpProxyTest, AnAllowedSchemeThatCannotAnswerIsThe407Error)
{
  // Digest with an algorithm we lack, in a line that also names Basic: no Basic answer.
  TFakeHttpProxy fake({AnswerThenClose(TFakeHttpProxy::Reply(
    "HTTP/1.0 407 Proxy Authentication Required",
    {"Proxy-Authenticate: Digest realm=\"basic\", nonce=\"n\", algorithm=SHA-256", "Content-Length: 0"}))});
  Aim(fake);
  Proxy.SetUserName("alice");
  Proxy.SetPassword("secret");
  Proxy.SetAllowedAuthorizationSchemes({TvoAuthorizationScheme::asDigest});
  const EvoHttpProxyError error = OpenTunnelError();
  EXPECT_EQ(error.ErrorCode(), 407);
  EXPECT_EQ(error.Message(), "HTTP/1.0 407 Proxy Authentication Required");
  fake.Stop();
  ASSERT_EQ(fake.Requests().size(), 1u);
}

TEST_F(HttpProxyTest, KeepAliveRules)
{
  using V = TvoHttpVersion;
  struct TCase {
    V Request;
    std::string StatusLine;
    std::string Fields;
    bool Kept;
  };
  const std::vector<TCase> cases = {
    {V::hvHttp1_0, "HTTP/1.0 403 Forbidden", "", false},
    {V::hvHttp1_0, "HTTP/1.0 403 Forbidden", "Proxy-Connection: Keep-Alive\r\n", true},
    {V::hvHttp1_0, "HTTP/1.1 403 Forbidden", "Connection: keep-alive\r\n", true},
    {V::hvHttp1_0, "HTTP/1.1 403 Forbidden", "", false},
    {V::hvHttp1_1, "HTTP/1.1 403 Forbidden", "", true},
    {V::hvHttp1_1, "HTTP/1.1 403 Forbidden", "Proxy-Connection: close\r\n", false},
    {V::hvHttp1_1, "HTTP/1.1 403 Forbidden", "Connection: Close\r\n", false},
    {V::hvHttp1_1, "HTTP/1.0 403 Forbidden", "Connection: Keep-Alive\r\n", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.StatusLine + " / " + c.Fields);
    const std::string refusal = c.StatusLine + "\r\n" + c.Fields + "Content-Length: 0\r\n\r\n";
    // The second request shows whether the connection was kept: it arrives either on the
    // first connection or on a second one.
    TFakeHttpProxy fake(
      {AnswerEach({refusal, TFakeHttpProxy::Reply(kOk, {})}), AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {}))});
    TvoHttpProxy proxy;
    proxy.SetServer("127.0.0.1");
    proxy.SetPort(fake.Port());
    proxy.SetTimeOut(5000);
    proxy.SetRequestVersion(c.Request);
    EXPECT_THROW(proxy.OpenTunnel("target.example", 21), EvoHttpProxyError);
    EXPECT_EQ(proxy.Active(), c.Kept);
    proxy.OpenTunnel("target.example", 21);
    proxy.Close();
    EXPECT_EQ(fake.RequestConnections(), (std::vector<int>{0, c.Kept ? 0 : 1}));
  }
}

TEST_F(HttpProxyTest, KeptConnectionDroppedByTheProxyIsReopenedOnce)
{
  const std::string refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    std::atomic<bool> refused{false};
    std::atomic<bool> dropped{false};
    TFakeHttpProxy fake({[&](TFakeHttpProxy& AProxy, TPeerSocket& ASocket) {
                           AProxy.ReadRequest(ASocket);
                           ASocket.SendAll(refusal);
                           // Idle connections do not last for ever: this one ends once
                           // the client has its refusal (a reset would overtake it).
                           for (int i = 0; i < 500 && !refused; ++i)
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                           if (reset)
                             ASocket.Reset();
                           else
                             ASocket.Close();
                           dropped = true;
                         },
                         AnswerThenEcho(TFakeHttpProxy::Reply("HTTP/1.1 200 OK", {}))});
    TvoHttpProxy proxy;
    proxy.SetServer("127.0.0.1");
    proxy.SetPort(fake.Port());
    proxy.SetTimeOut(5000);
    proxy.SetRequestVersion(TvoHttpVersion::hvHttp1_1);
    EXPECT_THROW(proxy.OpenTunnel("target.example", 21), EvoHttpProxyError);
    refused = true;
    for (int i = 0; i < 500 && !dropped; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(proxy.Active());
    proxy.OpenTunnel("target.example", 21);
    Write(proxy.GetConnection(), "ping");
    EXPECT_EQ(ReadTunnel(proxy.GetConnection(), 4), "ping");
    proxy.Close();
    fake.Stop();
    EXPECT_EQ(fake.RequestConnections(), (std::vector<int>{0, 1}));
  }
}

TEST_F(HttpProxyTest, ReplyBrokenOffByATimeOutClosesTheConnection)
{
  // Whatever of the reply came late would otherwise be read as the answer to the next
  // request on the kept connection.
  std::atomic<bool> done{false};
  TFakeHttpProxy fake({[&](TFakeHttpProxy& AProxy, TPeerSocket& ASocket) {
    AProxy.ReadRequest(ASocket);
    ASocket.SendAll("HTTP/1.1 403 Forbidden\r\nContent-Length: 10\r\n\r\nabc");
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }});
  Aim(fake);
  Proxy.SetRequestVersion(TvoHttpVersion::hvHttp1_1);
  Proxy.SetTimeOut(200);
  try {
    Proxy.OpenTunnel("target.example", 21);
    ADD_FAILURE() << "opened";
  } catch (const EvoHttpProxyError&) {
    ADD_FAILURE() << "the unfinished reply was judged";
  } catch (const EvoSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_EQ(e.Message(), "Timeout error occured");
  }
  EXPECT_FALSE(Proxy.Active());
  done = true;
}

TEST_F(HttpProxyTest, FreshConnectionClosedWithoutAnswerIsNotRetried)
{
  TFakeHttpProxy fake({AnswerThenClose(""), AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {}))});
  Aim(fake);
  EXPECT_EQ(OpenTunnelError().Message(), "Invalid proxy response");
  EXPECT_EQ(fake.Connections(), 1);
}

TEST_F(HttpProxyTest, ChangedServerMakesANewConnection)
{
  const std::string refusal = "HTTP/1.0 403 Forbidden\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n";
  TFakeHttpProxy first({AnswerEach({refusal})});
  TFakeHttpProxy second({AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {}))});
  Aim(first);
  EXPECT_THROW(Proxy.OpenTunnel("target.example", 21), EvoHttpProxyError);
  EXPECT_TRUE(Proxy.Active());
  Proxy.SetPort(second.Port());
  Proxy.OpenTunnel("target.example", 21);
  EXPECT_EQ(Proxy.LastPort(), second.Port());
  Proxy.Close();
  second.Stop();
  EXPECT_EQ(second.Requests().size(), 1u);
}

TEST_F(HttpProxyTest, OpenTunnelForUsesTheGivenConnection)
{
  TFakeHttpProxy fake({AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {}) + "227 data")});
  Aim(fake);
  TvoTcpClientConnection data;
  data.SetTimeOut(5000);
  TvoTcpClientConnection& tunnel = Proxy.OpenTunnelFor(&data, "10.0.0.1", 20000);
  EXPECT_EQ(&tunnel, &data);
  EXPECT_TRUE(data.Active());
  EXPECT_FALSE(Proxy.Active()); // its own connection was not touched
  EXPECT_EQ(Proxy.TunnelConnection(), nullptr);
  EXPECT_EQ(&Proxy.GetConnection(), &Proxy.GetConnection());
  EXPECT_NE(&Proxy.GetConnection(), &data);
  EXPECT_EQ(ReadTunnel(data, 8), "227 data");
  data.Close(false);
  fake.Stop();
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests()[0].rfind("CONNECT 10.0.0.1:20000 HTTP/1.0\r\n", 0), 0u);
}

TEST_F(HttpProxyTest, FailedOpenTunnelForReleasesTheConnection)
{
  TFakeHttpProxy fake({AnswerThenClose("HTTP/1.0 403 Forbidden\r\n\r\n")});
  Aim(fake);
  TvoTcpClientConnection data;
  data.SetTimeOut(5000);
  EXPECT_THROW(Proxy.OpenTunnelFor(&data, "10.0.0.1", 20000), EvoHttpProxyError);
  EXPECT_EQ(Proxy.TunnelConnection(), nullptr);
  EXPECT_FALSE(data.Active());
}

TEST_F(HttpProxyTest, TcpClientReachesItsServerThroughTheTunnel)
{
  TFakeHttpProxy fake({AnswerThenEcho(TFakeHttpProxy::Reply(kOk, {}) + "banner\n")});
  Aim(fake);
  TvoTcpClient client;
  client.SetServer("echo.example");
  client.SetPort(7);
  client.SetProxy(&Proxy);
  int opened = 0;
  client.OnOpen = [&](TObject*) { ++opened; };
  client.Open();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(&client.GetConnection(), &Proxy.GetConnection());
  EXPECT_EQ(ReadTunnel(client.GetConnection(), 7), "banner\n");
  Write(client.GetConnection(), "through");
  EXPECT_EQ(ReadTunnel(client.GetConnection(), 7), "through");
  client.Close();
  EXPECT_FALSE(Proxy.Active());
  fake.Stop();
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests()[0].rfind("CONNECT echo.example:7 HTTP/1.0\r\n", 0), 0u);
}

TEST_F(HttpProxyTest, TcpClientOpenFailsWithTheProxysRefusal)
{
  TFakeHttpProxy fake({AnswerThenClose("HTTP/1.0 403 Forbidden\r\n\r\nno")});
  Aim(fake);
  TvoTcpClient client;
  client.SetServer("echo.example");
  client.SetPort(7);
  client.SetProxy(&Proxy);
  try {
    client.Open();
    ADD_FAILURE() << "opened";
  } catch (const EvoHttpProxyError& e) {
    EXPECT_EQ(e.ErrorCode(), 403);
    EXPECT_EQ(e.ResponseText(), "no\r\n");
  }
  EXPECT_FALSE(client.Active());
}

// NTLM through a scripted proxy whose answers come from a real GSSAPI acceptor.
class HttpProxyNtlmTest : public HttpProxyTest {
protected:
  void SetUp() override
  {
    if (!test::TGssNtlmAcceptor::IsNtlmAvailable())
      GTEST_SKIP() << "GSSAPI has no NTLMSSP mechanism (package gss-ntlmssp)";
    Acceptor = std::make_unique<test::TGssNtlmAcceptor>("TESTDOM:alice:secret\n");
  }

  static std::string Base64(const TBytes& ABytes)
  {
    return TvoEncoder::EncodeString(std::string(ABytes.begin(), ABytes.end()), TvoEncodeMethod::cmBase64);
  }

  static TBytes TokenOf(const std::string& AAuthorization)
  {
    TvoEncoder encoder;
    TMemoryStream decoded;
    encoder.DecodeString(AAuthorization.substr(AAuthorization.find(' ') + 1), decoded);
    return decoded.Bytes();
  }

  static std::string Challenge(const std::string& AValue, bool AClose) { return Challenges({AValue}, AClose); }

  static std::string Challenges(const std::vector<std::string>& AValues, bool AClose)
  {
    std::vector<std::string> fields = {"Content-Length: 0"};
    for (const std::string& value : AValues)
      fields.push_back("Proxy-Authenticate: " + value);
    if (!AClose)
      fields.push_back("Proxy-Connection: Keep-Alive");
    return TFakeHttpProxy::Reply("HTTP/1.0 407 Proxy Authentication Required", fields);
  }

  /// First connection: AOffered, bare. Second: the handshake in AScheme with AAcceptor, a
  /// few rounds at most, then 200 and an echo. Each request's scheme is recorded.
  std::vector<TScript> OfferingScripts(std::vector<std::string> AOffered, std::string AScheme,
                                       test::TGssNtlmAcceptor& AAcceptor)
  {
    return {AnswerThenClose(Challenges(AOffered, false)),
            [this, scheme = std::move(AScheme), &AAcceptor](TFakeHttpProxy& AProxy, TPeerSocket& ASocket) {
              for (int round = 0; round < 3; ++round) {
                const std::string answer = TFakeHttpProxy::FieldOf(AProxy.ReadRequest(ASocket), "Proxy-Authorization");
                Schemes.push_back(answer.substr(0, answer.find(' ')));
                TBytes reply;
                const test::TGssNtlmAcceptor::TStep step = AAcceptor.Accept(TokenOf(answer), reply);
                Steps.push_back(step);
                if (step == test::TGssNtlmAcceptor::TStep::stFailed)
                  return;
                if (step == test::TGssNtlmAcceptor::TStep::stComplete) {
                  ASocket.SendAll(TFakeHttpProxy::Reply(kOk, {}));
                  TFakeHttpProxy::Echo(ASocket);
                  return;
                }
                ASocket.SendAll(Challenge(scheme + " " + Base64(reply), false));
              }
            }};
  }

  /// First connection: the bare challenge. Second: type 1 → challenge, type 3 → verdict.
  std::vector<TScript> Scripts()
  {
    return {AnswerThenClose(Challenge("NTLM", false)), [this](TFakeHttpProxy& AProxy, TPeerSocket& ASocket) {
              TBytes challenge;
              const std::string negotiate = AProxy.ReadRequest(ASocket);
              Steps.push_back(
                Acceptor->Accept(TokenOf(TFakeHttpProxy::FieldOf(negotiate, "Proxy-Authorization")), challenge));
              ASocket.SendAll(Challenge("NTLM " + Base64(challenge), false));
              const std::string authenticate = AProxy.ReadRequest(ASocket);
              TBytes nothing;
              const test::TGssNtlmAcceptor::TStep step =
                Acceptor->Accept(TokenOf(TFakeHttpProxy::FieldOf(authenticate, "Proxy-Authorization")), nothing);
              Steps.push_back(step);
              if (step == test::TGssNtlmAcceptor::TStep::stComplete) {
                ASocket.SendAll(TFakeHttpProxy::Reply(kOk, {}));
                TFakeHttpProxy::Echo(ASocket);
              } else {
                ASocket.SendAll(Challenge("NTLM", true));
              }
            }};
  }

  std::unique_ptr<test::TGssNtlmAcceptor> Acceptor;
  std::vector<test::TGssNtlmAcceptor::TStep> Steps;
  std::vector<std::string> Schemes;
};

TEST_F(HttpProxyNtlmTest, AnAllowedSchemeRunsItsHandshakeWhereSeveralAreOffered)
{
  using S = TvoAuthorizationScheme;
  const std::vector<std::string> offered = {"Negotiate", "NTLM", "Digest realm=\"proxy\", nonce=\"n\"",
                                            "Basic realm=\"proxy\""};
  struct {
    TvoAuthorizationSchemes Allowed;
    const char* Scheme;
    const char* UserName;
  } const cases[] = {
    {{S::asNtlm}, "NTLM", "TESTDOM\\alice"},
    {{S::asNegotiate}, "Negotiate", "alice@TESTDOM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scheme);
    test::TGssNtlmAcceptor acceptor("TESTDOM:alice:secret\n", std::string_view(c.Scheme) == "Negotiate");
    Steps.clear();
    Schemes.clear();
    TFakeHttpProxy fake(OfferingScripts(offered, c.Scheme, acceptor));
    Aim(fake);
    Proxy.SetUserName(c.UserName);
    Proxy.SetPassword("secret");
    Proxy.SetAllowedAuthorizationSchemes(c.Allowed);
    Proxy.OpenTunnel("target.example", 21);
    Write(Proxy.GetConnection(), "auth");
    EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), 4), "auth");
    Proxy.Close();
    fake.Stop();
    ASSERT_FALSE(Steps.empty());
    EXPECT_EQ(Steps.back(), test::TGssNtlmAcceptor::TStep::stComplete) << acceptor.LastError();
    EXPECT_EQ(acceptor.SourceName(), "TESTDOM\\alice");
    for (const std::string& scheme : Schemes)
      EXPECT_EQ(scheme, c.Scheme);
  }
}

TEST_F(HttpProxyNtlmTest, RightPasswordOpensTheTunnel)
{
  TFakeHttpProxy fake(Scripts());
  Aim(fake);
  Proxy.SetUserName("TESTDOM\\alice");
  Proxy.SetPassword("secret");
  Proxy.OpenTunnel("target.example", 21);
  Write(Proxy.GetConnection(), "ntlm");
  EXPECT_EQ(ReadTunnel(Proxy.GetConnection(), 4), "ntlm");
  Proxy.Close();
  fake.Stop();
  EXPECT_EQ(Steps, (std::vector{test::TGssNtlmAcceptor::TStep::stContinue, test::TGssNtlmAcceptor::TStep::stComplete}));
  EXPECT_EQ(Acceptor->SourceName(), "TESTDOM\\alice");
  // The bare challenge ends the first connection; type 1 and type 3 share the second.
  EXPECT_EQ(fake.RequestConnections(), (std::vector<int>{0, 1, 1}));
}

TEST_F(HttpProxyNtlmTest, WrongPasswordEndsWithThe407)
{
  TFakeHttpProxy fake(Scripts());
  Aim(fake);
  Proxy.SetUserName("TESTDOM\\alice");
  Proxy.SetPassword("wrong");
  // The last bare challenge would start the handshake again: one retry is all it gets.
  Proxy.SetMaxAuthRetries(2);
  EXPECT_EQ(OpenTunnelError().ErrorCode(), 407);
  fake.Stop();
  EXPECT_EQ(Steps, (std::vector{test::TGssNtlmAcceptor::TStep::stContinue, test::TGssNtlmAcceptor::TStep::stFailed}));
  EXPECT_FALSE(Proxy.Active());
}

} // namespace
} // namespace vo
