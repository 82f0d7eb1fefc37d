/*
 * Shared helpers for the socket tests: they build a client connection ready to open, wrap text in
 * a stream, check socket errors and run a timer for the length of a scope.
 */
#pragma once

#include "net/voSocket.h"
#include "platform/voMessageLoop.h"
#include "platform/voStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vo::test::net {

inline std::unique_ptr<TvoTcpClientConnection> NewClientConnection(int32_t ATimeOut = 5000)
{
  auto connection = std::make_unique<TvoTcpClientConnection>();
  connection->SetNetworkStream(std::make_unique<TvoNetworkStream>());
  connection->SetTimeOut(ATimeOut);
  return connection;
}

inline std::unique_ptr<TMemoryStream> StreamOf(const std::string& AData)
{
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  // Writing leaves the position at the end; without the rewind a reader would find no data.
  stream->SetPosition(0);
  return stream;
}

/// Runs AAction and checks that it raises EvoSocketError with ACode (and AMessage when
/// given).
template <typename TAction>
void ExpectSocketError(TAction AAction, int32_t ACode, const std::string& AMessage = {})
{
  // Exceptions of other types are not caught here and pass on to the caller.
  try {
    AAction();
    ADD_FAILURE() << "no EvoSocketError, expected code " << ACode;
  } catch (const EvoSocketError& error) {
    EXPECT_EQ(error.ErrorCode(), ACode) << error.Message();
    if (!AMessage.empty()) {
      EXPECT_EQ(error.Message(), AMessage);
    }
  }
}

/// A timer of the calling thread's loop, stopped with the object.
class TScopedTimer {
public:
  TScopedTimer(uint32_t AInterval, TMessageLoop::TCallback ACallback)
    : FId(CurrentMessageLoop().StartTimer(AInterval, std::move(ACallback)))
  {
  }
  ~TScopedTimer() { Stop(); }
  TScopedTimer(const TScopedTimer&) = delete;
  TScopedTimer& operator=(const TScopedTimer&) = delete;
  // Clearing FId makes a second call harmless, so the destructor may follow an explicit Stop. Call
  // it on the thread that created the timer, because the loop is looked up anew.
  void Stop()
  {
    if (FId != 0)
      CurrentMessageLoop().StopTimer(FId);
    FId = 0;
  }

private:
  TMessageLoop::TTimerId FId;
};

} // namespace vo::test::net
