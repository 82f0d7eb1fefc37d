/*
 * Checks how IP addresses are parsed, stored and written back as text, and how host names become
 * addresses. The address tests parse a text and then look at family, size, port and text of the
 * same object, also after a failed parse. The factory tests cover failures that raise a socket
 * error instead of returning false. The resolver tests use literals and localhost, so some depend
 * on the machine's own name setup.
 */
#include "net/voIpAddress.h"

#include "net/voNetTestUtils.h"
#include "net/voSocketUtils.h"
#include "platform/voStringList.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using test::net::ExpectSocketError;

// Input goes to Parse, and Text is what ToString must then return.
struct TTextCase {
  const char* Input;
  const char* Text;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TTextCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Input;
}

class IPv6TextForm : public testing::TestWithParam<TTextCase> {};

// The first run of zero groups becomes "::" if it has two or more groups; later runs are written
// out. For 0:0:1::1 the first run has two zeros and is shortened, though the later one has four.
// For 1:0:2:: the first run is a single zero, so it stays 0 and the five zeros after it are
// spelled out too.
TEST_P(IPv6TextForm, WritesUpperCaseGroupsAndShortensOnlyTheFirstZeroRun)
{
  TvoIPAddress6 address;
  ASSERT_TRUE(address.Parse(GetParam().Input));
  EXPECT_EQ(address.GetFamily(), 23);
  EXPECT_TRUE(address.IsIPv6());
  EXPECT_EQ(address.ToString(), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
  Addresses, IPv6TextForm,
  testing::Values(TTextCase{"2001:db8:0:1::1", "2001:DB8:0:1:0:0:0:1"}, TTextCase{"fe80::1:2", "FE80::1:2"},
                  TTextCase{"::1", "::1"}, TTextCase{"1::", "1::"}, TTextCase{"::", "::"},
                  TTextCase{"1:0:2::", "1:0:2:0:0:0:0:0"}, TTextCase{"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},
                  TTextCase{"0:1::", "0:1:0:0:0:0:0:0"},
                  TTextCase{"abcd:ef01:2345:6789:abcd:ef01:2345:6789", "ABCD:EF01:2345:6789:ABCD:EF01:2345:6789"},
                  TTextCase{"0:0:1::1", "::1:0:0:0:0:1"}));

TEST(IPAddress6, ServesIPv4TextsToo)
{
  TvoIPAddress6 address;
  ASSERT_TRUE(address.Parse("192.0.2.10"));
  EXPECT_EQ(address.GetFamily(), 2);
  EXPECT_FALSE(address.IsIPv6());
  // The size follows the family held, not the class: 16 bytes for IPv4 here, 28 for IPv6 in the
  // wildcard test.
  EXPECT_EQ(address.GetSize(), 16);
  address.SetPort(2121);
  EXPECT_EQ(address.GetPort(), 2121);
  EXPECT_EQ(address.ToString(), "192.0.2.10");
}

TEST(IPAddress6, EmptyAddressHasNothingToOffer)
{
  TvoIPAddress6 address;
  // A host name is no literal, so Parse returns false and the object stays empty. The getters then
  // answer with null, 0 or empty text, while SetPort raises.
  EXPECT_FALSE(address.Parse("ftp.example.com"));
  EXPECT_EQ(address.GetSockAddr(), nullptr);
  EXPECT_EQ(address.GetFamily(), 0);
  EXPECT_EQ(address.GetSize(), 0);
  EXPECT_EQ(address.GetPort(), 0);
  EXPECT_EQ(address.ToString(), "");
  ExpectSocketError([&] { address.SetPort(21); }, -2, "Invalid host address");
}

TEST(IPAddress6, WildcardAddresses)
{
  TvoIPAddress6 address;
  address.SetAnyAddress(23);
  EXPECT_EQ(address.ToString(), "::");
  EXPECT_EQ(address.GetSize(), 28);
  address.SetAnyAddress(2);
  EXPECT_EQ(address.ToString(), "0.0.0.0");
}

TEST(IPAddress4, ParsesDottedTextOnly)
{
  TvoIPAddress4 address;
  ASSERT_TRUE(address.Parse("10.1.2.3"));
  EXPECT_EQ(address.GetFamily(), 2);
  EXPECT_EQ(address.GetSize(), 16);
  address.SetPort(65535);
  EXPECT_EQ(address.GetPort(), 65535);
  EXPECT_EQ(address.ToString(), "10.1.2.3");
  EXPECT_FALSE(address.Parse("255.255.255.255"));
  EXPECT_FALSE(address.Parse("::1"));
  EXPECT_FALSE(address.Parse("host"));
  // A failed parse also drops the address held before, here 10.1.2.3.
  EXPECT_EQ(address.GetFamily(), 0);
}

TEST(IPAddress, BadPortsAndFamiliesAreRefused)
{
  TvoIPAddress4 address4;
  TvoIPAddress6 address6;
  // An empty TvoIPAddress6 refuses even port 21 with -2, so it needs a family before the port
  // check can be tested.
  address6.SetFamily(2);
  ExpectSocketError([&] { address4.SetPort(-1); }, -3, "Invalid port number");
  ExpectSocketError([&] { address6.SetPort(-1); }, -3, "Invalid port number");
  ExpectSocketError([&] { address4.SetFamily(17); }, -7, "Invalid address family");
  ExpectSocketError([&] { address4.SetFamily(23); }, -7, "Invalid address family");
  ExpectSocketError([&] { address6.SetFamily(17); }, -7, "Invalid address family");
  ExpectSocketError([&] { TvoIPAddress::CreateForFamily(0); }, -7, "Invalid address family");
}

TEST(IPAddress, CreateFromTextTakesLiteralsOfEitherFamily)
{
  EXPECT_EQ(TvoIPAddress::CreateFromText("::1")->GetFamily(), 23);
  EXPECT_EQ(TvoIPAddress::CreateFromText("127.0.0.1")->GetFamily(), 2);
  for (const char* text : {"localhost", "", "1.2.3.4.5", "[::1]", "::g", " 10.0.0.1:21"})
    ExpectSocketError([&] { TvoIPAddress::CreateFromText(text); }, -2, "Invalid host address");
}

TEST(IPAddress, BindAddressFallsBackToTheWildcardOfTheFamily)
{
  EXPECT_EQ(TvoIPAddress::CreateBindAddress("", true)->ToString(), "::");
  EXPECT_EQ(TvoIPAddress::CreateBindAddress("", false)->ToString(), "0.0.0.0");
  EXPECT_EQ(TvoIPAddress::CreateBindAddress("127.0.0.2", true)->ToString(), "127.0.0.2");
  EXPECT_EQ(TvoIPAddress::CreateBindAddress("", 23)->GetFamily(), 23);
}

TEST(IPAddress, IsIPAddress)
{
  EXPECT_TRUE(IsIPAddress("::1"));
  EXPECT_TRUE(IsIPAddress("10.0.0.1"));
  EXPECT_TRUE(IsIPAddress("2001:db8::1"));
  EXPECT_FALSE(IsIPAddress(""));
  EXPECT_FALSE(IsIPAddress("localhost"));
}

TEST(IPAddress, IsPrivateAddressLooksAtTheTextOnly)
{
  // For 172 the second number must lie in 16 to 31, so both edges are tried from both sides. 0016
  // counts as decimal 16; read as octal it would be 14 and fall outside. 99999999999 does not fit
  // in 32 bits and must not wrap into the range.
  const std::pair<const char*, bool> cases[] = {
    {"192.168.1.1", true},    {"10.0.0.1", true},
    {"172.15.0.1", false},    {"172.16.0.1", true},
    {"172.31.255.255", true}, {"172.32.0.1", false},
    {"172.x.0.1", false},     {"172.", false},
    {"8.8.8.8", false},       {"192.169.0.1", false},
    {"10x", false},           {"", false},
    {"172.0016.1.1", true},   {"172.99999999999.1.1", false},
  };
  for (const auto& [text, isPrivate] : cases)
    EXPECT_EQ(IsPrivateAddress(text), isPrivate) << text;
}

TEST(HostResolver, LiteralsComeBackUnchanged)
{
  EXPECT_EQ(ResolveHost("2001:db8::1", false), "2001:db8::1");
  EXPECT_EQ(ResolveHost("192.0.2.1", true), "192.0.2.1");
  EXPECT_EQ(TvoHostResolver4().Resolve("192.0.2.1"), "192.0.2.1");
}

TEST(HostResolver, ResolvesLocalhost)
{
  EXPECT_EQ(ResolveHost("localhost", false), "127.0.0.1");
  EXPECT_EQ(TvoHostResolver4().Resolve("localhost"), "127.0.0.1");
  TStringList all;
  // ResolveAll must replace the list's content, so this entry has to be gone afterwards.
  all.Add("stale");
  TvoHostResolver6(false).ResolveAll("localhost", all);
  ASSERT_GE(all.Count(), 1);
  EXPECT_NE(all.IndexOf("127.0.0.1"), -1);
  EXPECT_EQ(all.IndexOf("stale"), -1);
  TvoHostResolver4().ResolveAll("localhost", all);
  EXPECT_EQ(all.IndexOf("127.0.0.1"), 0);
}

TEST(HostResolver, PreferIPv6PicksTheIPv6AddressOfANameWithBoth)
{
  TStringList all;
  TvoHostResolver6(false).ResolveAll("localhost", all);
  if (all.IndexOf("::1") == -1)
    GTEST_SKIP() << "localhost has no IPv6 address in this machine's hosts file";
  EXPECT_EQ(ResolveHost("localhost", true), "::1");
  EXPECT_EQ(ResolveHost("localhost", false), "127.0.0.1");
}

TEST(HostResolver, FailureCarriesTheResolverCodeAndText)
{
  // The empty name fails inside the resolver without asking any server.
  try {
    ResolveHost("", false);
    ADD_FAILURE() << "no error";
  } catch (const EvoSocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 11001);
    EXPECT_FALSE(error.Message().empty());
  }
}

} // namespace
} // namespace vo
