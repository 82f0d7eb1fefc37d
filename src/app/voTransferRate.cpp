#include "app/voTransferRate.h"

#include "app/voFileRow.h"

#include <cmath>

namespace vo {

namespace {

constexpr int64_t kShortestMs = 500;

} // namespace

void TvoTransferRate::Note(int64_t APosition, int64_t ANowMs)
{
  // A position behind the last one (a resumed transfer's first report) starts anew.
  if (!FSamples.empty() && APosition < FSamples.back().second)
    FSamples.clear();
  FSamples.emplace_back(ANowMs, APosition);
  // The oldest sample kept is the last one older than the window, so that the window is
  // always covered.
  while (FSamples.size() > 2 && ANowMs - FSamples[1].first >= kWindowMs)
    FSamples.pop_front();
}

double TvoTransferRate::BytesPerSecond() const
{
  if (FSamples.size() < 2)
    return 0;
  const int64_t ms = FSamples.back().first - FSamples.front().first;
  if (ms < kShortestMs)
    return 0;
  return static_cast<double>(FSamples.back().second - FSamples.front().second) * 1000.0 / static_cast<double>(ms);
}

int64_t TvoTransferRate::SecondsLeft(int64_t ATotal) const
{
  const double speed = BytesPerSecond();
  if (speed <= 0 || ATotal < 0 || FSamples.empty())
    return -1;
  const int64_t left = std::max<int64_t>(ATotal - FSamples.back().second, 0);
  return static_cast<int64_t>(std::ceil(static_cast<double>(left) / speed));
}

QString DurationInWords(int64_t ASeconds)
{
  if (ASeconds < 60)
    return QStringLiteral("%1 s").arg(ASeconds);
  if (ASeconds < 3600)
    return QStringLiteral("%1 min %2 s").arg(ASeconds / 60).arg(ASeconds % 60);
  return QStringLiteral("%1 h %2 min").arg(ASeconds / 3600).arg(ASeconds % 3600 / 60);
}

QString ProgressInWords(int64_t APosition, int64_t ATotal, const TvoTransferRate& ARate)
{
  QString text = ReadableSize(APosition);
  if (ATotal >= 0)
    text += QStringLiteral(" of %1").arg(ReadableSize(ATotal));
  const double speed = ARate.BytesPerSecond();
  if (speed > 0)
    text += QStringLiteral(", %1/s").arg(ReadableSize(static_cast<int64_t>(speed)));
  const int64_t left = ARate.SecondsLeft(ATotal);
  if (left >= 0)
    text += QStringLiteral(", %1 left").arg(DurationInWords(left));
  return text;
}

} // namespace vo
