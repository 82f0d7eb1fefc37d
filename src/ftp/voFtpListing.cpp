// The listing path of TvoFtp: LIST and NLST received line by line as the data arrives.
#include "ftp/voFtp.h"

#include "ftp/voFtpLineStream.h"
#include "ftp/voFtpTransferState.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "text/voTranslator.h"

#include <exception>

namespace vo {

namespace {

// Carries a failure of a line handler that is no Exception through the transfer, which
// ends a transfer cleanly (data connection closed, final reply read) only for Exceptions.
class EListingHandlerFailure : public Exception {
public:
  explicit EListingHandlerFailure(std::exception_ptr AOriginal)
    : Exception("The listing handler failed"), FOriginal(std::move(AOriginal))
  {
  }
  [[noreturn]] void RethrowOriginal() const { std::rethrow_exception(FOriginal); }

private:
  std::exception_ptr FOriginal;
};

} // namespace

void TvoFtp::SetMaxListingSize(int64_t AValue)
{
  if (StoreIfChanged(FMaxListingSize, AValue))
    DoChanged();
}

void TvoFtp::ReceiveListing(const std::string& AVerb, const std::string& APathMask,
                            const std::function<void(std::string_view)>& AOnLine)
{
  std::string command = AVerb;
  const std::string mask = Trim(APathMask);
  if (!mask.empty())
    command += " " + mask;

  // The character set of a line that is not UTF-8 (or of every line, when the rule does
  // not look at the bytes); decided once, the UTF-8 test made line by line.
  TMemoryStream noBytes;
  const std::string charSet = GetResponseCharSet(noBytes);
  const bool detectUtf8 =
    FUtf8Supported && FFileNameEncoding == TvoFtpFileNameEncoding::feAutoDetect && !SameText(charSet, "UTF-8");
  // Once the transfer is aborted (by a handler, or from OnProgress), nothing more is
  // reported: not the rest of what arrived, nor a last line cut short.
  bool stopped = false;
  const auto aborted = [this] { return FTransfer && FTransfer->AborSent(); };
  TvoFtpLineStream lines(FMaxListingSize, [&](std::string_view ABytes) {
    stopped = stopped || aborted();
    if (stopped)
      return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(ABytes.data());
    const auto size = static_cast<int32_t>(ABytes.size());
    const bool utf8 = detectUtf8 && TvoTranslator::IsUtf8Range(bytes, size, 0, size);
    const std::string line = TvoTranslator::GetString(bytes, size, utf8 ? "UTF-8" : charSet);
    try {
      AOnLine(line);
    } catch (const Exception&) {
      throw;
    } catch (...) {
      throw EListingHandlerFailure(std::current_exception());
    }
    stopped = aborted();
  });
  try {
    {
      TTransferScope transfer(*this, 0, -1);
      RunReceive(command, lines, 0);
    }
    if (!stopped)
      lines.Finish();
  } catch (const EListingHandlerFailure& e) {
    e.RethrowOriginal();
  }
}

void TvoFtp::ReceiveList(TStringList& AList, const std::string& APathMask, bool ADetailed)
{
  TStringList lines;
  ReceiveListing(ADetailed ? "LIST" : "NLST", APathMask,
                 [&lines](std::string_view ALine) { lines.Add(std::string(ALine)); });
  // Moved, not copied: a list of names is held once.
  if (!lines.Empty())
    AList.Assign(std::move(lines));
}

} // namespace vo
