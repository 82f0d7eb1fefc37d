#pragma once

#include "platform/voStream.h"

#include <cstdint>

namespace vo::test {

/// A destination that only counts what it is given (Size() is the count); a subclass may
/// look at each write before passing it on to Write here.
class TCountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t ACount) override
  {
    FPosition += ACount;
    return ACount;
  }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    FPosition = AOrigin == TSeekOrigin::soBeginning ? AOffset : FPosition + AOffset;
    return FPosition;
  }
  int64_t Size() override { return FPosition; }
  void SetSize(int64_t ANewSize) override { FPosition = ANewSize; }

private:
  int64_t FPosition = 0;
};

} // namespace vo::test
