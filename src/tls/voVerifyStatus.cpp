#include "tls/voVerifyStatus.h"

#include <openssl/x509_vfy.h>

namespace vo {

bool IsNameMismatchStatus(int32_t AStatus) noexcept
{
  return AStatus == X509_V_ERR_HOSTNAME_MISMATCH || AStatus == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

} // namespace vo
