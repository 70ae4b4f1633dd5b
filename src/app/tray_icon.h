#pragma once
// The program's icon in the desktop's tray: a picture and a tool tip that follow the connection,
// and a menu to show the window, connect, disconnect and quit. A view beside the window: where
// the desktop has no tray there is no icon and nothing else changes.
//
// Qt serves the icon as a StatusNotifierItem over D-Bus when a watcher (the panel) runs when the
// icon is made, and as an XEmbed icon otherwise; it asks only once per program whether a watcher
// runs. So no icon is made, and Qt is not asked, until a tray is known to exist: an XEmbed tray
// now, a watcher now, or a watcher that starts later (a panel that comes up after the program).

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QObject>

#include <memory>
#include <string>

#include "app/session_bus.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

enum class TrayState { kDisconnected, kConnecting, kReconnecting, kConnected };

// "Tesmira: Connected to <server>" and the like; a screen reader reads it too.
std::string TrayToolTip(TrayState state, const std::string& server);

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(QDBusConnection bus = DesktopSessionBus(), QObject* parent = nullptr);
  ~TrayIcon() override;

  // `server` names the server of the connection; unused while disconnected.
  void SetState(TrayState state, const std::string& server);
  // The menu's Connect and Disconnect follow the window's buttons.
  void EnableConnect(bool enable);
  void EnableDisconnect(bool enable);

  // While a tray shows the icon, the icon and its menu; null otherwise.
  QSystemTrayIcon* Icon() const { return icon_.get(); }
  QMenu* Menu() const { return menu_.get(); }
  const std::string& ToolTip() const { return toolTip_; }

 Q_SIGNALS:
  void showRequested();
  void connectRequested();
  void disconnectRequested();
  void quitRequested();

 private:
  void OnWatcherPresent();
  void Create(bool watcherKnown);
  void Refresh();

  QDBusConnection bus_;
  QDBusServiceWatcher watcher_;
  QIcon pictures_[4];  // by TrayState
  TrayState state_ = TrayState::kDisconnected;
  std::string toolTip_;
  bool connectEnabled_ = true;
  bool disconnectEnabled_ = false;
  // The menu goes after the icon that shows it.
  std::unique_ptr<QMenu> menu_;
  QAction* connect_ = nullptr;
  QAction* disconnect_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> icon_;
  // The icon was made once a watcher was known to run, so Qt serves it over D-Bus and keeps it
  // registered with a watcher that restarts.
  bool madeWithWatcher_ = false;
};
