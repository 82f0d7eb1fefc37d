#pragma once

// Feeding a decoding stream the way a network read does: in pieces of a given size.
#include "platform/voStream.h"

#include <cstddef>
#include <cstdint>

/// Writes ASize bytes of AData to AStream in pieces of APiece bytes (the last may be shorter).
inline void WriteInPieces(vo::TStream& AStream, const uint8_t* AData, size_t ASize, size_t APiece)
{
  for (size_t at = 0; at < ASize; at += APiece)
    AStream.Write(AData + at, static_cast<int64_t>(ASize - at < APiece ? ASize - at : APiece));
}
