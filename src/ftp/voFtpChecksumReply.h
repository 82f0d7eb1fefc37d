#pragma once

#include "platform/voExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// The checksum in the text of a HASH reply, "SHA-256 0-49 9f86d08... name" (after the
/// reply code): the algorithm word must be AAlgorithm (case-insensitive), the second word
/// a byte range "first-end", the third AHexLength hexadecimal digits; the file name
/// that may follow is not read. AHex gets the digits in lower case, AFirst and AEnd the
/// numbers of the range as written (servers differ in whether the end is the last byte
/// or the one after it). False (outputs untouched) for anything else. Never raises.
bool ParseHashReply(std::string_view AText, std::string_view AAlgorithm, size_t AHexLength, std::string& AHex,
                    int64_t& AFirst, int64_t& AEnd);
/// The checksum in the text of an XCRC, XMD5, XSHA1 or XSHA256 reply (after the reply
/// code): the first word of exactly AHexLength hexadecimal digits, in lower case. Servers
/// differ in what they put around it (the file name, the algorithm). False (AHex
/// untouched) when no word fits. Never raises.
bool ParseXChecksumReply(std::string_view AText, size_t AHexLength, std::string& AHex);

} // namespace VOFTP_EXPORT
