/*
 * Turns the decompressor's numeric error codes into exceptions with readable text. One function
 * maps a code to its text and the other throws both together, so a catcher can act on the number.
 */
#include "text/voZLibBase.h"

namespace vo {

const char* ZLibErrorMessage(int32_t ACode) noexcept
{
  switch (ACode) {
  case zeOldInputNotProcessed:
    return "Old input was not completely processed";
  case zeInvalidStreamOperation:
    return "Invalid Stream operation";
  case zeInvalidCrc:
    return "Uncompressing error - invalid crc";
  case zeInvalidDataSize:
    return "Uncompressing error - invalid data size";
  case zeNotByteAligned:
    return "Bit buffer is not byte aligned";
  case zeArgumentOutOfRange:
    return "Argument out of range";
  case zeStaticTreeLengthIllegal:
    return "Static tree length illegal";
  case zeWindowFull:
    return "Window is full";
  case zeInvalidOperation:
    return "Invalid operation";
  case zeHeaderChecksumIllegal:
    return "Header checksum illegal";
  case zeCompressionMethodUnknown:
    return "Compression Method unknown";
  case zeIllegalRepLengthCode:
    return "Illegal rep length code";
  case zeIllegalRepDistCode:
    return "Illegal rep dist code";
  case zeUnknownMode:
    return "Inflater unknown mode";
  case zeAdlerMismatch:
    return "Adler chksum doesn't match";
  case zeUnknownBlockType:
    return "Unknown block type ";
  case zeBrokenStoredBlock:
    return "Broken uncompressed block";
  case zeNeedDictionary:
    return "Need a dictionary";
  // zeUnknownError (-110) has no case of its own and ends here, like a number outside the
  // enumeration.
  default:
    return "Unknown error";
  }
}

// The code travels in the exception because TvoGZipInflateStream::Write reads it back through
// ErrorCode() to repeat the same failure on later writes.
void RaiseZLibError(int32_t ACode)
{
  throw EvoZLibError(ZLibErrorMessage(ACode), ACode);
}

} // namespace vo
