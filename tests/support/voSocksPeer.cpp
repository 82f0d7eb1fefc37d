/*
 * Plays a fixed list of receive and reply steps to one client and records what it sent. The
 * handler given to TLoopbackPeer fills the record; Requests and Tunnelled join the peer before
 * they copy from it, so the script has ended by then.
 */
#include "support/voSocksPeer.h"

#include <chrono>
#include <thread>

namespace vo::test {

namespace {

// Long enough for the client to read one piece before the next one arrives.
constexpr int kPieceGapMs = 30;

} // namespace

TScriptedSocksPeer::TScriptedSocksPeer(std::vector<TSocksStep> ASteps, TAfterSteps AAfter, bool AIPv6)
  : FRecord(std::make_shared<TRecord>())
{
  FPeer = std::make_unique<TLoopbackPeer>(
    [record = FRecord, steps = std::move(ASteps), AAfter](TPeerSocket& ASocket) {
      for (const TSocksStep& step : steps) {
        // A step with Receive 0 still adds an empty entry, so Requests()[i] belongs to step i.
        record->Requests.push_back(step.Receive > 0 ? ASocket.ReceiveExactly(step.Receive) : std::string());
        for (size_t piece = 0; piece < step.Reply.size(); ++piece) {
          if (piece > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPieceGapMs));
          ASocket.SendAll(step.Reply[piece]);
        }
      }
      if (AAfter == TAfterSteps::asHangUp) {
        ASocket.Close();
        return;
      }
      if (AAfter == TAfterSteps::asRecord) {
        record->Tunnelled = ASocket.ReceiveUntilClose();
        return;
      }
      // Echo in small slices until the client closes.
      for (;;) {
        // Asking for more than one byte would hold back the echo until that many had arrived.
        const std::string data = ASocket.ReceiveExactly(1);
        if (data.empty())
          break;
        record->Tunnelled += data;
        if (!ASocket.SendAll(data))
          break;
      }
    },
    AIPv6);
}

std::vector<std::string> TScriptedSocksPeer::Requests()
{
  FPeer->Join();
  return FRecord->Requests;
}

std::string TScriptedSocksPeer::Tunnelled()
{
  FPeer->Join();
  return FRecord->Tunnelled;
}

std::string Bytes(std::initializer_list<int> AValues)
{
  std::string result;
  // Zero bytes stay in the string: {5, 0} gives a length of 2.
  for (const int value : AValues)
    result.push_back(static_cast<char>(value));
  return result;
}

} // namespace vo::test
