/*
 * Checks the settings of the TLS client component and the streams it builds from them, with no
 * server involved. Setters report real changes through OnChanged, the mode and port decide which
 * kind of stream CreateNetworkStream returns, and CreateTlsStream copies the current settings into
 * a new stream. The events of such a stream lead back to the handlers of the component, which are
 * looked up when the event fires, so they can be assigned after the stream exists.
 */
#include "client/voTcpClientTls.h"

#include <gtest/gtest.h>

#include <functional>

namespace vo {
namespace {

class TClientWithDefaultPort : public TvoTcpClientTls {
public:
  // Gives ctAutomatic a port to compare with: 21 means plain at first, another port means TLS from
  // the start.
  int32_t GetDefaultPort() override { return 21; }
};

// Covers the defaults first, because the setter calls below rely on them: each value set there has
// to differ from its default, or the first call would not count as a change.
TEST(TvoTcpClientTls, DefaultsAndEverySetterFiresOnChangedOncePerChange)
{
  TvoTcpClientTls client;
  EXPECT_EQ(client.UseTLS(), ctNone);
  EXPECT_TRUE(client.CertificateFlags().Empty());
  EXPECT_TRUE(client.CertChainFlags().Empty());
  EXPECT_EQ(client.CertChainRetrievalTimeout(), 0);
  EXPECT_EQ(client.TLSFlags(), (TvoTlsFlags{tfUseTLS, tfUseTLS11, tfUseTLS12, tfUseTLS13}));
  EXPECT_TRUE(client.UseSystemTLSFlags());
  EXPECT_FALSE(client.SendRootCertificate());
  EXPECT_FALSE(client.UseStrongCryptoAlgorithms());
  EXPECT_EQ(client.SecurityPackage(), "");
  EXPECT_EQ(client.TrustedCAFile(), "");
  EXPECT_EQ(client.TrustedCAFolder(), "");

  int changes = 0;
  client.OnChanged = [&](TObject* ASender) {
    EXPECT_EQ(ASender, &client);
    ++changes;
  };
  // Each entry is run twice in a row. The first one takes the count from 0 to 1 and its repeat
  // leaves it at 1; after all eleven entries the count is 11.
  const std::function<void()> setters[] = {
    [&] { client.SetUseTLS(ctExplicit); },
    [&] { client.SetCertificateFlags({cfIgnoreDateInvalid}); },
    [&] { client.SetCertChainFlags({rfCheckAll}); },
    [&] { client.SetCertChainRetrievalTimeout(1500); },
    [&] {
      client.SetTLSFlags({tfUseTLS12, tfUseTLS13});
    },
    [&] { client.SetUseSystemTLSFlags(false); },
    [&] { client.SetSendRootCertificate(true); },
    [&] { client.SetUseStrongCryptoAlgorithms(true); },
    [&] { client.SetSecurityPackage("Custom"); },
    [&] { client.SetTrustedCAFile("/etc/voftp/ca.pem"); },
    [&] { client.SetTrustedCAFolder("/etc/voftp/ca"); },
  };
  for (const auto& set : setters) {
    const int before = changes;
    set();
    EXPECT_EQ(changes, before + 1);
    set(); // the same value again
    EXPECT_EQ(changes, before + 1);
  }
}

TEST(TvoTcpClientTls, ModeAndPortDecideBetweenPlainAndImplicitTls)
{
  // Tls tells whether a new stream is encrypted from the start, Explicit whether a later switch is
  // allowed. With ctAutomatic, port 21 equals the default port and gives a plain stream that may
  // switch, while 990 differs and gives a TLS stream. The other modes ignore the port.
  struct TCase {
    TvoClientTlsMode Mode;
    int32_t Port;
    bool Tls;
    bool Explicit;
  } cases[] = {
    {ctNone, 21, false, false},      {ctNone, 990, false, false},    {ctAutomatic, 21, false, true},
    {ctAutomatic, 990, true, false}, {ctImplicit, 21, true, false},  {ctImplicit, 990, true, false},
    {ctExplicit, 21, false, true},   {ctExplicit, 990, false, true},
  };
  for (const auto& c : cases) {
    TClientWithDefaultPort client;
    client.SetUseTLS(c.Mode);
    client.SetPort(c.Port);
    auto stream = client.CreateNetworkStream();
    EXPECT_EQ(dynamic_cast<TvoTlsNetworkStream*>(stream.get()) != nullptr, c.Tls)
      << "mode " << int(c.Mode) << " port " << c.Port;
    // Only the rows that must refuse the switch call it; the others would need an open connection,
    // and there is none here.
    if (!c.Explicit) {
      EXPECT_FALSE(client.StartExplicitTls()) << "mode " << int(c.Mode) << " port " << c.Port;
    }
  }
  // Without a default port of its own every port counts as another one.
  TvoTcpClientTls plain;
  plain.SetUseTLS(ctAutomatic);
  plain.SetPort(21);
  // The temporary stream lives until the end of this statement, so the cast result may be compared
  // here but not kept.
  EXPECT_NE(dynamic_cast<TvoTlsNetworkStream*>(plain.CreateNetworkStream().get()), nullptr);
}

// The values set here differ from the defaults, so a setting that is not handed to the stream
// shows up as a mismatch.
TEST(TvoTcpClientTls, TlsStreamsTakeTheSettingsOfTheirCreationAndReportToTheComponent)
{
  TvoTcpClientTls client;
  client.SetServer("ftp.example.org");
  client.SetCertificateFlags({cfIgnoreCommonNameInvalid});
  client.SetCertChainFlags({rfCheckEndOnly});
  client.SetCertChainRetrievalTimeout(250);
  client.SetTLSFlags({tfUseTLS13});
  client.SetUseSystemTLSFlags(false);
  client.SetSendRootCertificate(true);
  client.SetUseStrongCryptoAlgorithms(true);
  client.SetSecurityPackage("Pkg");
  client.SetTrustedCAFile("ca.pem");
  client.SetTrustedCAFolder("ca-folder");
  auto stream = client.CreateTlsStream();
  EXPECT_EQ(stream->TrustedAuthorities(), (TvoTrustedAuthorities{"ca.pem", "ca-folder"}));
  EXPECT_EQ(stream->TargetName(), "ftp.example.org");
  EXPECT_EQ(stream->CertificateFlags(), TvoCertificateVerifyFlags{cfIgnoreCommonNameInvalid});
  EXPECT_EQ(stream->CertChainFlags(), TvoCertificateChainVerifyFlags{rfCheckEndOnly});
  EXPECT_EQ(stream->CertChainRetrievalTimeout(), 250);
  EXPECT_EQ(stream->TLSFlags(), TvoTlsFlags{tfUseTLS13});
  EXPECT_FALSE(stream->UseSystemTLSFlags());
  EXPECT_TRUE(stream->SendRootCertificate());
  EXPECT_TRUE(stream->UseStrongCryptoAlgorithms());
  EXPECT_EQ(stream->SecurityPackage(), "Pkg");

  // A later change is for the next stream only.
  client.SetTLSFlags(kDefaultTlsFlags);
  client.SetServer("other.example.org");
  EXPECT_EQ(stream->TLSFlags(), TvoTlsFlags{tfUseTLS13});
  EXPECT_EQ(stream->TargetName(), "ftp.example.org");
  EXPECT_EQ(client.CreateTlsStream()->TLSFlags(), kDefaultTlsFlags);

  // The stream's events reach the component's handlers with the component as sender.
  TObject* sender = nullptr;
  client.OnVerifyServer = [&](TObject* ASender, TvoCertificate*, const std::string& AText, int32_t ACode,
                              bool& AVerified) {
    sender = ASender;
    EXPECT_EQ(AText, "certificate has expired");
    EXPECT_EQ(ACode, 10);
    AVerified = true;
  };
  bool verified = false;
  // Fires the event by hand, without a handshake. The stream passes itself as sender, yet the
  // handler must see the client, and its answer must come back through the reference: verified
  // goes from false to true.
  stream->OnVerifyPeer(stream.get(), nullptr, "certificate has expired", 10, verified);
  EXPECT_EQ(sender, &client);
  EXPECT_TRUE(verified);

  client.OnGetCertificate = [&](TObject* ASender, TvoCertificate*&, TvoCertificateList&, bool& AHandled) {
    sender = ASender;
    AHandled = true;
  };
  // Cleared so that the check below cannot pass on the sender left by the previous event.
  sender = nullptr;
  TvoCertificate* certificate = nullptr;
  TvoCertificateList extra(false);
  bool handled = false;
  stream->OnGetCertificate(stream.get(), certificate, extra, handled);
  EXPECT_EQ(sender, &client);
  EXPECT_TRUE(handled);
}

} // namespace
} // namespace vo
