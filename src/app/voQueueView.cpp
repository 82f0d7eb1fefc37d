/*
 * Shows the transfer queue as a list, with buttons and two settings below it. A change in the
 * queue only starts a short timer; when that fires, Refresh copies the rows into the lines and
 * puts the selection back. Lines carry job and item numbers, and the buttons for a single transfer
 * pass those to the queue. UpdateButtons works out captions and enabled states from the list, the
 * selection and the queue.
 */
#include "app/voQueueView.h"

#include "app/voFileRow.h"
#include "app/voTransferQueue.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

namespace {

// Milliseconds between the first change and the refresh that shows it.
constexpr int kRefreshInterval = 200;
// Both numbers sit in column 0 of a line and only together name a queue row; Refresh writes them
// and Selected reads them back.
constexpr int kJobRole = Qt::UserRole;
constexpr int kItemRole = Qt::UserRole + 1;

// The direction tells which side is changed: deleting a remote file counts as an upload.
bool IsUpload(const TvoSyncItem& AItem)
{
  return AItem.Action == TvoSyncAction::saUpload || AItem.Action == TvoSyncAction::saDeleteRemote;
}

QString SkipInWords(TvoSyncSkipReason AReason)
{
  switch (AReason) {
  case TvoSyncSkipReason::srUpToDate:
    return QStringLiteral("Up to date");
  case TvoSyncSkipReason::srKeptExisting:
  case TvoSyncSkipReason::srNotNewer:
    return QStringLiteral("Skipped: the target is kept");
  case TvoSyncSkipReason::srNotAFile:
    return QStringLiteral("Skipped: something that is not a file has its name");
  case TvoSyncSkipReason::srCancelled:
    return QStringLiteral("Cancelled");
  case TvoSyncSkipReason::srTargetExists:
    return QStringLiteral("Exists: waiting for your answer");
  case TvoSyncSkipReason::srNone:
    break;
  }
  return QStringLiteral("Skipped");
}

QString PercentOf(const TvoSyncItem& AItem)
{
  // This test comes before the size test so that an empty file, too, ends at 100%. Until it is
  // done, a file of zero or unknown size shows no percentage.
  if (AItem.State == TvoSyncItemState::isDone)
    return QStringLiteral("100%");
  if (AItem.Source.Size <= 0)
    return {};
  // The division rounds down, so 999 of 1000 bytes show 99%. The cap keeps the text at 100% when
  // more bytes are done than the size announced.
  return QStringLiteral("%1%").arg(std::min<int64_t>(AItem.Done * 100 / AItem.Source.Size, 100));
}

QStringList ColumnsOf(const TvoQueueRow& ARow)
{
  const TvoSyncItem& item = ARow.Item;
  QStringList columns(TvoQueueView::qcCount);
  columns[TvoQueueView::qcDirection] = IsUpload(item) ? QStringLiteral("Upload") : QStringLiteral("Download");
  columns[TvoQueueView::qcRemote] = QString::fromStdString(item.RemotePath);
  columns[TvoQueueView::qcLocal] = QString::fromStdString(item.LocalPath);
  columns[TvoQueueView::qcSize] = ReadableSize(item.Source.Size);
  columns[TvoQueueView::qcProgress] = PercentOf(item);
  // Only a running transfer has a speed and a time left. Both cells also stay empty while the rate
  // gives no speed above 0 or a negative time left.
  if (item.State == TvoSyncItemState::isRunning) {
    const double speed = ARow.Rate.BytesPerSecond();
    if (speed > 0)
      columns[TvoQueueView::qcSpeed] = ReadableSize(static_cast<int64_t>(speed)) + QStringLiteral("/s");
    const int64_t left = ARow.Rate.SecondsLeft(item.Source.Size);
    if (left >= 0)
      columns[TvoQueueView::qcLeft] = DurationInWords(left);
  }
  columns[TvoQueueView::qcState] = TvoQueueView::StateInWords(ARow);
  return columns;
}

} // namespace

// The widgets and the timer are children of this view and go with it. The queue is only
// referenced, so it must outlive the view.
TvoQueueView::TvoQueueView(TvoTransferQueue& AQueue, QWidget* AParent)
  : QWidget(AParent), List(new QTreeWidget(this)), btnCancel(new QPushButton(QStringLiteral("Cancel"), this)),
    btnCancelAll(new QPushButton(QStringLiteral("Cancel all"), this)),
    btnRetry(new QPushButton(QStringLiteral("Retry"), this)), btnPause(new QPushButton(QStringLiteral("Pause"), this)),
    btnPauseAll(new QPushButton(QStringLiteral("Pause all"), this)),
    btnRemoveFinished(new QPushButton(QStringLiteral("Remove finished"), this)), spnConnections(new QSpinBox(this)),
    cmbExisting(new QComboBox(this)), FQueue(AQueue), FRefresh(new QTimer(this))
{
  setObjectName(QStringLiteral("QueueView"));
  List->setObjectName(QStringLiteral("lstQueue"));
  List->setRootIsDecorated(false);
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  // The labels must follow the order of the qc column numbers, because ColumnsOf fills the cells
  // by those numbers.
  List->setHeaderLabels({QStringLiteral("Direction"), QStringLiteral("Remote"), QStringLiteral("Local"),
                         QStringLiteral("Size"), QStringLiteral("Progress"), QStringLiteral("Speed"),
                         QStringLiteral("Left"), QStringLiteral("State")});
  List->header()->setStretchLastSection(true);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {btnPause, btnPauseAll, btnCancel, btnCancelAll, btnRetry, btnRemoveFinished})
    buttons->addWidget(button);
  buttons->addStretch(1);
  spnConnections->setObjectName(QStringLiteral("spnQueueConnections"));
  spnConnections->setRange(0, kMaxConnections);
  // The special text replaces the lowest value of the range, so 0 must stay the minimum for "off"
  // to mean 0.
  spnConnections->setSpecialValueText(QStringLiteral("off"));
  spnConnections->setToolTip(QStringLiteral(
    "Connections of the queue's own; off: transfers go on the window's connection, one after the other"));
  auto* connections = new QLabel(QStringLiteral("Connections:"), this);
  connections->setBuddy(spnConnections);
  // The choices go on a line of their own, so that the window stays as narrow as before.
  auto* choices = new QHBoxLayout;
  choices->addWidget(connections);
  choices->addWidget(spnConnections);
  cmbExisting->setObjectName(QStringLiteral("cmbExisting"));
  // The data is the action's number, and -1 stands for asking. That works because the enum's
  // values start at 0 and are never negative.
  cmbExisting->addItem(QStringLiteral("Ask"), -1);
  cmbExisting->addItem(QStringLiteral("Overwrite"), static_cast<int>(TvoOverwriteAction::oaOverwrite));
  cmbExisting->addItem(QStringLiteral("Resume"), static_cast<int>(TvoOverwriteAction::oaResume));
  cmbExisting->addItem(QStringLiteral("Skip"), static_cast<int>(TvoOverwriteAction::oaSkip));
  cmbExisting->addItem(QStringLiteral("Rename"), static_cast<int>(TvoOverwriteAction::oaRename));
  auto* existing = new QLabel(QStringLiteral("If a file exists:"), this);
  existing->setBuddy(cmbExisting);
  choices->addWidget(existing);
  choices->addWidget(cmbExisting);
  choices->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(List, 1);
  layout->addLayout(buttons);
  layout->addLayout(choices);

  FRefresh->setSingleShot(true);
  FRefresh->setInterval(kRefreshInterval);
  connect(FRefresh, &QTimer::timeout, this, &TvoQueueView::Refresh);
  connect(&FQueue, &TvoTransferQueue::Changed, this, &TvoQueueView::ScheduleRefresh);
  // valueChanged also fires when code sets the value, not only when the user does.
  connect(spnConnections, &QSpinBox::valueChanged, this, &TvoQueueView::ConnectionsChosen);
  // activated fires only on a choice by the user, so ShowExistingAction can set the box without
  // being reported as a new choice.
  connect(cmbExisting, &QComboBox::activated, this, &TvoQueueView::ExistingActionChosen);
  connect(List, &QTreeWidget::itemSelectionChanged, this, &TvoQueueView::UpdateButtons);
  connect(btnCancel, &QPushButton::clicked, this, &TvoQueueView::CancelSelected);
  connect(btnCancelAll, &QPushButton::clicked, this, [this] { FQueue.CancelAll(); });
  connect(btnRetry, &QPushButton::clicked, this, &TvoQueueView::RetrySelected);
  connect(btnPause, &QPushButton::clicked, this, &TvoQueueView::PauseSelected);
  connect(btnPauseAll, &QPushButton::clicked, this, [this] {
    // Held is read at the click, so one button serves both ways. The update afterwards changes its
    // caption without waiting for a refresh.
    if (FQueue.Held())
      FQueue.ResumeAll();
    else
      FQueue.PauseAll();
    UpdateButtons();
  });
  connect(btnRemoveFinished, &QPushButton::clicked, this, [this] { FQueue.RemoveFinished(); });
  // The list is still empty here, so every button except Pause all starts disabled. Rows already
  // in the queue appear with the first refresh.
  UpdateButtons();
}

std::optional<TvoOverwriteAction> TvoQueueView::ExistingAction() const
{
  const int action = cmbExisting->currentData().toInt();
  if (action < 0)
    return std::nullopt;
  return static_cast<TvoOverwriteAction>(action);
}

void TvoQueueView::ShowExistingAction(std::optional<TvoOverwriteAction> AAction)
{
  // Each action needs an entry in the box: for a value without one findData gives -1, which leaves
  // the box with no current entry.
  cmbExisting->setCurrentIndex(cmbExisting->findData(AAction ? static_cast<int>(*AAction) : -1));
}

QString TvoQueueView::StateInWords(const TvoQueueRow& ARow)
{
  // Paused hides the other states, but a transfer that still runs after a pause was asked for is
  // shown as running until it stops.
  if (ARow.Paused && ARow.Item.State != TvoSyncItemState::isRunning)
    return QStringLiteral("Paused");
  switch (ARow.Item.State) {
  case TvoSyncItemState::isQueued:
    return QStringLiteral("Queued");
  case TvoSyncItemState::isRunning:
    return QStringLiteral("Running");
  case TvoSyncItemState::isDone:
    return QStringLiteral("Done");
  case TvoSyncItemState::isFailed:
    return QStringLiteral("Failed: %1").arg(QString::fromStdString(ARow.Item.ErrorText).trimmed());
  case TvoSyncItemState::isSkipped:
    break;
  }
  // Reached only by skipped items; the reason then decides the words.
  return SkipInWords(ARow.Item.SkipReason);
}

void TvoQueueView::ScheduleRefresh()
{
  // A running timer is not started again. Otherwise changes arriving faster than every 200 ms
  // would keep putting the refresh off; this way the first change starts the wait and the later
  // ones are covered by the same refresh.
  if (!FRefresh->isActive())
    FRefresh->start();
}

void TvoQueueView::Refresh()
{
  // When Refresh is called directly, a pending one would only repeat the work.
  FRefresh->stop();
  const auto selected = Selected();
  const std::vector<TvoQueueRow>& rows = FQueue.Rows();
  // Surplus lines go from the end and the others are reused by position, so the list is not
  // rebuilt each time. takeTopLevelItem gives up ownership, hence the delete.
  while (List->topLevelItemCount() > static_cast<int>(rows.size()))
    delete List->takeTopLevelItem(List->topLevelItemCount() - 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem* line = List->topLevelItem(static_cast<int>(i));
    // The constructor appends the new line to the list, which puts it at index i because all lines
    // before it exist by now.
    if (!line)
      line = new QTreeWidgetItem(List);
    const QStringList columns = ColumnsOf(rows[i]);
    for (int column = 0; column < qcCount; ++column)
      line->setText(column, columns[column]);
    line->setData(0, kJobRole, QVariant::fromValue<qulonglong>(rows[i].Job));
    line->setData(0, kItemRole, QVariant::fromValue<qulonglong>(rows[i].Item.Id));
    // Set for every line, false included, because a reused line may still be selected for the row
    // it showed before. If the selected row has left the queue, nothing stays selected.
    line->setSelected(selected && selected->first == rows[i].Job && selected->second == rows[i].Item.Id);
  }
  // A row can change its state without any change of selection, so the selection signal alone
  // would leave the buttons out of date.
  UpdateButtons();
}

std::optional<std::pair<uint64_t, uint64_t>> TvoQueueView::Selected() const
{
  const QList<QTreeWidgetItem*> lines = List->selectedItems();
  if (lines.isEmpty())
    return std::nullopt;
  return std::make_pair(lines.front()->data(0, kJobRole).toULongLong(),
                        lines.front()->data(0, kItemRole).toULongLong());
}

void TvoQueueView::UpdateButtons()
{
  const bool any = List->topLevelItemCount() > 0;
  const auto selected = Selected();
  const bool chosen = selected.has_value();
  // The row can be null although a line is selected: the queue may have dropped it while the
  // refresh is still waiting. Cancel and Retry go by the selection alone, Pause needs the row.
  const TvoQueueRow* row = chosen ? RowOf(selected->first, selected->second) : nullptr;
  btnPause->setText(row && row->Paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  // A finished, failed or skipped transfer cannot be paused, but a row marked as paused can be
  // resumed whatever its state.
  btnPause->setEnabled(row && (row->Paused || row->Item.State == TvoSyncItemState::isQueued ||
                               row->Item.State == TvoSyncItemState::isRunning));
  btnPauseAll->setText(FQueue.Held() ? QStringLiteral("Resume all") : QStringLiteral("Pause all"));
  btnCancel->setEnabled(chosen);
  btnRetry->setEnabled(chosen);
  btnCancelAll->setEnabled(any);
  btnRemoveFinished->setEnabled(any);
}

void TvoQueueView::CancelSelected()
{
  if (const auto selected = Selected())
    FQueue.Cancel(selected->first, selected->second);
}

// The pointer leads into the queue's own rows, so use it at once and do not keep it across a call
// that may change the queue.
const TvoQueueRow* TvoQueueView::RowOf(uint64_t AJob, uint64_t AItem) const
{
  for (const TvoQueueRow& row : FQueue.Rows())
    if (row.Job == AJob && row.Item.Id == AItem)
      return &row;
  return nullptr;
}

void TvoQueueView::PauseSelected()
{
  const auto selected = Selected();
  if (!selected)
    return;
  const TvoQueueRow* row = RowOf(selected->first, selected->second);
  // The choice follows the row as it is now, not the button's caption, which can lag behind until
  // the next refresh.
  if (row && row->Paused)
    FQueue.Resume(selected->first, selected->second);
  else
    FQueue.Pause(selected->first, selected->second);
  UpdateButtons();
}

void TvoQueueView::RetrySelected()
{
  if (const auto selected = Selected())
    FQueue.Retry(selected->first, selected->second);
}

} // namespace vo
