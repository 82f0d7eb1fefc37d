/*
 * Computes message digests through OpenSSL's EVP interface. Init fetches the digest for the
 * identifier that GetAlgorithm returns and prepares a context, Update feeds bytes into it and Done
 * hands out the result. Update and Done run Init themselves when there is no context yet. Done
 * leaves the finished context in place, so another digest must start with Init.
 */
#include "tls/voCryptHash.h"

#include "platform/voTextCase.h"
#include "text/voTranslator.h"
#include "text/voUtils.h"
#include "tls/voCryptAPI.h"
#include "tls/voCryptUtils.h"

#include <openssl/evp.h>

namespace vo {

namespace {

const char* DigestName(uint32_t AAlgorithm) noexcept
{
  switch (AAlgorithm) {
  case 0x8003:
    return "MD5";
  case 0x8004:
    return "SHA1";
  case 0x800C:
    return "SHA256";
  case 0x800D:
    return "SHA384";
  case 0x800E:
    return "SHA512";
  default:
    return nullptr;
  }
}

} // namespace

struct TvoCryptApiHash::TImpl {
  EVP_MD_CTX* Context = nullptr;
  EVP_MD* Digest = nullptr;

  ~TImpl() { Release(); }
  // Both free calls accept null, and the cleared pointers let the destructor release again. A null
  // Context is also what makes Update and Done run Init.
  void Release() noexcept
  {
    EVP_MD_CTX_free(Context);
    Context = nullptr;
    EVP_MD_free(Digest);
    Digest = nullptr;
  }
};

TvoCryptApiHash::TvoCryptApiHash() : FImpl(std::make_unique<TImpl>()) {}

TvoCryptApiHash::~TvoCryptApiHash() = default;

void TvoCryptApiHash::Init()
{
  FImpl->Release();
  // Cleared along with the old state, so a failed fetch leaves GetHashSize at 0.
  FHashSize = 0;
  InitCryptoLibrary();
  const char* name = DigestName(GetAlgorithm());
  FImpl->Digest = name ? EVP_MD_fetch(nullptr, name, nullptr) : nullptr;
  if (!FImpl->Digest)
    RaiseCryptError("EVP_MD_fetch");
  FImpl->Context = EVP_MD_CTX_new();
  if (!FImpl->Context || EVP_DigestInit_ex(FImpl->Context, FImpl->Digest, nullptr) != 1)
    RaiseCryptError("EVP_DigestInit_ex");
  FHashSize = EVP_MD_get_size(FImpl->Digest);
}

void TvoCryptApiHash::Update(const void* ABuffer, int32_t AIndex, int32_t ACount)
{
  if (!FImpl->Context)
    Init();
  if (ACount <= 0)
    return;
  const auto* bytes = static_cast<const uint8_t*>(ABuffer) + AIndex;
  if (EVP_DigestUpdate(FImpl->Context, bytes, static_cast<size_t>(ACount)) != 1)
    RaiseCryptError("EVP_DigestUpdate");
}

void TvoCryptApiHash::Done(TBytes& AOutput)
{
  if (!FImpl->Context)
    Init();
  // Init has set FHashSize, so the buffer fits the whole digest: 16 bytes for MD5, which
  // GetMd5HashHex turns into 32 characters.
  TvoCryptData digest(FHashSize);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(FImpl->Context, digest.Data(), &length) != 1)
    RaiseCryptError("EVP_DigestFinal_ex");
  AOutput.assign(digest.Data(), digest.Data() + length);
}

std::string GetMd5HashHex(std::string_view AText)
{
  if (AText.empty())
    return {};
  const TBytes bytes = TvoTranslator::GetBytes(AText); // no character set: the bytes as they are
  TvoMd5 hash;
  hash.Init();
  hash.Update(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
  TBytes digest;
  hash.Done(digest);
  return LowerCase(BytesToHex(digest));
}

} // namespace vo
