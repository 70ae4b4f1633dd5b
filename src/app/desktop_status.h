#pragma once
// The connection as the desktop shows it outside the window: the tray icon follows every change,
// and a notification tells of those the user may not have seen coming (up, restarting, lost,
// failed), whether or not the window is in front.

#include <functional>
#include <optional>
#include <string>

#include "app/connection_controller.h"
#include "app/notice_throttle.h"
#include "app/tray_icon.h"

class DesktopNotifier;

TrayState TrayStateAfter(ConnectionChange::Kind kind);

// Connected (the server), reconnecting (why), lost (why), failed (why); nothing for the user's
// own Connect and Disconnect.
std::optional<DesktopNotice> NoticeFor(const ConnectionChange& change, const std::string& server);

class DesktopStatus : public ConnectionObserver {
 public:
  // `selectedServer` names the server Connect takes, asked when an attempt starts.
  DesktopStatus(TrayIcon& tray, DesktopNotifier& notifier,
                std::function<std::string()> selectedServer)
      : tray_(tray), notifier_(notifier), selectedServer_(std::move(selectedServer)) {}

  void ConnectionChanged(const ConnectionChange& change) override;

 private:
  TrayIcon& tray_;
  DesktopNotifier& notifier_;
  std::function<std::string()> selectedServer_;
  std::string server_;  // of the attempt under way
};
