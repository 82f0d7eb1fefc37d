#pragma once

// What every listing-line fuzz target checks: a parser never raises, and an entry it
// recognized and filled can be composed again.

#include "ftp/voFtpFileInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vo::fuzz {

inline std::string_view AsLine(const uint8_t* AData, size_t ASize)
{
  return ASize ? std::string_view(reinterpret_cast<const char*>(AData), ASize) : std::string_view();
}

inline TvoFtpFileInfo FuzzLine(const TvoFtpFileInfoParser& AParser, std::string_view ALine)
{
  const bool recognized = AParser.Recognizes(ALine);
  TvoFtpFileInfo entry;
  AParser.ParseInto(entry, ALine);
  if (recognized)
    AParser.ComposeLine(entry);
  return entry;
}

} // namespace vo::fuzz
