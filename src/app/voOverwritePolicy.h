#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vo {

/// What to do with a file that is there already on the receiving side.
enum class TvoOverwriteAction { oaOverwrite, oaResume, oaSkip, oaRename };

/// The file a transfer would write, and what is there already.
struct TvoExistingFile {
  /// The name in its folder.
  QString Name;
  /// Bytes to send; negative when unknown.
  int64_t SourceSize = -1;
  /// Bytes already there.
  int64_t TargetSize = 0;
};

/// The user's answer to the question about one file.
struct TvoOverwriteAnswer {
  TvoOverwriteAction Action = TvoOverwriteAction::oaSkip;
  /// "Do the same for the rest": no more questions in this batch.
  bool ForTheRest = false;
};

/// What the transfer does: with Action oaSkip nothing; else write TargetName from
/// Position on (0 unless resuming).
struct TvoOverwriteDecision {
  TvoOverwriteAction Action = TvoOverwriteAction::oaSkip;
  QString TargetName;
  int64_t Position = 0;
};

/// The decisions about existing files for one batch of transfers (a folder, a queue).
/// With a default action nobody is asked; else each file is asked about until an answer
/// holds for the rest. A resume goes on from the bytes there are, but starts again from
/// the first byte when what is there is as large as the source or larger (no part of it
/// to go on from). A rename takes the first free "name (2).ext", "name (3).ext", ...,
/// and skips the file when none of the first kMaxRenameTries is free.
class TvoOverwritePolicy {
public:
  using TAsk = std::function<TvoOverwriteAnswer(const TvoExistingFile& AFile)>;
  /// Whether a name is taken on the receiving side.
  using TExists = std::function<bool(const QString& AName)>;
  static constexpr int kMaxRenameTries = 999;

  TvoOverwritePolicy(TAsk AAsk, TExists AExists, std::optional<TvoOverwriteAction> ADefault = std::nullopt);

  TvoOverwriteDecision Decide(const TvoExistingFile& AFile);

private:
  TvoOverwriteDecision Apply(TvoOverwriteAction AAction, const TvoExistingFile& AFile) const;
  QString FreeName(const QString& AName) const;

  TAsk FAsk;
  TExists FExists;
  std::optional<TvoOverwriteAction> FForAll;
};

} // namespace vo
