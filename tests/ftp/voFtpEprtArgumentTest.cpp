/*
 * Checks that FormatEprtArgument puts family 1 or 2, the address and the port between bars, with
 * IPv6 letters in upper case, and throws EvoSocketError for anything else.
 */
#include "ftp/voFtpEprtArgument.h"

#include "net/voSocketUtils.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(FormatEprtArgument, NamesTheFamilyTheAddressAndThePort)
{
  EXPECT_EQ(FormatEprtArgument("127.0.0.1", 1025), "|1|127.0.0.1|1025|");
  EXPECT_EQ(FormatEprtArgument("10.1.2.3", 65535), "|1|10.1.2.3|65535|");
  EXPECT_EQ(FormatEprtArgument("::1", 50000), "|2|::1|50000|");
  EXPECT_EQ(FormatEprtArgument("2001:db8::7", 21), "|2|2001:DB8::7|21|");
}

TEST(FormatEprtArgument, RefusesWhatIsNoAddressOrNoPort)
{
  struct TCase {
    const char* Address;
    int32_t Port;
    int32_t Code;
  };
  const TCase cases[] = {
    {"", 21, seInvalidHostAddress},  {"localhost", 21, seInvalidHostAddress}, {"1.2.3.4|5", 21, seInvalidHostAddress},
    {"127.0.0.1", 0, seInvalidPort}, {"127.0.0.1", 65536, seInvalidPort},     {"::1", -1, seInvalidPort},
  };
  for (const TCase& c : cases) {
    try {
      FormatEprtArgument(c.Address, c.Port);
      ADD_FAILURE() << c.Address << " " << c.Port;
    } catch (const EvoSocketError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << c.Address << " " << c.Port;
    }
  }
}

} // namespace
} // namespace vo
