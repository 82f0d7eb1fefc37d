/*
 * Builds the widgets of the main window and arranges them. CreateControls has to run before
 * CreateLayout, which places and orders the widgets that the first one stored in members. pnlMain
 * and FFtp must exist before the first call and QueueView before the second, because neither
 * method makes them. Small helpers create the labels, edits, check boxes and buttons with a
 * parent, so that Qt deletes them together with the panel. Two lambdas stay active afterwards, the
 * drag source of the remote list and the connection timer, and both hold back while
 * FOperationRunning is set.
 */
#include "app/main.h"

#include "app/main_p.h"
#include "app/voAppSettings.h"
#include "app/voFileRow.h"
#include "app/voFileTree.h"
#include "app/voLocalPane.h"
#include "app/voQueueView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QSplitter>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iterator>

namespace vo {

namespace {

// The password box masks with "*" like the rest of the platform's password fields.
class TStarPasswordStyle : public QProxyStyle {
public:
  int styleHint(StyleHint AHint, const QStyleOption* AOption, const QWidget* AWidget,
                QStyleHintReturn* AReturn) const override
  {
    // The hint is returned as a character code, so '*' goes out as the number 42.
    if (AHint == SH_LineEdit_PasswordCharacter)
      return '*';
    // Every other hint goes to the base style, so the box otherwise looks like its neighbours.
    return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
  }
};

QLabel* AddLabel(QWidget* AParent, const char* AName, const QString& ACaption)
{
  auto* label = new QLabel(ACaption, AParent);
  label->setObjectName(QLatin1String(AName));
  return label;
}

// The width is only a lower limit; the layout may stretch the edit beyond it.
QLineEdit* AddEdit(QWidget* AParent, const char* AName, const QString& AText, int AMinimumWidth)
{
  auto* edit = new QLineEdit(AText, AParent);
  edit->setObjectName(QLatin1String(AName));
  edit->setMinimumWidth(AMinimumWidth);
  return edit;
}

// The initial state is set before the caller gets the box, so no slot of the form can be connected
// yet and hear of it.
QCheckBox* AddCheckBox(QWidget* AParent, const char* AName, const QString& ACaption, bool AChecked)
{
  auto* box = new QCheckBox(ACaption, AParent);
  box->setObjectName(QLatin1String(AName));
  box->setChecked(AChecked);
  return box;
}

// Captions that need more than 75 pixels still widen their button.
QPushButton* AddButton(QWidget* AParent, const char* AName, const QString& ACaption)
{
  auto* button = new QPushButton(ACaption, AParent);
  button->setObjectName(QLatin1String(AName));
  button->setMinimumWidth(75);
  return button;
}

} // namespace

// Creates the controls and sets their first values; positions come later from CreateLayout.
// Signals of the buttons are not connected here.
void TMainForm::CreateControls()
{
  QWidget* panel = pnlMain;
  Label1 = AddLabel(panel, "Label1", QStringLiteral("IP/Host"));
  edtServer = AddEdit(panel, "edtServer", QStringLiteral("localhost"), 160);
  btnRecentSites = new QToolButton(panel);
  btnRecentSites->setObjectName(QStringLiteral("btnRecentSites"));
  btnRecentSites->setToolTip(QStringLiteral("Recent sites"));
  btnRecentSites->setArrowType(Qt::DownArrow);
  // InstantPopup opens the menu on a plain press; the button has no click action of its own.
  btnRecentSites->setPopupMode(QToolButton::InstantPopup);
  mnuRecentSites = new QMenu(btnRecentSites);
  mnuRecentSites->setObjectName(QStringLiteral("mnuRecentSites"));
  btnRecentSites->setMenu(mnuRecentSites);
  btnSiteManager = CreateSiteManagerButton(panel);
  // The completer reads its suggestions from this model, so changing the model's string list is
  // enough to change what edtServer offers.
  FRecentHosts = new QStringListModel(this);
  auto* completer = new QCompleter(FRecentHosts, edtServer);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  edtServer->setCompleter(completer);
  Label6 = AddLabel(panel, "Label6", QStringLiteral("Port"));
  edtPort = AddEdit(panel, "edtPort", QStringLiteral("990"), 50);
  // Together with the minimum of 50 this keeps the port box between 50 and 67 pixels, whatever the
  // layout has to give away.
  edtPort->setMaximumWidth(67);
  Label2 = AddLabel(panel, "Label2", QStringLiteral("User"));
  edtUser = AddEdit(panel, "edtUser", QStringLiteral("OndrivelTester"), 80);
  Label4 = AddLabel(panel, "Label4", QStringLiteral("Password"));
  edtPassword = AddEdit(panel, "edtPassword", DefaultPassword(), 80);
  edtPassword->setEchoMode(QLineEdit::Password);
  auto* starStyle = new TStarPasswordStyle;
  // QWidget::setStyle does not take ownership of the style, so the edit is made its parent;
  // otherwise nothing would delete it.
  starStyle->setParent(edtPassword);
  edtPassword->setStyle(starStyle);
  Label5 = AddLabel(panel, "Label5", QStringLiteral("Start Dir"));
  edtStartDir = AddEdit(panel, "edtStartDir", QString(), 160);
  cbPassiveMode = AddCheckBox(panel, "cbPassiveMode", QStringLiteral("Passive Mode"), true);
  // The box shows that passive mode is on, but the user cannot switch it off.
  cbPassiveMode->setEnabled(false);
  cbAsciiMode = AddCheckBox(panel, "cbAsciiMode", QStringLiteral("Ascii Mode"), false);
  cbUseTLS = AddCheckBox(panel, "cbUseTLS", QStringLiteral("Use SSL / TLS"), true);
  cbTlsMode = new QComboBox(panel);
  cbTlsMode->setObjectName(QStringLiteral("cbTlsMode"));
  // The first item of a combo box that was empty becomes the current one, so the form starts with
  // the automatic choice. By the rule in the tooltip, the initial port 990 then means implicit
  // TLS.
  cbTlsMode->addItems(
    {QStringLiteral("Automatic (by port)"), QStringLiteral("Explicit (AUTH TLS)"), QStringLiteral("Implicit")});
  cbTlsMode->setToolTip(QStringLiteral("Automatic: explicit TLS on port 21, implicit TLS on any other port"));
  cbRememberPassword = AddCheckBox(panel, "cbRememberPassword", QStringLiteral("Remember password"), false);
  cbRememberPassword->setToolTip(QStringLiteral("Keep the password in the desktop keyring"));
  Label7 = AddLabel(panel, "Label7", QStringLiteral("Remote Host"));
  lblRemotePath = AddLabel(panel, "lblRemotePath", QString());
  lblRemotePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Ignored keeps the text's length out of the layout's width calculation. With another policy a
  // long remote path would force the window to grow; now it is cut off at the label's edge.
  lblRemotePath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  LocalPane = new TvoLocalPane(panel);
  lbList = new TvoFileTree(panel);
  lbList->setObjectName(QStringLiteral("lbList"));
  // An entry dragged to the local pane is downloaded there.
  lbList->DragData = [this]() -> QMimeData* {
    // The conditions are tested at the time of each call, not when the lambda is set. No data is
    // made when no entry is selected, the connection is not active or an operation is running.
    const QString entry = ToQt(SelectedEntry());
    if (entry.isEmpty() || !FFtp->Active() || FOperationRunning)
      return nullptr;
    auto* data = new QMimeData;
    // The entry travels as UTF-8 bytes under its own MIME type, so whoever takes the drop has to
    // ask for the same type and decode UTF-8.
    data->setData(QLatin1String(kRemoteEntriesMimeType), entry.toUtf8());
    return data;
  };
  lbList->setMinimumHeight(60);
  // With this policy a right click only emits customContextMenuRequested; the menu appears when a
  // handler of that signal opens it.
  lbList->setContextMenuPolicy(Qt::CustomContextMenu);
  mnuRemote = new QMenu(lbList);
  mnuRemote->setObjectName(QStringLiteral("mnuRemote"));
  // Files and folders dropped from a file manager or the local pane are uploaded.
  lbList->viewport()->setAcceptDrops(true);
  // Both filters are needed: a scroll area gets its mouse and drop events through the viewport,
  // while key presses go to the view itself.
  lbList->viewport()->installEventFilter(this);
  lbList->installEventFilter(this);
  Label3 = AddLabel(panel, "Label3", QStringLiteral("Log"));
  memLog = new QPlainTextEdit(panel);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setReadOnly(true);
  // A bar that is always there keeps the width of the text constant, so the lines do not wrap anew
  // when the log outgrows its box.
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memLog->setMinimumHeight(40);

  lblStatus = AddLabel(panel, "lblStatus", QString());
  // Ignored for the same reason as lblRemotePath: a long message must not widen the window.
  lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setFixedHeight(17);
  ProgressBar->setTextVisible(false);
  // Values are percentages, from 0 to 100.
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);

  btnLogin = AddButton(panel, "btnLogin", QStringLiteral("Login"));
  btnLogout = AddButton(panel, "btnLogout", QStringLiteral("Logout"));
  btnOpenDir = AddButton(panel, "btnOpenDir", QStringLiteral("Open Dir"));
  btnGoUp = AddButton(panel, "btnGoUp", QStringLiteral("Go Up"));
  btnMakeDir = AddButton(panel, "btnMakeDir", QStringLiteral("Make Dir..."));
  btnRemoveDir = AddButton(panel, "btnRemoveDir", QStringLiteral("Remove Dir"));
  btnDownload = AddButton(panel, "btnDownload", QStringLiteral("Download..."));
  btnUpload = AddButton(panel, "btnUpload", QStringLiteral("Upload..."));
  btnDeleteFile = AddButton(panel, "btnDeleteFile", QStringLiteral("Delete File"));
  btnRename = AddButton(panel, "btnRename", QStringLiteral("Rename..."));
  btnAbort = AddButton(panel, "btnAbort", QStringLiteral("Abort"));
  btnLogin->setDefault(true);

  FConnectionWatch = new QTimer(this);
  FConnectionWatch->setInterval(500);
  // Twice a second the form looks for a connection that has gone. A tick during an operation does
  // nothing; the first one after it looks again, so a drop is noticed about half a second late at
  // most once the form is idle.
  connect(FConnectionWatch, &QTimer::timeout, this, [this] {
    if (!FOperationRunning)
      NoticeDroppedConnection();
  });
  FConnectionWatch->start();
  FFtp->SetKeepAlive(kKeepAliveInterval);
}

// The login fields on top, the buttons on the right, and the list and log taking the
// space that is left; the minimum size keeps every control visible.
void TMainForm::CreateLayout()
{
  // The grid has six columns, 0 to 5. The host row fills columns 1 to 3, so it ends in line with
  // the password box below it.
  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(6);
  fields->setVerticalSpacing(5);
  auto* host = new QHBoxLayout;
  host->setSpacing(2);
  host->addWidget(edtServer, 1);
  host->addWidget(btnRecentSites);
  host->addWidget(btnSiteManager);
  fields->addWidget(Label1, 0, 0);
  fields->addLayout(host, 0, 1, 1, 3);
  fields->addWidget(Label6, 0, 4);
  fields->addWidget(edtPort, 0, 5);
  fields->addWidget(Label2, 1, 0);
  fields->addWidget(edtUser, 1, 1);
  fields->addWidget(Label4, 1, 2);
  fields->addWidget(edtPassword, 1, 3);
  fields->addWidget(cbPassiveMode, 1, 4, 1, 2);
  fields->addWidget(Label5, 2, 0);
  fields->addWidget(edtStartDir, 2, 1, 1, 3);
  fields->addWidget(cbAsciiMode, 2, 4, 1, 2);
  auto* tls = new QHBoxLayout;
  tls->addWidget(cbUseTLS);
  tls->addWidget(cbTlsMode);
  tls->addSpacing(12);
  tls->addWidget(cbRememberPassword);
  tls->addStretch(1);
  fields->addLayout(tls, 3, 1, 1, 5);
  // Only the columns of the user and password boxes stretch, so both grow alike and the labels and
  // the port keep their natural width.
  fields->setColumnStretch(1, 1);
  fields->setColumnStretch(3, 1);

  auto* path = new QHBoxLayout;
  path->setSpacing(10);
  path->addWidget(Label7);
  path->addWidget(lblRemotePath, 1);
  // A splitter holds widgets, not layouts, so the log with its label, and below it the remote path
  // with its list, each get a plain widget around them. Their margins are zero to line up with the
  // neighbouring panes.
  auto* logBox = new QWidget(pnlMain);
  auto* log = new QVBoxLayout(logBox);
  log->setContentsMargins(0, 0, 0, 0);
  log->setSpacing(2);
  log->addWidget(Label3);
  log->addWidget(memLog, 1);
  // The server's side: its path above its list.
  auto* remoteBox = new QWidget(pnlMain);
  auto* remote = new QVBoxLayout(remoteBox);
  remote->setContentsMargins(0, 0, 0, 0);
  remote->setSpacing(4);
  remote->addLayout(path);
  remote->addWidget(lbList, 1);
  splPanes = new QSplitter(Qt::Horizontal, pnlMain);
  splPanes->setObjectName(QStringLiteral("splPanes"));
  splPanes->addWidget(LocalPane);
  splPanes->addWidget(remoteBox);
  // Dragging a handle stops at a pane's minimum size instead of hiding the pane.
  splPanes->setChildrenCollapsible(false);
  splContent = new QSplitter(Qt::Vertical, pnlMain);
  splContent->setObjectName(QStringLiteral("splContent"));
  splContent->addWidget(splPanes);
  splContent->addWidget(QueueView);
  splContent->addWidget(logBox);
  splContent->setChildrenCollapsible(false);
  // The indexes follow the addWidget calls above: 0 is the pair of panes, 1 the queue, 2 the log.
  // Whoever changes that order has to move the factors too. Qt weighs them with each widget's
  // initial size, so 3:1:2 is no exact ratio of heights.
  splContent->setStretchFactor(0, 3);
  splContent->setStretchFactor(1, 1);
  splContent->setStretchFactor(2, 2);

  auto* left = new QVBoxLayout;
  left->addLayout(fields);
  left->addWidget(splContent, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(5);
  // Adds the buttons of one group and then a gap, which sets it apart from the next.
  const auto group = [buttons](std::initializer_list<QPushButton*> AButtons) {
    for (QPushButton* button : AButtons)
      buttons->addWidget(button);
    buttons->addSpacing(8);
  };
  group({btnLogin, btnLogout});
  group({btnOpenDir, btnGoUp});
  group({btnMakeDir, btnRemoveDir});
  group({btnDownload, btnUpload});
  group({btnDeleteFile, btnRename});
  // The stretch takes the spare height and pushes Abort to the bottom, away from the other
  // buttons.
  buttons->addStretch(1);
  buttons->addWidget(btnAbort);

  auto* content = new QGridLayout;
  content->setContentsMargins(7, 8, 7, 2);
  content->addLayout(left, 0, 0);
  content->addLayout(buttons, 0, 1);
  // The status line spans both columns, so it also runs below the buttons.
  content->addWidget(lblStatus, 1, 0, 1, 2);
  content->setRowStretch(0, 1);
  // The bar runs along the bottom edge, the window's whole width.
  auto* form = new QVBoxLayout(pnlMain);
  // Zero margins here let the bar touch the window's edges; the margins around the rest belong to
  // content.
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addLayout(content, 1);
  form->addWidget(ProgressBar);

  // Tab order: the login fields as read, the local pane, the server's list, then the
  // buttons.
  QWidget* order[] = {
    edtServer,          btnRecentSites, edtPort,     edtUser,   edtPassword,        edtStartDir,
    cbPassiveMode,      cbAsciiMode,    cbUseTLS,    cbTlsMode, cbRememberPassword, LocalPane->edtLocalPath,
    LocalPane->lvLocal, lbList,         btnLogin,    btnLogout, btnOpenDir,         btnGoUp,
    btnMakeDir,         btnRemoveDir,   btnDownload, btnUpload, btnDeleteFile,      btnRename,
    btnAbort,           memLog};
  // setTabOrder links two widgets at a time, so the loop starts at 1 and joins each entry to the
  // one before: 26 entries make 25 links. The calls must run in this order to form one chain.
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
}

} // namespace vo
