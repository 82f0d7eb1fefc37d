#pragma once

#include "app/voOverwritePolicy.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>

class QComboBox;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace vo {

class TvoTransferQueue;
struct TvoQueueRow;

/// The transfer queue below the panes: one line a file with its direction, both paths,
/// size, progress, speed, time left and state (a failed file with its error), and the
/// buttons to pause or resume the selected file or the whole queue, cancel the selected
/// file or all, retry a failed one and remove finished ones.
class TvoQueueView : public QWidget {
  Q_OBJECT

public:
  enum TColumn { qcDirection, qcRemote, qcLocal, qcSize, qcProgress, qcSpeed, qcLeft, qcState, qcCount };

  explicit TvoQueueView(TvoTransferQueue& AQueue, QWidget* AParent = nullptr);

  /// Shows the queue's rows now (the view otherwise follows them a few times a second).
  void Refresh();
  /// The selected line's job and file; none when nothing is selected.
  std::optional<std::pair<uint64_t, uint64_t>> Selected() const;

  QTreeWidget* List;
  QPushButton* btnCancel;
  QPushButton* btnCancelAll;
  QPushButton* btnRetry;
  /// "Pause", or "Resume" for a paused line.
  QPushButton* btnPause;
  /// "Pause all", or "Resume all" while the queue is held.
  QPushButton* btnPauseAll;
  QPushButton* btnRemoveFinished;
  /// How many connections of its own the queue runs on; 0 ("off") leaves the transfers
  /// on the window's connection.
  QSpinBox* spnConnections;
  static constexpr int kMaxConnections = 10;
  /// What becomes of a file whose target exists: "Ask", "Overwrite", "Resume", "Skip",
  /// "Rename".
  QComboBox* cmbExisting;

  /// The action cmbExisting shows; none: "Ask".
  std::optional<TvoOverwriteAction> ExistingAction() const;
  void ShowExistingAction(std::optional<TvoOverwriteAction> AAction);

signals:
  /// The user chose another number in spnConnections.
  void ConnectionsChosen(int ACount);
  /// The user chose another entry in cmbExisting (see ExistingAction).
  void ExistingActionChosen();

public:
  /// The words of a row's state column.
  static QString StateInWords(const TvoQueueRow& ARow);

private:
  void ScheduleRefresh();
  void UpdateButtons();
  void CancelSelected();
  void RetrySelected();
  void PauseSelected();
  const TvoQueueRow* RowOf(uint64_t AJob, uint64_t AItem) const;

  TvoTransferQueue& FQueue;
  QTimer* FRefresh;
};

} // namespace vo
