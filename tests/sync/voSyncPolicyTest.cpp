// The decision for one file from the states of both sides: a table of cases.

#include "sync/voSyncPolicy.h"

#include <gtest/gtest.h>

namespace vo::test {
namespace {

using K = TvoSyncEntryKind;
using P = TvoSyncTimePrecision;
using D = TvoSyncDecision;
using O = TvoSyncOverwrite;

// Rounded down to a whole minute: 1700000000 % 60 is 20, which leaves 1699999980. The listing
// cases rely on this, since kNoon + 59 must fall in the same minute and kNoon + 60 in the next.
constexpr std::time_t kNoon = 1700000000 - 1700000000 % 60;

// Times are exact unless a case says otherwise; tpListing marks one known only to the minute.
TvoSyncFileState File(int64_t ASize, std::time_t ATime, P APrecision = P::tpExact)
{
  return {K::ekFile, ASize, ATime, APrecision};
}

// A default-constructed state stands for an entry that does not exist.
TvoSyncFileState Missing()
{
  return {};
}

struct TPolicyCase {
  const char* Name;
  TvoSyncFileState Source;
  TvoSyncFileState Target;
  O Overwrite;
  // Passed on as TargetDatedOnArrival: a target newer than the source then counts as up to date,
  // while an older one is replaced.
  bool Upload;
  // Whether the policy may answer sdAskExactTime. When false, it has to decide from the coarse
  // time it has.
  bool ExactTimeAvailable;
  D Expected;
};

// With owChanged, a different size settles the matter before any time is looked at: 6 against 5
// bytes is a copy even with a listing time. With equal sizes, exact times one second apart are a
// change, whereas a listing time covers its whole minute. With owNewer the size does not decide: a
// 5-byte source older than a 9-byte target is left alone.
const TPolicyCase kCases[] = {
  // Nothing there, or something that is not a file.
  {"NoTargetIsCopiedWithoutAskingAnything", File(5, kNoon, P::tpListing), Missing(), O::owChanged, false, true,
   D::sdCopy},
  {"ALinkInTheWayIsReplaced",
   File(5, kNoon),
   {K::ekLink, 10, kNoon, P::tpExact},
   O::owChanged,
   false,
   true,
   D::sdReplaceLink},
  {"ALinkIsReplacedEvenWhenKeepingFiles",
   File(5, kNoon),
   {K::ekLink, 10, kNoon, P::tpExact},
   O::owNever,
   false,
   false,
   D::sdReplaceLink},
  {"AFolderInTheWayIsNoFile",
   File(5, kNoon),
   {K::ekFolder, 0, kNoon, P::tpExact},
   O::owChanged,
   false,
   false,
   D::sdNotAFile},
  {"ADeviceInTheWayIsNoFile",
   File(5, kNoon),
   {K::ekOther, 0, kNoon, P::tpExact},
   O::owChanged,
   false,
   false,
   D::sdNotAFile},
  // Downloads: exact times from a machine listing.
  {"SameSizeAndExactTimeIsUpToDate", File(5, kNoon + 7), File(5, kNoon + 7), O::owChanged, false, true, D::sdUpToDate},
  {"ASecondApartIsAChange", File(5, kNoon + 7), File(5, kNoon + 8), O::owChanged, false, true, D::sdCopy},
  {"OtherSizeIsCopiedWithoutAskingTheTime", File(6, kNoon, P::tpListing), File(5, kNoon), O::owChanged, false, true,
   D::sdCopy},
  // Downloads: LIST times.
  {"ACoarseTimeWithSameSizeIsAskedFor", File(5, kNoon, P::tpListing), File(5, kNoon + 30), O::owChanged, false, true,
   D::sdAskExactTime},
  {"WithoutMdtmACoarseTimeCoversItsMinute", File(5, kNoon, P::tpListing), File(5, kNoon + 59), O::owChanged, false,
   false, D::sdUpToDate},
  {"WithoutMdtmTheNextMinuteIsAChange", File(5, kNoon, P::tpListing), File(5, kNoon + 60), O::owChanged, false, false,
   D::sdCopy},
  {"NoTimeAtAllTrustsTheSize", File(5, 0, P::tpNone), File(5, kNoon), O::owChanged, false, true, D::sdUpToDate},
  // Uploads: the server dates a copy when it arrives.
  {"UploadARemoteCopyNewerIsUpToDate", File(5, kNoon), File(5, kNoon + 3600), O::owChanged, true, true, D::sdUpToDate},
  {"UploadARemoteCopyOlderIsReplaced", File(5, kNoon + 3600), File(5, kNoon), O::owChanged, true, true, D::sdCopy},
  {"UploadACoarseRemoteTimeIsAskedFor", File(5, kNoon + 20), File(5, kNoon, P::tpListing), O::owChanged, true, true,
   D::sdAskExactTime},
  // The other overwrite rules.
  {"KeepingNeverTouchesAnExistingFile", File(6, kNoon + 100), File(5, kNoon), O::owNever, false, true,
   D::sdKeepExisting},
  {"NewerOnlyCopiesANewerSource", File(5, kNoon + 100), File(9, kNoon), O::owNewer, false, true, D::sdCopy},
  {"NewerOnlyKeepsANewerTargetOfAnotherSize", File(5, kNoon), File(9, kNoon + 100), O::owNewer, false, true,
   D::sdNotNewer},
  {"NewerOnlyAsksWhenTheTimeIsCoarse", File(5, kNoon, P::tpListing), File(9, kNoon + 10), O::owNewer, false, true,
   D::sdAskExactTime},
  {"NewerOnlyWithoutTimesKeepsTheTarget", File(5, 0, P::tpNone), File(9, kNoon), O::owNewer, false, true,
   D::sdNotNewer},
};

// Needs no set-up of its own; it only carries the case as the test's parameter.
class SyncPolicyTest : public testing::TestWithParam<TPolicyCase> {};

TEST_P(SyncPolicyTest, Decides)
{
  const TPolicyCase& c = GetParam();
  // The three fields set here and the two states are all that a case supplies, so the decision is
  // tested without a server or files.
  TvoSyncPolicy policy;
  policy.Overwrite = c.Overwrite;
  policy.TargetDatedOnArrival = c.Upload;
  policy.ExactTimeAvailable = c.ExactTimeAvailable;
  EXPECT_EQ(policy.Decide(c.Source, c.Target), c.Expected);
}

// The names are used unchanged as test names, so a new case needs a unique one made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SyncPolicyTest, testing::ValuesIn(kCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo::test
