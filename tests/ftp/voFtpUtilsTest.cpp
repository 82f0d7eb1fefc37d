/*
 * Pins down the FTP helpers that turn a host and port into the six comma-separated numbers of the
 * PORT command and back, the strict text-to-number conversions, and the proxy settings object. The
 * parser reports no failure: it fills in whatever host words it finds and gives port 0 when the
 * numbers make no valid port. The formatter is its counterpart, and a round trip ties the two
 * together. The settings tests cover defaults, copying, and the exception raised for a foreign
 * source class.
 */
#include "ftp/voFtpUtils.h"

#include "ftp/voFtpUtils_p.h"
#include "platform/voException.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vo {
namespace {

TEST(ParseHostPortArgument, ReadsAddressAndPortFromTheSixNumbers)
{
  struct TCase {
    const char* Text;
    const char* Host;
    int32_t Port;
  };
  // The last two numbers are the high and low byte of the port: 195,80 is 195 * 256 + 80 = 50000.
  const TCase cases[] = {
    {"127,0,0,1,4,1", "127.0.0.1", 1025},
    {"10,0,0,5,195,80", "10.0.0.5", 50000},
    {"192,168,0,5,255,255", "192.168.0.5", 65535},
    {"192,168,0,5,0,0", "192.168.0.5", 0},
    // Runs of commas are one separator; leading and trailing ones make no words.
    {",,1,2,,3,4,,,5,6,,", "1.2.3.4", 1286},
    // A missing or non-numeric port word counts as 0.
    {"127,0,0,1,4", "127.0.0.1", 1024},
    {"127,0,0,1,x,1", "127.0.0.1", 1},
    {"127,0,0,1,4,1)", "127.0.0.1", 1024},
    {"127,0,0,1,99999999999999999999,1", "127.0.0.1", 1},
    // Blanks in front of a number are fine, the host keeps them.
    {"192, 168, 0, 5, 19, 136", "192. 168. 0. 5", 5000},
    // Fewer than four host words leave the rest empty.
    {"1,2", "1.2..", 0},
    {"", "...", 0},
    // A port byte above 255 still counts when the whole port is valid.
    {"1,2,3,4,0,1025", "1.2.3.4", 1025},
  };
  for (const TCase& c : cases) {
    // Both outputs start with values that no case expects, so an output the parser fails to write
    // shows up, even where the port should be 0.
    std::string host = "unchanged";
    int32_t port = -1;
    ParseHostPortArgument(c.Text, host, port);
    EXPECT_EQ(host, c.Host) << c.Text;
    EXPECT_EQ(port, c.Port) << c.Text;
  }
}

TEST(ParseHostPortArgument, GivesPortZeroForNumbersThatMakeNoPort)
{
  // 256,0 makes 65536, one past the highest port, and -1,5 makes -251. The last two texts overflow
  // 32 bits when multiplied by 256; 16777216 * 256 is exactly 2^32.
  for (const char* text :
       {"1,2,3,4,256,0", "1,2,3,4,-1,5", "1,2,3,4,0,-1", "1,2,3,4,2147483647,255", "1,2,3,4,16777216,0"}) {
    std::string host;
    int32_t port = -1;
    ParseHostPortArgument(text, host, port);
    EXPECT_EQ(port, 0) << text;
    // A bad port does not spoil the host, which is still filled in.
    EXPECT_EQ(host, "1.2.3.4") << text;
  }
}

TEST(FormatPortArgument, WritesTheAddressBytesAndBothPortBytes)
{
  // 5000 is 19 * 256 + 136, hence the bytes 19 and 136.
  EXPECT_EQ(FormatPortArgument("192.168.0.5", 5000), "192,168,0,5,19,136");
  EXPECT_EQ(FormatPortArgument("127.0.0.1", 0), "127,0,0,1,0,0");
  EXPECT_EQ(FormatPortArgument("10.1.2.3", 65535), "10,1,2,3,255,255");
  // A name goes by its IPv4 address (from the hosts file, so no lookup leaves the machine).
  EXPECT_EQ(FormatPortArgument("localhost", 1025), "127,0,0,1,4,1");

  std::string host;
  int32_t port = 0;
  // 40001 travels as 156,65 and must come back unchanged.
  ParseHostPortArgument(FormatPortArgument("172.16.254.1", 40001), host, port);
  EXPECT_EQ(host, "172.16.254.1");
  EXPECT_EQ(port, 40001);
}

TEST(FtpNumbers, ConvertOnlyWholeDecimalNumbers)
{
  using ftp_detail::TextToInt64Def;
  using ftp_detail::TextToIntDef;
  // Leading spaces and one sign are accepted. A leading tab, a trailing space, group separators,
  // hex prefixes and exponents are not, and they give the default instead.
  EXPECT_EQ(TextToInt64Def("1234", -1), 1234);
  EXPECT_EQ(TextToInt64Def("  42", -1), 42);
  EXPECT_EQ(TextToInt64Def("+7", -1), 7);
  EXPECT_EQ(TextToInt64Def("-7", 0), -7);
  EXPECT_EQ(TextToInt64Def("9223372036854775807", 0), std::numeric_limits<int64_t>::max());
  // -99 is the default here because none of these texts could be read as that number.
  // 9223372036854775808 is one above the int64_t maximum and must not wrap.
  for (const char* text :
       {"", "   ", "+", "-", "+-1", "12 ", "1,234", "0x10", "$10", "1e3", "9223372036854775808", "\t1"})
    EXPECT_EQ(TextToInt64Def(text, -99), -99) << '"' << text << '"';
  EXPECT_EQ(TextToIntDef("2147483647", 0), 2147483647);
  // One step beyond either end of the 32-bit range gives the default rather than a truncated
  // number.
  EXPECT_EQ(TextToIntDef("2147483648", -1), -1);
  EXPECT_EQ(TextToIntDef("-2147483649", -1), -1);
}

TEST(FtpProxySettings, HasItsDefaultsAndCopiesAllFiveSettings)
{
  TvoFtpProxySettings settings;
  EXPECT_EQ(settings.ProxyType(), TvoFtpProxyType::ptNone);
  EXPECT_EQ(settings.Port(), 21);
  EXPECT_TRUE(settings.UserName().empty() && settings.Password().empty() && settings.Server().empty());

  TvoFtpProxySettings source;
  source.SetProxyType(TvoFtpProxyType::ptUserPass);
  source.SetUserName("proxyuser");
  source.SetPassword("proxypass");
  source.SetServer("proxy.example");
  source.SetPort(2121);
  settings.Assign(source);
  EXPECT_EQ(settings.ProxyType(), TvoFtpProxyType::ptUserPass);
  EXPECT_EQ(settings.UserName(), "proxyuser");
  EXPECT_EQ(settings.Password(), "proxypass");
  EXPECT_EQ(settings.Server(), "proxy.example");
  EXPECT_EQ(settings.Port(), 2121);

  // Assigning an object to itself must not clear its strings before they are copied.
  settings.Assign(settings);
  EXPECT_EQ(settings.Server(), "proxy.example");
  // The numeric value is checked because it is what gets stored; inserting or reordering
  // enumerators would change the meaning of saved settings.
  EXPECT_EQ(static_cast<int>(TvoFtpProxyType::ptHttpConnect), 8) << "the stored value is the position";
}

TEST(FtpProxySettings, RefusesToCopyFromAnotherKindOfObject)
{
  // A persistent class unrelated to the settings; its ClassName supplies the first name in the
  // error message.
  struct TOther : TPersistent {
    std::string ClassName() const override { return "TOther"; }
  };
  TvoFtpProxySettings settings;
  settings.SetServer("kept");
  try {
    settings.Assign(TOther());
    FAIL() << "Assign from a foreign class must raise";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "Cannot assign a TOther to a TvoFtpProxySettings.");
  }
  // The exception must come before any setting is overwritten, so the old server is still there.
  EXPECT_EQ(settings.Server(), "kept");
}

} // namespace
} // namespace vo
