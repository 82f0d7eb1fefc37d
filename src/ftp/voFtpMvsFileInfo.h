#pragma once

#include "ftp/voFtpFileInfo.h"
#include "platform/voExport.h"

namespace vo VOFTP_EXPORT {

/// The listings of z/OS (MVS) FTP servers, in their three layouts:
/// - data sets, under "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname":
///   "WYOSPT 3390   2024/06/13  3  150  FB      80 27920  PO  SOURCE.CNTL"; partitioned
///   ones (Dsorg PO, PO-E) are folders (their members are listed inside them). The date
///   is the last reference, the only one shown. Columns may be missing: the unit (as
///   LISTLEVEL 2 lists them), everything but Dsorg and Dsname (VSAM clusters), everything
///   after the unit (their components); older servers write "3380D" and "07/16/97".
///   Migrated and tape data sets and pseudo
///   directories ("Migrated  OLD.ARCHIVE", "Pseudo Directory  USER.PROCLIB") carry the
///   name only. Sizes come in tracks: ByteCount stays 0.
/// - members of a partitioned data set with their statistics, under "Name VV.MM Created
///   Changed Size Init Mod Id": "MEMBER1   01.03 2022/01/15 2024/06/13 14:20    45 ...",
///   dated when changed (their size counts records: ByteCount stays 0); and load modules,
///   under "Name Size TTR Alias-of AC Attributes Amode Rmode", with a hexadecimal size in
///   bytes.
/// - jobs of the JES spool (SITE FILETYPE=JES): "JOBNAME1 JOB01234 USERID OUTPUT A
///   RC=0000 3 spool files", or at the first JES interface level "JOBNAME1 JOB01234
///   OUTPUT 3 Spool Files", named by the job id, which RETR takes.
/// A member without statistics is a bare name and is not recognized. Lines of this
/// format are not composed: ComposeLine is empty.
class TvoMvsFileInfoParser : public TvoFtpFileInfoParser {
public:
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
  /// Recognizes and parses in one pass.
  bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
};

} // namespace VOFTP_EXPORT
