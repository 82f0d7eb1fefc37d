#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstddef>
#include <cstdint>

namespace vo VOFTP_EXPORT {

/// A running 32-bit checksum.
class TvoCheckSum : public TObject {
public:
  virtual void Reset() noexcept = 0;
  virtual void Update(uint8_t AByte) noexcept = 0;
  virtual void Update(const uint8_t* AData, size_t ACount) noexcept = 0;

  uint32_t Value() const noexcept { return FValue; }

protected:
  uint32_t FValue = 0;
};

/// CRC-32 of gzip (reflected polynomial 0xEDB88320); starts at 0.
class TvoCrc32 : public TvoCheckSum {
public:
  void Reset() noexcept override { FValue = 0; }
  void Update(uint8_t AByte) noexcept override;
  void Update(const uint8_t* AData, size_t ACount) noexcept override;
};

/// Adler-32 of the zlib format (modulus 65521); starts at 1.
class TvoAdler32 : public TvoCheckSum {
public:
  TvoAdler32() noexcept { FValue = 1; }
  void Reset() noexcept override { FValue = 1; }
  void Update(uint8_t AByte) noexcept override;
  void Update(const uint8_t* AData, size_t ACount) noexcept override;
};

} // namespace VOFTP_EXPORT
