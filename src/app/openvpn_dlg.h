#pragma once
// The main dialog: the server list, Connect and Disconnect, the status picture and text.

#include <QBasicTimer>
#include <QDialog>
#include <QIcon>
#include <QPixmap>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/connection_controller.h"
#include "app/connection_figures.h"
#include "app/service_call.h"
#include "app/tunnel_engine.h"
#include "service/program_settings.h"

class CRichTip;
class CRichTipRelay;
class DesktopNotifier;
class DesktopStatus;
class StatusTip;
class TrayIcon;
class QLabel;
class QAction;
class QMenu;
class QPushButton;
class QTableView;

inline constexpr unsigned kSysCommandAbout = 0x0010;

// The question asked before a key or the window's close drops a wanted connection.
inline constexpr char kQuitQuestion[] = "Disconnect and quit Tesmira?";

class CopenvpnDlg : public QDialog, public ControllerView {
  Q_OBJECT

 public:
  explicit CopenvpnDlg(QWidget* parent = nullptr);
  ~CopenvpnDlg() override;

  // Runs the initialisation, then the modal loop; returns the dialog's result.
  int DoModal();

  // The initialisation. What needs the service (the start-up exchange, then the server list)
  // goes on in the background once it returns, with its results handled as events.
  void RunInitialisation();

  // The initialisation sequence; true: the framework sets the initial focus.
  bool OnInitDialog();

  // Handles events until the start-up's calls to the service are over (their boxes answered);
  // false when that took longer than `milliseconds`. For tests and benchmarks.
  bool WaitForStartup(int milliseconds = 60000);
  bool StartupRunning() const { return initialising_; }

  // Handlers, named as in the message map.
  void OnSysCommand(unsigned id);
  void OnConnect();
  void OnDisconnect();
  void OnInstallDriver();
  void OnUninstallDriver();
  void OnTimer(int id);
  void OnTunnelUp();
  void OnTunnelReconnecting(const std::string& reason);
  void OnTunnelDown(const std::string& marker);
  void OnEngineEnded(const std::string& reason);
  // A reader's box, owned by no window as before.
  void OnMessageBox(const std::string& text, const std::string& title);
  // A reader started (true) or ended (false).
  void OnWaitCursor(bool begin);
  void OnClose();
  // Enter on a row, or a double-click: Connect, when Connect is what the dialog offers.
  void OnConnectRow();
  // The "Account..." item: shows the account and lets the user change it.
  void OnAccount();
  // Stores a new account name, saves the settings and asks the service for its password.
  void ChangeAccount(const std::string& name);
  // "Block traffic outside the VPN" or "Allow local network" changed: kept in the program's
  // settings, and sent with the next Connect.
  void OnLeakProtectionChanged();

  // Queues a close request that takes effect once the current handler has returned and the
  // start-up's calls to the service are over.
  void PostClose();
  // A termination signal or the session's end: closes at once, disconnecting, asking nothing;
  // a box or dialog open on top is ended first.
  void CloseNow();

  void reject() override;

  // Controls, for the program's own tests and for accessibility checks.
  QTableView* serverList() const { return serverList_; }
  QPushButton* connectButton() const { return connectButton_; }
  QPushButton* disconnectButton() const { return disconnectButton_; }
  QLabel* statusPicture() const { return statusPicture_; }
  QLabel* statusText() const { return statusText_; }
  QMenu* systemMenu() const { return systemMenu_; }
  QAction* accountAction() const { return accountAction_; }
  QAction* blockOutsideAction() const { return blockOutsideAction_; }
  QAction* allowLocalNetworkAction() const { return allowLocalNetworkAction_; }
  CRichTip* tooltip() const { return tooltip_.get(); }
  TrayIcon* trayIcon() const { return tray_.get(); }

  // Where the main icon goes while minimised: centred by the integer formula.
  static QPoint MinimisedIconPosition(QSize client, QSize icon);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void done(int result) override;

 private:
  // The steps of the initialisation that are only named here; later work fills them in.
  void AttachSkin();
  void CreateTooltip();
  void SetButtonLooks();
  void AddTooltipTools();
  void LoadSettingsAtStart();
  // The two leak-protection items and the engine as the program's settings say.
  void ShowLeakProtectionSettings();
  void RunStartupExchange(bool atStart);
  void OnStartupAnswer(const std::string& response, bool atStart);
  void LoadServerList();
  void OnServerList(std::string text);
  void OnServerListFailed(int code, const std::string& detail);
  void FinishStartup();
  // Shows what the start-up is doing, while no connection is under way.
  void SetServiceStatus(const std::string& text);
  // False when the user would rather keep a wanted connection than let the program end.
  bool MayEnd();
  void SelectRememberedServer();
  void RememberServer();
  void OpenSystemMenu(const QPoint& at);
  // The tray icon and the notifications: a view beside the window, never instead of it.
  void CreateTray();
  void ShowWindow();
  // The tray's Connect: the selected row, or else the server connected to last.
  void OnTrayConnect();

  // ControllerView
  void ShowStatusIcon(StatusIcon icon) override;
  void SetStatusText(const std::string& text) override;
  void EnableConnect(bool enable) override;
  void EnableDisconnect(bool enable) override;
  void ShowMessage(const std::string& text) override;
  std::optional<ServerAddress> FirstSelectedRow() override;
  // The first selected row as the status tip names it.
  ConnectionFigures SelectedServer() const;
  void SetTimer(int id, int milliseconds) override;
  void KillTimer(int id) override;

  QBasicTimer& TimerOf(int id);
  void DisconnectOnce();
  void OnFocusChanged(QWidget* old, QWidget* now);
  static void MakeDefault(QPushButton* button, bool isDefault);
  // The push button Enter presses: the one that has the focus, if any.
  QPushButton* DefaultButton() const;
  void UpdatePointer();
  void ConnectTunnelSignals();

  // Members in the order of the original declaration.
  QIcon mainIcon_;
  QTableView* serverList_ = nullptr;
  std::unique_ptr<CRichTip> tooltip_;
  QPushButton* connectButton_ = nullptr;
  QPushButton* disconnectButton_ = nullptr;
  QLabel* statusPicture_ = nullptr;
  QLabel* statusText_ = nullptr;
  QPixmap connectedIcon_;
  QPixmap disconnectedIcon_;
  QPixmap connectingIconA_;
  QPixmap connectingIconB_;

  QMenu* systemMenu_ = nullptr;
  QAction* accountAction_ = nullptr;
  QAction* blockOutsideAction_ = nullptr;
  QAction* allowLocalNetworkAction_ = nullptr;
  // PreTranslateMessage: every message of the dialog reaches the tooltip first.
  std::unique_ptr<CRichTipRelay> tooltipRelay_;
  QBasicTimer timeoutTimer_;
  QBasicTimer animationTimer_;
  QBasicTimer cleanupTimer_;
  std::unique_ptr<TunnelEngine> engine_;
  std::unique_ptr<ConnectionController> controller_;
  std::unique_ptr<StatusTip> statusTip_;
  bool ending_ = false;
  bool initialising_ = false;
  bool closePending_ = false;
  int readers_ = 0;
  bool connecting_ = false;
  bool busyPointer_ = false;
  bool closeNow_ = false;
  bool asking_ = false;
  ServiceCall serviceCall_;
  ProgramSettings programSettings_;
  // The row Connect was last pressed for, remembered once its tunnel is up.
  std::string pendingServer_;
  // The size the template gives: the smallest, and where the controls' places are measured from.
  QSize templateSize_;
  std::vector<std::pair<QWidget*, QRect>> templateGeometry_;
  int descriptionGrowth_ = 0;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<TrayIcon> tray_;
  // Told by the controller; goes before the two it feeds.
  std::unique_ptr<DesktopStatus> desktopStatus_;
};
