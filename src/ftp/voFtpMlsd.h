#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"

#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// Reads one line of an MLSD listing (or the fact line of an MLST reply without its
/// leading space) into a cleared AEntry:
///   line  = *(fact ";") SP name        fact = fact-name "=" value
/// The name is everything after the first space, kept whole (spaces, leading spaces and
/// semicolons included). Fact names are case-insensitive; facts this parser does not use
/// are skipped, a last fact without its ";" is taken. Used facts: type (file, dir, cdir,
/// pdir, OS.unix=slink or symlink; any other type is kept in EntryType), size, modify
/// (UTC, fractions kept to the millisecond), perm, unix.mode (octal, also as "0o644"),
/// unix.owner, unix.ownername,
/// unix.uid, unix.group, unix.groupname, unix.gid. False, with AEntry cleared, for a
/// line without a space, without a name, or with a fact that has no "=" or no name.
/// Never raises.
bool ParseMlsdLine(TvoFtpFileInfo& AEntry, std::string_view ALine);

/// The machine listing format as a parser of the registry's kind. It is not in the
/// process-wide registry: its lines come only from MLSD and MLST, which ask for them.
class TvoMlsdFileInfoParser : public TvoFtpFileInfoParser {
public:
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  /// "type=...;size=...;modify=...;perm=...;unix.mode=...; name" with the facts the entry has.
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
  /// On a cleared AEntry (the only way the registry calls it).
  bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
};

/// The argument of "OPTS MLST" that asks for the facts ParseMlsdLine uses among those
/// the FEAT line AFeature offers ("MLST type*;size*;modify*;perm;UNIX.mode;"; a "*"
/// marks a fact that is sent now), in the server's spelling, each followed by ";". Empty
/// when the server already sends exactly those, or offers none of them.
std::string MlstOptionsFor(std::string_view AFeature);

} // namespace VOFTP_EXPORT
