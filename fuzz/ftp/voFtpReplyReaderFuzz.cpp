// Feeds arbitrary bytes to the FTP component as everything its server says, without a
// socket: the control connection hands the bytes out of memory in slices of a size the
// input chooses (one byte up to 512 KiB, enough for at most 256 reads), so that lines
// and replies are cut anywhere.
// Exercised: the reading of reply lines (multi-line replies, lone CR or LF, NUL bytes,
// endless lines and replies against the limits), reply codes, preliminary lines and
// replies that pass unasked, the character set of replies and FEAT, and the exchanges
// of a session (greeting, login, features, PWD, SIZE, NOOP, CWD, the set-up of a
// transfer, QUIT). When the bytes run out the server has closed the connection. Only
// the library's own errors may come out.
//
// Input: byte 0 chooses the slice size, byte 1 the character set and file-name
// encoding; the rest is what the server sends.
#include "ftp/voFtp.h"
#include "platform/voException.h"
#include "platform/voStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

// A control connection whose peer is a piece of memory: reads take the next slice,
// writes go nowhere, and the end of the bytes is the server's close.
class TMemoryControlConnection : public vo::TvoTcpClientConnection {
public:
  TMemoryControlConnection(std::string_view ABytes, size_t ASlice) : FBytes(ABytes), FSlice(ASlice)
  {
    SetNetworkStream(std::make_unique<vo::TvoNetworkStream>());
    SetActive(true);
  }

  bool ReadData(vo::TStream* ADestination) override
  {
    const size_t piece = std::min(FSlice, FBytes.size() - FNext);
    if (ADestination && piece > 0)
      ADestination->WriteBuffer(FBytes.data() + FNext, static_cast<int64_t>(piece));
    FNext += piece;
    if (FNext >= FBytes.size())
      SetActive(false);
    return true;
  }
  bool WriteData(vo::TStream*) override { return true; }
  void Close(bool) override { SetActive(false); }

private:
  std::string_view FBytes;
  size_t FSlice;
  size_t FNext = 0;
};

class THarnessFtp : public vo::TvoFtp {
public:
  THarnessFtp(std::string_view ABytes, size_t ASlice) : FMemory(ABytes, ASlice) {}
  ~THarnessFtp() override { FMemory.Close(false); }

  vo::TvoTcpClientConnection& GetConnection() override { return FMemory; }

private:
  TMemoryControlConnection FMemory;
};

constexpr size_t kMaxReads = 256;

const char* const kCharSets[] = {"", "utf-8", "ISO-8859-1"};
const vo::TvoFtpFileNameEncoding kEncodings[] = {vo::TvoFtpFileNameEncoding::feAutoDetect,
                                                 vo::TvoFtpFileNameEncoding::feUseUtf8,
                                                 vo::TvoFtpFileNameEncoding::feUseCharSet};

template <typename TOperation>
void Try(TOperation AOperation)
{
  try {
    AOperation();
  } catch (const vo::Exception&) {
    // Refused replies, unreadable ones and the end of the server's words end here.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize < 2)
    return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(AData) + 2, ASize - 2);
  // At most a few hundred reads, so that a large input still runs fast.
  const size_t slice = std::max(size_t{1} << (AData[0] % 20), bytes.size() / kMaxReads + 1);
  THarnessFtp ftp(bytes, slice);
  ftp.SetUserName("user");
  ftp.SetPassword("password");
  ftp.SetPassiveMode(true);
  ftp.SetCharSet(kCharSets[AData[1] % 3]);
  ftp.SetFileNameEncoding(kEncodings[(AData[1] / 3) % 3]);
  Try([&] { ftp.OpenSession(); });
  Try([&] { ftp.CurrentDirectory(); });
  Try([&] { ftp.RemoteFileSize("file"); });
  Try([&] { ftp.SendNoop(); });
  Try([&] { ftp.ChangeDirectory("dir"); });
  vo::TMemoryStream stream;
  Try([&] { ftp.RetrieveFile("file", stream, 0, 10); });
  Try([&] { ftp.SendNoop(); });
  Try([&] { ftp.CloseSession(); });
  return 0;
}
