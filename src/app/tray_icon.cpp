/*
 * Makes the tray icon only once a tray is known: at construction if an XEmbed tray is present, and
 * when a StatusNotifierWatcher is found on the session bus, either by an asynchronous NameHasOwner
 * query or by the service watcher seeing it register later. Create rebuilds menu and icon from
 * scratch; SetState, EnableConnect and EnableDisconnect store their values so Refresh can apply
 * them to whichever icon exists, or to none. The menu's actions and the icon's clicks are turned
 * into the class's signals.
 */
#include "app/tray_icon.h"

#include <QAction>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/tray_host.h"
#include "resources.h"

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The order of TrayState's enumerators is the index into pictures_, so the four states map to
// slots 0 to 3.
int Index(TrayState state) { return static_cast<int>(state); }

}  // namespace

std::string TrayToolTip(TrayState state, const std::string& server) {
  switch (state) {
    case TrayState::kConnecting:
      return "Tesmira: Connecting to " + server;
    case TrayState::kReconnecting:
      return "Tesmira: Reconnecting to " + server;
    case TrayState::kConnected:
      return "Tesmira: Connected to " + server;
    case TrayState::kDisconnected:
      break;
  }
  return "Tesmira: Disconnected";
}

TrayIcon::TrayIcon(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      watcher_(kWatcherService, bus_, QDBusServiceWatcher::WatchForRegistration),
      toolTip_(TrayToolTip(TrayState::kDisconnected, {})) {
  // Connecting and reconnecting share one picture.
  const std::pair<TrayState, int> pictures[] = {{TrayState::kDisconnected, res::kIconDisconnected},
                                                {TrayState::kConnecting, res::kIconConnectingA},
                                                {TrayState::kReconnecting, res::kIconConnectingA},
                                                {TrayState::kConnected, res::kIconConnected}};
  for (const auto& [state, id] : pictures) {
    pictures_[Index(state)] = QIcon(QPixmap::fromImage(res::LoadIconImage(id)));
  }
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { OnWatcherPresent(); });
  // An XEmbed icon is made now; if a watcher appears later, OnWatcherPresent makes it again with
  // the watcher known.
  if (platform::XEmbedTrayPresent()) Create(false);
  // Without a connected bus no watcher can be asked about; an XEmbed icon made above stays.
  if (!bus_.isConnected()) return;
  // Asked without waiting: the panel's answer must never hold up the window.
  auto* call = new QDBusPendingCallWatcher(
      bus_.interface()->asyncCall(QStringLiteral("NameHasOwner"), kWatcherService), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<bool> reply = *call;
    if (!reply.isError() && reply.value()) OnWatcherPresent();
  });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::OnWatcherPresent() {
  // Makes the icon at most once after a watcher is known, though both the query's answer and the
  // registration signal may arrive.
  if (!madeWithWatcher_) Create(true);
}

void TrayIcon::Create(bool watcherKnown) {
  // The old icon goes before the next line replaces the old menu, since that icon shows the menu.
  icon_.reset();
  menu_ = std::make_unique<QMenu>();
  menu_->setAccessibleName(QStringLiteral("Tesmira"));
  menu_->addAction(QStringLiteral("Show Tesmira"), this, &TrayIcon::showRequested);
  connect_ = menu_->addAction(QStringLiteral("Connect"), this, &TrayIcon::connectRequested);
  disconnect_ =
      menu_->addAction(QStringLiteral("Disconnect"), this, &TrayIcon::disconnectRequested);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Quit"), this, &TrayIcon::quitRequested);

  icon_ = std::make_unique<QSystemTrayIcon>();
  madeWithWatcher_ = watcherKnown;
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              Q_EMIT showRequested();
            }
          });
  Refresh();
  icon_->show();
}

void TrayIcon::SetState(TrayState state, const std::string& server) {
  state_ = state;
  toolTip_ = TrayToolTip(state, server);
  Refresh();
}

void TrayIcon::EnableConnect(bool enable) {
  connectEnabled_ = enable;
  Refresh();
}

void TrayIcon::EnableDisconnect(bool enable) {
  disconnectEnabled_ = enable;
  Refresh();
}

void TrayIcon::Refresh() {
  if (!icon_) return;
  icon_->setIcon(pictures_[Index(state_)]);
  icon_->setToolTip(QString::fromUtf8(toolTip_.data(), qsizetype(toolTip_.size())));
  connect_->setEnabled(connectEnabled_);
  disconnect_->setEnabled(disconnectEnabled_);
}
