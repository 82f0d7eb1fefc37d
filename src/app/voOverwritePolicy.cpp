/*
 * Turns the choice made for an existing file into an action, a target name and a start position.
 * Decide uses the standing action when there is one and otherwise asks; both ways end in Apply,
 * which gets a rename's name from FreeName.
 */
#include "app/voOverwritePolicy.h"

#include <utility>

namespace vo {

TvoOverwritePolicy::TvoOverwritePolicy(TAsk AAsk, TExists AExists, std::optional<TvoOverwriteAction> ADefault)
  : FAsk(std::move(AAsk)), FExists(std::move(AExists)), FForAll(ADefault)
{
}

TvoOverwriteDecision TvoOverwritePolicy::Decide(const TvoExistingFile& AFile)
{
  if (FForAll)
    return Apply(*FForAll, AFile);
  const TvoOverwriteAnswer answer = FAsk(AFile);
  // The chosen action is kept, not its outcome, so each later file is still judged by its own name
  // and sizes.
  if (answer.ForTheRest)
    FForAll = answer.Action;
  return Apply(answer.Action, AFile);
}

TvoOverwriteDecision TvoOverwritePolicy::Apply(TvoOverwriteAction AAction, const TvoExistingFile& AFile) const
{
  TvoOverwriteDecision decision{AAction, AFile.Name, 0};
  switch (AAction) {
  case TvoOverwriteAction::oaResume:
    // With 100 source bytes, 40 on the target give Position 40, while 100 there mean an overwrite
    // from 0. An unknown source size always resumes.
    if (AFile.SourceSize >= 0 && AFile.TargetSize >= AFile.SourceSize)
      decision.Action = TvoOverwriteAction::oaOverwrite;
    else
      decision.Position = AFile.TargetSize;
    break;
  case TvoOverwriteAction::oaRename:
    decision.TargetName = FreeName(AFile.Name);
    if (decision.TargetName.isEmpty())
      decision.Action = TvoOverwriteAction::oaSkip;
    break;
  case TvoOverwriteAction::oaSkip:
    decision.TargetName.clear();
    break;
  case TvoOverwriteAction::oaOverwrite:
    break;
  }
  return decision;
}

QString TvoOverwritePolicy::FreeName(const QString& AName) const
{
  // The number goes before the extension, and a leading dot is no extension.
  const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
  const bool extension = dot > 0;
  const QString stem = extension ? AName.left(dot) : AName;
  const QString suffix = extension ? AName.mid(dot) : QString();
  // The number runs from 2 to 1000, which makes 999 tries.
  for (int i = 2; i < kMaxRenameTries + 2; ++i) {
    QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(i).arg(suffix);
    if (!FExists(candidate))
      return candidate;
  }
  return QString();
}

} // namespace vo
