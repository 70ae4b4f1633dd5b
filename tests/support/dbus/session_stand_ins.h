#pragma once
// The desktop's side of the session bus, stood in for: a panel's StatusNotifierWatcher (a small
// script of ours) and a notification daemon (python3-dbusmock's notification_daemon template),
// each started and ended by a test. The test program runs on a private session bus of its own
// (dbus-run-session with session-bus.conf, and TESMIRA_PRIVATE_SESSION_BUS set to say so), which
// starts nothing on demand.
//
//   TEST(Tray, Registers) {
//     TESMIRA_SKIP_UNLESS_SESSION_STAND_INS();
//     testsupport::StandInWatcher panel;
//     ASSERT_TRUE(panel.Start()) << panel.Error();
//     ... a TrayIcon ...
//     ASSERT_TRUE(testsupport::WaitFor([&] { return !panel.Items().empty(); }));
//   }

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/refservice/child_process.h"

#define TESMIRA_SKIP_UNLESS_SESSION_STAND_INS()                                      \
  do {                                                                               \
    if (const std::string tesmira_why = ::testsupport::SessionStandInsUnavailable(); \
        !tesmira_why.empty())                                                        \
      GTEST_SKIP() << tesmira_why;                                                   \
  } while (0)

namespace testsupport {

// Why the stand-ins cannot run (not on a private session bus, no python3-gi or python3-dbusmock);
// empty when they can.
std::string SessionStandInsUnavailable();

// Runs the program's event loop until `done` holds; false when `milliseconds` pass first. The
// deadline only bounds a fault: nothing is measured by it.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000);

class SessionStandIn {
 public:
  virtual ~SessionStandIn();
  // Starts the stand-in and waits until it owns its name on the bus.
  bool Start();
  // Ends it; its name leaves the bus.
  void Stop();
  const std::string& Error() const { return error_; }

 protected:
  SessionStandIn(QString name, std::vector<std::string> argv)
      : name_(std::move(name)), argv_(std::move(argv)) {}
  QString name_;

 private:
  std::vector<std::string> argv_;
  std::unique_ptr<ChildProcess> process_;
  std::string error_;
};

// A panel: owns org.kde.StatusNotifierWatcher, says a host is there, and keeps the items that
// register until they leave the bus.
class StandInWatcher : public SessionStandIn {
 public:
  StandInWatcher();
  // The items registered now, as the watcher's RegisteredStatusNotifierItems gives them.
  std::vector<std::string> Items() const;
};

// An item's ToolTip property (its title and text; the icon it may carry is left out).
struct ItemToolTip {
  std::string title;
  std::string text;
};
// Reads the ToolTip of the StatusNotifierItem that registered as `item` (a bus name, with or
// without an object path after it).
std::optional<ItemToolTip> ReadItemToolTip(const std::string& item);
// The pixels of the item's IconPixmap, every size one after the other; empty when unreadable.
QByteArray ReadItemPicture(const std::string& item);
// Calls the item's method with the given arguments (Activate(x, y), ...); false on an error.
bool CallItem(const std::string& item, const QString& method, const QVariantList& arguments);

struct NotifyCall {
  QString appName;
  uint32_t replacesId = 0;
  QString appIcon;
  QString summary;
  QString body;
  QVariantMap hints;
  int32_t expireTimeout = 0;
};

// A notification daemon that records what it was asked.
class StandInNotificationDaemon : public SessionStandIn {
 public:
  StandInNotificationDaemon();
  std::vector<NotifyCall> Notifies() const;
  // The ids asked to close.
  std::vector<uint32_t> Closes() const;
};

}  // namespace testsupport
