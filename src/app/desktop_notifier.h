#pragma once
// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications): one at a time, each taking the place of the last, at most one
// per half second. Every call is asynchronous, so a missing or hung service costs nothing: the
// notice is simply not shown.

#include <QBasicTimer>
#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <optional>

#include "app/notice_throttle.h"
#include "app/session_bus.h"

class QDBusPendingCallWatcher;

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // The program's name and icon go with every notice.
  explicit DesktopNotifier(QDBusConnection bus = DesktopSessionBus(), QObject* parent = nullptr);
  // Takes down the notice still shown: it would tell of a program that is gone.
  ~DesktopNotifier() override;

  void Show(DesktopNotice notice);

  // The id the service gave the notice shown last; 0 while none is.
  uint32_t ShownId() const { return shownId_; }

 protected:
  void timerEvent(QTimerEvent* e) override;

 private:
  void Send(const DesktopNotice& notice);
  void SendNow(const DesktopNotice& notice);
  void AskCapabilities();
  void OnCapabilities(QDBusPendingCallWatcher* call);
  void OnNotified(QDBusPendingCallWatcher* call);
  void SendQueued();

  QDBusConnection bus_;
  QBasicTimer quietTimer_;
  NoticeThrottle throttle_;
  uint32_t shownId_ = 0;
  // One call at a time, so that the next notice knows the id it replaces.
  bool inFlight_ = false;
  std::optional<DesktopNotice> queued_;
  // Whether the service reads markup in the body; unknown until it has said.
  std::optional<bool> bodyMarkup_;
};
