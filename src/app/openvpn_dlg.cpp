#include "app/openvpn_dlg.h"

#include "tunnel/profile_files.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/about_dlg.h"
#include "app/account_dlg.h"
#include "app/desktop_notifier.h"
#include "app/desktop_status.h"
#include "app/dialog_template.h"
#include "app/server_list_model.h"
#include "app/sleep_watcher.h"
#include "app/status_tip.h"
#include "app/tray_icon.h"
#include "app/tunnel_engine.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "resources.h"
#include "service/account.h"
#include "service/file_version_info.h"
#include "service/http.h"
#include "service/server_list.h"
#include "service/service_config.h"
#include "service/settings.h"
#include "service/startup_exchange.h"
#include "widgets/buttons/shade_button.h"
#include "widgets/tooltip/rich_tip.h"

namespace {

QPixmap IconPixmap(int id) { return QPixmap::fromImage(res::LoadIconImage(id)); }

// Column headings of the list; the last two are present but not visible.
const char* const kColumnHeadings[kServerListColumns] = {"Server IP",   "Country", "City",
                                                         "Description", "IP",      "Port"};

// Connect and Disconnect are shaded owner-drawn buttons; the others plain push buttons.
QWidget* MakeDialogButton(const res::ControlTemplate& control, QWidget* parent) {
  const QString caption = QString::fromUtf8(control.text);
  if (control.id == res::kIdConnect || control.id == res::kIdDisconnect) {
    return new CShadeButton(caption, parent);
  }
  return new QPushButton(caption, parent);
}

ServerListModel* RowsOf(const QTableView* list) {
  return qobject_cast<ServerListModel*>(list->model());
}

// How a row is known again at the next start: its shown name and where its tunnel leads.
std::string ServerKey(const ServerListModel& rows, int row) {
  return std::string(rows.Cell(row, kColumnServerIp)) + "|" +
         std::string(rows.Cell(row, kColumnIp)) + "|" + std::string(rows.Cell(row, kColumnPort));
}

// The first selected row in the order shown, or -1.
int FirstSelectedPlace(const QTableView* list) {
  int first = -1;
  for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

}  // namespace

CopenvpnDlg::CopenvpnDlg(QWidget* parent) : QDialog(parent), mainIcon_(IconPixmap(res::kIconMain)) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("CopenvpnDlg"));
  const auto controls = BuildFromTemplate(this, res::kMainDialog, res::kMainDialogControls.data(),
                                          res::kMainDialogControls.size(), &MakeDialogButton);
  // DoDataExchange: bind the controls to their members.
  serverList_ = qobject_cast<QTableView*>(controls.at(res::kIdList));
  connectButton_ = qobject_cast<QPushButton*>(controls.at(res::kIdConnect));
  disconnectButton_ = qobject_cast<QPushButton*>(controls.at(res::kIdDisconnect));
  statusPicture_ = qobject_cast<QLabel*>(controls.at(res::kIdStatusPicture));
  statusText_ = qobject_cast<QLabel*>(controls.at(res::kIdStatusText));
  serverList_->setAccessibleName(QStringLiteral("The list of servers"));
  // The status label keeps no name of its own: a screen reader reads its text.
  statusPicture_->setPixmap(IconPixmap(res::kIconConnect));
  statusPicture_->resize(statusPicture_->pixmap().size());
  // The template's size is where the window starts and the smallest it gets; the list takes
  // whatever the user adds.
  templateSize_ = size();
  setMinimumSize(templateSize_);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    templateGeometry_.emplace_back(child, child->geometry());
  }

  connect(connectButton_, &QPushButton::clicked, this, &CopenvpnDlg::OnConnect);
  connect(disconnectButton_, &QPushButton::clicked, this, &CopenvpnDlg::OnDisconnect);
  connect(serverList_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) OnConnectRow();
  });
  connect(qobject_cast<QPushButton*>(controls.at(res::kIdInstall)), &QPushButton::clicked, this,
          &CopenvpnDlg::OnInstallDriver);
  connect(qobject_cast<QPushButton*>(controls.at(res::kIdUninstall)), &QPushButton::clicked, this,
          &CopenvpnDlg::OnUninstallDriver);
  engine_ = MakeTunnelEngine();
  ConnectTunnelSignals();

  // The dialog manager's rule: the focused push button is the default one, so Enter presses
  // it; elsewhere (the list) Enter connects.
  connect(qApp, &QApplication::focusChanged, this, &CopenvpnDlg::OnFocusChanged);
  // Alt+Space opens the window's menu wherever the focus is, before a focused button could
  // take the Space as a press.
  auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
  connect(menuKey, &QShortcut::activated, this,
          [this] { OpenSystemMenu(mapToGlobal(QPoint(0, 0))); });

  controller_ = std::make_unique<ConnectionController>(*this, *engine_, ProcessConnectionState(),
                                                       driverInstalled);
  // After sleep a wanted connection restarts at once rather than after its keep-alive.
  new SleepWatcher([this] { controller_->OnResumed(); }, this);
}

// The readers' events reach the dialog as the window messages of the first design did: queued,
// handled on this thread in the order they were emitted.
void CopenvpnDlg::ConnectTunnelSignals() {
  const tunnel::TunnelSignals* readers = &engine_->Signals();
  connect(readers, &tunnel::TunnelSignals::tunnelUp, this, &CopenvpnDlg::OnTunnelUp,
          Qt::QueuedConnection);
  connect(readers, &tunnel::TunnelSignals::tunnelReconnecting, this,
          &CopenvpnDlg::OnTunnelReconnecting, Qt::QueuedConnection);
  connect(readers, &tunnel::TunnelSignals::tunnelDown, this, &CopenvpnDlg::OnTunnelDown,
          Qt::QueuedConnection);
  connect(readers, &tunnel::TunnelSignals::engineEnded, this, &CopenvpnDlg::OnEngineEnded,
          Qt::QueuedConnection);
  connect(readers, &tunnel::TunnelSignals::messageBox, this, &CopenvpnDlg::OnMessageBox,
          Qt::QueuedConnection);
  connect(
      readers, &tunnel::TunnelSignals::helpersEnded, this,
      [this] { controller_->OnHelpersEnded(); }, Qt::QueuedConnection);
  connect(readers, &tunnel::TunnelSignals::waitCursor, this, &CopenvpnDlg::OnWaitCursor,
          Qt::QueuedConnection);
}

CopenvpnDlg::~CopenvpnDlg() {
  // The controls go with the QDialog part, moving the focus as they go.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // Nothing a reader emits from here on may reach a dialog on its way out; what is already
  // queued goes with it.
  disconnect(&engine_->Signals(), nullptr, this, nullptr);
  if (busyPointer_) QApplication::restoreOverrideCursor();
  // A transfer under way is stopped, not waited out.
  serviceCall_.Cancel();
  // The readers emit on the engine's signals, which go with the engine: end them all first.
  ShutdownTunnel();
  // The engine has ended, so the deletions its stopping was waited for are due now.
  controller_->FinishLaterDeletions();
}

int CopenvpnDlg::DoModal() {
  RunInitialisation();
  // The program's one window runs its own loop without shutting out the program's other
  // windows: application-modal, it would block the clicks on an XEmbed tray icon.
  setWindowModality(Qt::WindowModal);
  return exec();
}

void CopenvpnDlg::RunInitialisation() {
  initialising_ = true;
  OnInitDialog();
}

bool CopenvpnDlg::WaitForStartup(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  // Wakes the wait now and then, so that a service that never answers ends it too.
  QTimer wake;
  wake.start(50);
  while (initialising_ && !clock.hasExpired(milliseconds)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return !initialising_;
}

bool CopenvpnDlg::OnInitDialog() {
  // The system menu's About item; here the dialog's context menu stands in for it.
  const std::string aboutText = res::LoadString(res::kStringAboutMenu);
  systemMenu_ = new QMenu(this);
  accountAction_ = systemMenu_->addAction(QStringLiteral("Acc&ount..."), [this] { OnAccount(); });
  // Until the start-up exchange is over there is no answer to compare a new account with.
  accountAction_->setEnabled(false);
  systemMenu_->addSeparator();
  blockOutsideAction_ = systemMenu_->addAction(QStringLiteral("&Block traffic outside the VPN"));
  allowLocalNetworkAction_ = systemMenu_->addAction(QStringLiteral("Allow &local network"));
  for (QAction* choice : {blockOutsideAction_, allowLocalNetworkAction_}) {
    choice->setCheckable(true);
    connect(choice, &QAction::triggered, this, [this] { OnLeakProtectionChanged(); });
  }
  if (!aboutText.empty()) {
    systemMenu_->addSeparator();
    systemMenu_->addAction(QString::fromUtf8(aboutText.c_str()),
                           [this] { OnSysCommand(kSysCommandAbout); });
  }
  setWindowIcon(mainIcon_);
  // Four visible columns share the client width; "IP" and "Port" exist with width 0.
  const int clientWidth = serverList_->contentsRect().width();
  const int columnWidth = (clientWidth - 20) / 4;
  for (int column = 0; column < kServerListColumns; ++column) {
    serverList_->model()->setHeaderData(column, Qt::Horizontal,
                                        QString::fromUtf8(kColumnHeadings[column]));
  }
  QHeaderView* header = serverList_->horizontalHeader();
  header->setMinimumSectionSize(0);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(false);
  for (int column = 0; column < kServerListColumns; ++column) {
    serverList_->setColumnWidth(column, column < kColumnIp ? columnWidth : 0);
  }
  // Full-row selection and grid lines; several rows may be selected.
  serverList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  serverList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  serverList_->setShowGrid(true);
  serverList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  serverList_->verticalHeader()->setVisible(false);
  // Compact single-line rows, as a report view shows them.
  serverList_->verticalHeader()->setDefaultSectionSize(serverList_->fontMetrics().height() + 4);
  serverList_->setWordWrap(false);
  // A click on a heading sorts by it; until then the rows keep the service's order.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
  serverList_->setSortingEnabled(true);
  AttachSkin();
  CreateTooltip();
  SetButtonLooks();
  AddTooltipTools();
  disconnectButton_->setEnabled(false);
  connectedIcon_ = IconPixmap(res::kIconConnected);
  disconnectedIcon_ = IconPixmap(res::kIconDisconnected);
  connectingIconA_ = IconPixmap(res::kIconConnectingA);
  connectingIconB_ = IconPixmap(res::kIconConnectingB);
  ShowStatusIcon(StatusIcon::Disconnected);
  CreateTray();
  // The settings give the account that the start-up exchange sends.
  LoadSettingsAtStart();
  RunStartupExchange(true);
  return true;
}

// The skin library is absent on this platform; the program works without it.
void CopenvpnDlg::AttachSkin() {}

// The balloon tooltip, fed with the dialog's input by an event filter on the application.
void CopenvpnDlg::CreateTooltip() {
  tooltip_ = std::make_unique<CRichTip>();
  tooltip_->Create(this, true);
  tooltipRelay_ = std::make_unique<CRichTipRelay>(tooltip_.get(), this);
  qApp->installEventFilter(tooltipRelay_.get());
}

void CopenvpnDlg::AddTooltipTools() {
  tooltip_->AddTool(connectButton_, gdi::UINT{res::kStringConnectTip});
  tooltip_->AddTool(disconnectButton_, gdi::UINT{res::kStringDisconnectTip});
  // The status label's tip: the connection's figures while it is up or reconnecting.
  statusTip_ = std::make_unique<StatusTip>(
      statusText_, tooltip_.get(), [this] { return SelectedServer(); },
      [this](bool wanted) { engine_->SetFiguresWanted(wanted); });
  controller_->AddObserver(statusTip_.get());
  const tunnel::TunnelSignals* readers = &engine_->Signals();
  StatusTip* tip = statusTip_.get();
  connect(readers, &tunnel::TunnelSignals::engineState, tip, &StatusTip::OnEngineState,
          Qt::QueuedConnection);
  connect(readers, &tunnel::TunnelSignals::byteCounts, tip, &StatusTip::OnByteCounts,
          Qt::QueuedConnection);
  connect(readers, &tunnel::TunnelSignals::dnsServers, tip, &StatusTip::OnDnsServers,
          Qt::QueuedConnection);
}

void CopenvpnDlg::SetButtonLooks() {
  const std::pair<QPushButton*, int> buttons[] = {{connectButton_, res::kIconConnect},
                                                  {disconnectButton_, res::kIconDisconnect}};
  for (const auto& [button, icon] : buttons) {
    auto* shaded = static_cast<CShadeButton*>(button);
    // The hard bump, noise of 8 steps, hover 20 % brighter, faces 5 % toward blue.
    shaded->SetShadeEffect(SHADE_HARDBUMP, 8, 20, 5, gdi::RGB(55, 55, 255));
    shaded->SetImageAlignment(CFlatButton::kImageAbove, gdi::TRUE);
    shaded->SetIconsFromResources(icon, 32, 32, 0, 0, 0);
  }
}

void CopenvpnDlg::LoadSettingsAtStart() {
  // A password file that a killed instance could not remove goes before anything else is done.
  tunnel::RemoveLeftoverProfileFiles();
  InitializeSettings();
  programSettings_.Load();
  ShowLeakProtectionSettings();
}

void CopenvpnDlg::ShowLeakProtectionSettings() {
  const bool block = programSettings_.Flag(kBlockOutsideKey, true);
  const bool local = programSettings_.Flag(kAllowLocalNetworkKey, false);
  blockOutsideAction_->setChecked(block);
  allowLocalNetworkAction_->setChecked(local);
  // Without blocking there is nothing to let through.
  allowLocalNetworkAction_->setEnabled(block);
  engine_->SetLeakProtection(block, local);
}

void CopenvpnDlg::OnLeakProtectionChanged() {
  // Read afresh: what another version of the program keeps there stays.
  programSettings_.Load();
  const bool saved =
      programSettings_.Set(kBlockOutsideKey, blockOutsideAction_->isChecked() ? "1" : "0") &&
      programSettings_.Set(kAllowLocalNetworkKey,
                           allowLocalNetworkAction_->isChecked() ? "1" : "0");
  const int error = saved ? programSettings_.Save() : EINVAL;
  ShowLeakProtectionSettings();
  if (error != 0) {
    ShowMessage("The setting could not be saved in " + std::string(kProgramSettingsFileName) +
                ": " + platform::SystemErrorText(error) + ". It holds until Tesmira ends.");
  } else if (controller_->ConnectionWanted()) {
    // The helper of the running connection keeps what it was started with.
    ShowMessage("The change takes effect at the next Connect.");
  }
}

void CopenvpnDlg::RunStartupExchange(bool atStart) {
  CFileVersionInfo versionInfo;
  const std::string version =
      versionInfo.Create() ? versionInfo.GetProductVersion() : std::string();
  SetServiceStatus("Contacting the service...");
  serviceCall_.Start(this,
                     [this, atStart, url = ServiceBaseUrl() + kStartupPath,
                      body = BuildStartupRequestBody(accountName, version)](
                         const std::atomic<bool>& cancel) -> std::function<void()> {
                       std::string response;
                       // Only the answer decides: a failed transfer leaves it empty.
                       HttpPostForm(url, body, response, &cancel);
                       return [this, atStart, response = std::move(response)] {
                         OnStartupAnswer(response, atStart);
                       };
                     });
}

void CopenvpnDlg::OnStartupAnswer(const std::string& response, bool atStart) {
  const StartupAnswer answer = ParseStartupAnswer(response);
  if (!atStart) {
    // A new account: the program goes on whatever the service says.
    SetServiceStatus({});
    if (!answer.reached) {
      platform::ShowAppMessageBox(
          this, "The service could not be reached to get the password of the account \"" +
                    accountName +
                    "\". Connect cannot log in until it has one: choose Account... again later.");
      return;
    }
    if (answer.password) tunnelPassword = *answer.password;
    if (answer.notice) platform::ShowMessageBox(this, *answer.notice, answer.caption);
    return;
  }
  if (!answer.reached) {
    platform::ShowAppMessageBox(this, "Could not access server,please try again later.");
    PostClose();
    // The program ends anyway: one box is enough, the list is not fetched.
    FinishStartup();
    return;
  }
  if (answer.password) tunnelPassword = *answer.password;
  // The list is fetched while the notice is read.
  LoadServerList();
  if (answer.notice) {
    platform::ShowMessageBox(this, *answer.notice, answer.caption);
    PostClose();
  }
}

void CopenvpnDlg::LoadServerList() {
  SetServiceStatus("Loading the server list...");
  serviceCall_.Start(this,
                     [this, url = ServiceBaseUrl() + kServerListPath](
                         const std::atomic<bool>& cancel) -> std::function<void()> {
                       try {
                         return [this, text = HttpGetText(url, &cancel)]() mutable {
                           OnServerList(std::move(text));
                         };
                       } catch (const HttpError& e) {
                         return [this, code = e.code(), detail = std::string(e.what())] {
                           OnServerListFailed(code, detail);
                         };
                       }
                     });
}

void CopenvpnDlg::OnServerList(std::string text) {
  if (!RowsOf(serverList_)->AppendList(std::move(text))) {
    platform::ShowAppMessageBox(this,
                                "The server list is too long: it has more than " +
                                    std::to_string(kMaxServerListRows) +
                                    " rows. No server is shown.",
                                platform::MessageIcon::Stop);
  }
  SelectRememberedServer();
  FinishStartup();
}

void CopenvpnDlg::OnServerListFailed(int code, const std::string& detail) {
  // A notice is ending the program: the list's failure would only be a second box.
  if (!closePending_) {
    const std::string text = detail.empty() ? std::string("Internal application error.")
                                            : "The server list could not be loaded. " +
                                                  HttpFailureSentence(code) +
                                                  " Please try again later.\n\nDetails: " + detail;
    platform::ShowAppMessageBox(this, text, platform::MessageIcon::Stop);
  }
  FinishStartup();
}

void CopenvpnDlg::FinishStartup() {
  if (!initialising_) return;
  initialising_ = false;
  SetServiceStatus({});
  accountAction_->setEnabled(true);
  // A close asked for meanwhile takes effect now, after the dialog has been shown.
  if (closePending_) {
    QMetaObject::invokeMethod(
        this, [this] { CloseNow(); }, Qt::QueuedConnection);
  }
}

void CopenvpnDlg::SetServiceStatus(const std::string& text) {
  // The connection's own status wins over the start-up's.
  if (controller_->ConnectionWanted() || !connectButton_->isEnabled()) return;
  SetStatusText(text.empty() ? std::string("Disconnected.") : text);
}

void CopenvpnDlg::SelectRememberedServer() {
  const std::optional<std::string> key = programSettings_.Get(kLastServerKey);
  if (!key || FirstSelectedPlace(serverList_) >= 0) return;
  const ServerListModel* rows = RowsOf(serverList_);
  for (int row = 0; row < rows->rowCount(); ++row) {
    if (ServerKey(*rows, row) != *key) continue;
    const QModelIndex index = rows->index(row, 0);
    serverList_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    serverList_->scrollTo(index);
    return;
  }
}

void CopenvpnDlg::RememberServer() {
  if (pendingServer_.empty()) return;
  // Read afresh: what another version of the program keeps there stays.
  programSettings_.Load();
  if (programSettings_.Set(kLastServerKey, pendingServer_)) programSettings_.Save();
  pendingServer_.clear();
}

void CopenvpnDlg::OnAccount() {
  CAccountDlg dialog(QString::fromLocal8Bit(accountName), this);
  if (dialog.exec() == QDialog::Accepted) ChangeAccount(dialog.Name());
}

void CopenvpnDlg::ChangeAccount(const std::string& name) {
  SetBounded(accountName, name, kAccountNameCapacity);
  SaveSettings();
  // The old account's password is no good for the new one.
  tunnelPassword.clear();
  RunStartupExchange(false);
}

void CopenvpnDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) == kSysCommandAbout) {
    CAboutDlg about(this);
    about.exec();
  }
}

void CopenvpnDlg::OnConnect() {
  const int place = FirstSelectedPlace(serverList_);
  pendingServer_ = place >= 0 ? ServerKey(*RowsOf(serverList_), place) : std::string();
  controller_->Connect();
}

void CopenvpnDlg::CreateTray() {
  notifier_ = std::make_unique<DesktopNotifier>();
  tray_ = std::make_unique<TrayIcon>();
  // Named as the status tip names it: the list's name and, after it, the description.
  desktopStatus_ = std::make_unique<DesktopStatus>(*tray_, *notifier_, [this] {
    const ConnectionFigures server = SelectedServer();
    if (server.serverDescription.empty()) return server.serverName;
    if (server.serverName.empty()) return server.serverDescription;
    return server.serverName + " (" + server.serverDescription + ")";
  });
  controller_->AddObserver(desktopStatus_.get());
  tray_->EnableConnect(connectButton_->isEnabled());
  tray_->EnableDisconnect(disconnectButton_->isEnabled());
  connect(tray_.get(), &TrayIcon::showRequested, this, &CopenvpnDlg::ShowWindow);
  connect(tray_.get(), &TrayIcon::connectRequested, this, &CopenvpnDlg::OnTrayConnect);
  connect(tray_.get(), &TrayIcon::disconnectRequested, this, [this] {
    if (disconnectButton_->isEnabled()) OnDisconnect();
  });
  // As the window's close: asks first while a connection is wanted.
  connect(tray_.get(), &TrayIcon::quitRequested, this, &QWidget::close);
}

void CopenvpnDlg::ShowWindow() {
  showNormal();
  raise();
  activateWindow();
}

void CopenvpnDlg::OnTrayConnect() {
  if (!connectButton_->isEnabled()) return;
  SelectRememberedServer();
  OnConnect();
}

void CopenvpnDlg::OnConnectRow() {
  if (connectButton_->isEnabled()) OnConnect();
}

void CopenvpnDlg::OnDisconnect() { controller_->Disconnect(); }
void CopenvpnDlg::OnInstallDriver() { engine_->InstallDriver(this); }
void CopenvpnDlg::OnUninstallDriver() { engine_->UninstallDriver(this); }
void CopenvpnDlg::OnTimer(int id) { controller_->OnTimer(id); }
void CopenvpnDlg::OnTunnelUp() {
  controller_->OnTunnelUp();
  if (ProcessConnectionState().load() == tunnel::ConnectionState::Connected) RememberServer();
}
void CopenvpnDlg::OnTunnelReconnecting(const std::string& reason) {
  controller_->OnTunnelReconnecting(reason);
}
void CopenvpnDlg::OnTunnelDown(const std::string& marker) { controller_->OnTunnelDown(marker); }
void CopenvpnDlg::OnEngineEnded(const std::string& reason) { controller_->OnEngineEnded(reason); }

void CopenvpnDlg::OnMessageBox(const std::string& text, const std::string& title) {
  platform::ShowMessageBox(nullptr, text, title);
}

void CopenvpnDlg::OnWaitCursor(bool begin) {
  readers_ += begin ? 1 : -1;
  UpdatePointer();
}

void CopenvpnDlg::OnClose() {
  DisconnectOnce();
  serviceCall_.Cancel();
  QDialog::done(QDialog::Rejected);
}

void CopenvpnDlg::DisconnectOnce() {
  if (ending_) return;
  ending_ = true;
  controller_->OnClose();
}

void CopenvpnDlg::PostClose() {
  // Taken up by FinishStartup, once the start-up's calls are over; while they run, the dialog
  // is shown and the modal loop runs.
  closePending_ = true;
  if (!initialising_) {
    QMetaObject::invokeMethod(
        this, [this] { CloseNow(); }, Qt::QueuedConnection);
  }
}

void CopenvpnDlg::CloseNow() {
  closeNow_ = true;
  // A box or dialog open on top holds the program in its own loop until someone answers it;
  // nobody will, so each is ended first (its answer is Cancel or No).
  for (int open = 0; open < 16; ++open) {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal == nullptr || modal == this) break;
    modal->done(QDialog::Rejected);
  }
  close();
}

bool CopenvpnDlg::MayEnd() {
  if (closeNow_ || !controller_->ConnectionWanted()) return true;
  // A second close while the question is up is the same request.
  if (asking_) return false;
  asking_ = true;
  const bool yes = platform::AskYesNo(this, kQuitQuestion);
  asking_ = false;
  return yes;
}

void CopenvpnDlg::closeEvent(QCloseEvent* e) {
  if (!MayEnd()) {
    e->ignore();
    return;
  }
  e->accept();
  OnClose();
}

// Escape.
void CopenvpnDlg::reject() {
  if (MayEnd()) QDialog::reject();
}

// Every way the dialog ends disconnects first, so no engine and no credentials file outlive
// the program.
void CopenvpnDlg::done(int result) {
  DisconnectOnce();
  serviceCall_.Cancel();
  QDialog::done(result);
}

void CopenvpnDlg::keyPressEvent(QKeyEvent* e) {
  if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    if (QPushButton* button = DefaultButton()) {
      if (button->isEnabled()) button->click();
      return;
    }
    // Not the framework's OK, which would end the program and the tunnel with it.
    OnConnectRow();
    return;
  }
  QDialog::keyPressEvent(e);
}

void CopenvpnDlg::contextMenuEvent(QContextMenuEvent* e) { OpenSystemMenu(e->globalPos()); }

void CopenvpnDlg::OpenSystemMenu(const QPoint& at) {
  if (systemMenu_ == nullptr) return;
  systemMenu_->popup(at);
  // Opened by a key, the menu is walked by keys: its first item is ready for Enter.
  if (QAction* first = systemMenu_->actions().value(0)) systemMenu_->setActiveAction(first);
}

void CopenvpnDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (templateGeometry_.empty()) return;
  const QSize grown = (size() - templateSize_).expandedTo(QSize(0, 0));
  QRect list;
  QRect picture;
  QRect disconnect;
  for (const auto& [widget, place] : templateGeometry_) {
    if (widget == serverList_) list = place;
    if (widget == statusPicture_) picture = place;
    if (widget == disconnectButton_) disconnect = place;
  }
  // The list and its frame take the new room; the controls below move down, and the status
  // group, right of the buttons, keeps to the right edge.
  const int statusSide = (disconnect.right() + picture.left()) / 2;
  for (const auto& [widget, place] : templateGeometry_) {
    if (widget->isHidden()) continue;
    QRect now = place;
    if (place.top() < list.bottom()) {
      now.setSize(place.size() + grown);
    } else {
      now.translate(place.left() >= statusSide ? grown.width() : 0, grown.height());
    }
    widget->setGeometry(now);
  }
  // The description, the longest text, gets the new width.
  if (const int added = grown.width() - descriptionGrowth_; added != 0) {
    serverList_->setColumnWidth(kColumnDescription,
                                std::max(0, serverList_->columnWidth(kColumnDescription) + added));
    descriptionGrowth_ = grown.width();
  }
}

QPoint CopenvpnDlg::MinimisedIconPosition(QSize client, QSize icon) {
  return QPoint((client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2);
}

void CopenvpnDlg::paintEvent(QPaintEvent* e) {
  if (!isMinimized()) {
    QDialog::paintEvent(e);
    return;
  }
  QPainter painter(this);
  const QSize icon(32, 32);
  painter.drawPixmap(QRect(MinimisedIconPosition(size(), icon), icon), mainIcon_.pixmap(icon));
}

void CopenvpnDlg::timerEvent(QTimerEvent* e) {
  if (e->timerId() == timeoutTimer_.timerId()) {
    OnTimer(kTimeoutTimer);
  } else if (e->timerId() == animationTimer_.timerId()) {
    OnTimer(kAnimationTimer);
  } else if (e->timerId() == cleanupTimer_.timerId()) {
    OnTimer(kCleanupTimer);
  } else {
    QDialog::timerEvent(e);
  }
}

void CopenvpnDlg::OnFocusChanged(QWidget* old, QWidget* now) {
  auto* before = qobject_cast<QPushButton*>(old);
  auto* after = qobject_cast<QPushButton*>(now);
  if (before && before->window() == this) MakeDefault(before, false);
  if (after && after->window() == this) MakeDefault(after, true);
}

void CopenvpnDlg::MakeDefault(QPushButton* button, bool isDefault) {
  if (auto* flat = qobject_cast<CFlatButton*>(button)) {
    flat->SetButtonStyle(isDefault ? gdi::BS_DEFPUSHBUTTON : gdi::BS_PUSHBUTTON);
  } else {
    button->setDefault(isDefault);
  }
}

QPushButton* CopenvpnDlg::DefaultButton() const {
  for (QPushButton* button : findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isVisible()) return button;
  }
  return nullptr;
}

// Busy while an attempt is under way; a connected dialog is an ordinary one.
void CopenvpnDlg::UpdatePointer() {
  const bool busy = readers_ > 0 && connecting_;
  if (busy == busyPointer_) return;
  busyPointer_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CopenvpnDlg::ShowStatusIcon(StatusIcon icon) {
  connecting_ = icon == StatusIcon::ConnectingA || icon == StatusIcon::ConnectingB;
  UpdatePointer();
  const QPixmap* pixmap = &disconnectedIcon_;
  switch (icon) {
    case StatusIcon::Connected:
      pixmap = &connectedIcon_;
      break;
    case StatusIcon::Disconnected:
      break;
    case StatusIcon::ConnectingA:
      pixmap = &connectingIconA_;
      break;
    case StatusIcon::ConnectingB:
      pixmap = &connectingIconB_;
      break;
  }
  statusPicture_->setPixmap(*pixmap);
  statusPicture_->resize(pixmap->size());
}

void CopenvpnDlg::SetStatusText(const std::string& text) {
  statusText_->setText(QString::fromUtf8(text.c_str()));
  QAccessibleEvent changed(statusText_, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

void CopenvpnDlg::EnableConnect(bool enable) {
  connectButton_->setEnabled(enable);
  if (tray_) tray_->EnableConnect(enable);
}

void CopenvpnDlg::EnableDisconnect(bool enable) {
  disconnectButton_->setEnabled(enable);
  if (tray_) tray_->EnableDisconnect(enable);
}

void CopenvpnDlg::ShowMessage(const std::string& text) { platform::ShowAppMessageBox(this, text); }

std::optional<ServerAddress> CopenvpnDlg::FirstSelectedRow() {
  const int first = FirstSelectedPlace(serverList_);
  if (first < 0) return std::nullopt;
  const ServerListModel* rows = RowsOf(serverList_);
  return ServerAddress{std::string(rows->Cell(first, kColumnIp)),
                       std::string(rows->Cell(first, kColumnPort))};
}

ConnectionFigures CopenvpnDlg::SelectedServer() const {
  ConnectionFigures figures;
  const int first = FirstSelectedPlace(serverList_);
  if (first < 0) return figures;
  const ServerListModel* rows = RowsOf(serverList_);
  figures.serverName = rows->Cell(first, kColumnServerIp);
  figures.serverDescription = rows->Cell(first, kColumnDescription);
  figures.serverIp = rows->Cell(first, kColumnIp);
  figures.serverPort = rows->Cell(first, kColumnPort);
  return figures;
}

QBasicTimer& CopenvpnDlg::TimerOf(int id) {
  switch (id) {
    case kTimeoutTimer:
      return timeoutTimer_;
    case kCleanupTimer:
      return cleanupTimer_;
    default:
      return animationTimer_;
  }
}

void CopenvpnDlg::SetTimer(int id, int milliseconds) {
  // Coarse timers round to whole seconds from 20 s up; the time-out is promised at 60 s.
  TimerOf(id).start(milliseconds, Qt::PreciseTimer, this);
}

void CopenvpnDlg::KillTimer(int id) { TimerOf(id).stop(); }
