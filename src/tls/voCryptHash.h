#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// Root of the configurable objects created by class.
class TvoConfigObject : public TObject {};

/// A message digest: Init, any number of Update calls, Done. Not thread-safe.
class TvoHash : public TvoConfigObject {
public:
  /// Starts a new digest (discarding one in progress).
  virtual void Init() = 0;
  /// The digest length in bytes (known after Init).
  virtual int32_t GetHashSize() = 0;
  /// Adds ACount bytes starting at ABuffer[AIndex].
  virtual void Update(const void* ABuffer, int32_t AIndex, int32_t ACount) = 0;
  /// Delivers the digest into AOutput (resized to its length).
  virtual void Done(TBytes& AOutput) = 0;
};

/// A digest computed by the cryptography library, chosen by algorithm identifier
/// (0x8003 MD5, 0x8004 SHA-1, 0x800C SHA-256, 0x800D SHA-384, 0x800E SHA-512).
/// Every failure raises EvoCryptError.
class TvoCryptApiHash : public TvoHash {
public:
  TvoCryptApiHash();
  ~TvoCryptApiHash() override;
  TvoCryptApiHash(const TvoCryptApiHash&) = delete;
  TvoCryptApiHash& operator=(const TvoCryptApiHash&) = delete;

  void Init() override;
  int32_t GetHashSize() override { return FHashSize; }
  void Update(const void* ABuffer, int32_t AIndex, int32_t ACount) override;
  void Done(TBytes& AOutput) override;

  virtual uint32_t GetAlgorithm() = 0;
  /// A provider name kept for callers; the library's default provider serves every digest.
  virtual std::string GetProviderName() = 0;
  virtual int32_t GetProviderType() = 0;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  int32_t FHashSize = 0;
};

/// MD5 (RFC 1321).
class TvoMd5 : public TvoCryptApiHash {
public:
  uint32_t GetAlgorithm() override { return 0x8003; }
  std::string GetProviderName() override { return "Microsoft Base Cryptographic Provider v1.0"; }
  int32_t GetProviderType() override { return 1; }
};

/// The lower-case hexadecimal MD5 digest of AText's bytes (32 characters); "" for "".
std::string GetMd5HashHex(std::string_view AText);

} // namespace VOFTP_EXPORT
