// A server that answers our ClientHello with arbitrary bytes: the client engine either
// goes on with a step result or raises EvoSSPIError, and never crashes.
#include "platform/voStream.h"
#include "tls/voSspiTls.h"

#include <cstddef>
#include <cstdint>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  vo::TvoTlsClientSspi client;
  client.SetTargetName("localhost");
  vo::TvoCertificateList none(false);
  vo::TMemoryStream buffer;
  try {
    client.Negotiate(buffer, none, false);
    // Fed in two pieces, as a server's bytes may arrive.
    const size_t half = ASize / 2;
    for (auto [from, count] : {std::pair<size_t, size_t>{0, half}, {half, ASize - half}}) {
      vo::TMemoryStream input;
      if (count > 0)
        input.WriteBuffer(AData + from, static_cast<int64_t>(count));
      input.SetPosition(0);
      const vo::TvoTlsResult result = client.Negotiate(input, none, false);
      if (result == vo::trNeedCertificate)
        client.Negotiate(input, none, true);
    }
    vo::TMemoryStream token;
    client.Shutdown(token);
  } catch (const vo::EvoSSPIError&) {
  }
  return 0;
}
