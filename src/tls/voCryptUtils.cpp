/*
 * Turns a failed library call into an exception; taking the error empties the queue, so no stale
 * entry explains a later failure.
 */
#include "tls/voCryptUtils.h"

#include "platform/voFormat.h"
#include "tls/voCryptAPI.h"

namespace vo {

void RaiseCryptError(std::string_view AFunctionName)
{
  const uint32_t code = TakeCryptoLibraryError();
  std::string text = CryptoLibraryErrorText(code);
  if (text.empty())
    text = Format("%s error - %d", std::string(AFunctionName), static_cast<int32_t>(code));
  throw EvoCryptError(text, static_cast<int32_t>(code));
}

} // namespace vo
