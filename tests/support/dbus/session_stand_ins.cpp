#include "support/dbus/session_stand_ins.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <unistd.h>

#include <cstdlib>

namespace testsupport {
namespace {

// The system's Python, whose modules the packages install (not one a user put first on PATH).
constexpr char kPython[] = "/usr/bin/python3";

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

// The tray icon answers on this program's own event loop: a blocking call to it would wait for
// itself. The loop runs while the answer comes.
QDBusMessage Call(const QDBusMessage& message) {
  QDBusPendingCall pending = Bus().asyncCall(message);
  // The result of WaitFor is not checked: callers judge the outcome by the type of the message
  // that comes back.
  WaitFor([&] { return pending.isFinished(); }, 30000);
  return pending.reply();
}

QVariant GetProperty(const QString& service, const QString& path, const QString& interface,
                     const QString& name) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << interface << name;
  const QDBusMessage reply = Call(get);
  // An error reply or a reply without arguments gives an invalid QVariant, which callers then
  // treat as empty or unconvertible.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Properties.Get returns a variant, so the value is unwrapped from its QDBusVariant once.
  return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// "org.kde.StatusNotifierItem-12-1" or ":1.5" alone, or with the object path after it.
std::pair<QString, QString> ItemAddress(const std::string& item) {
  const QString whole = QString::fromStdString(item);
  // For example, ":1.5/Item/1" splits into ":1.5" and "/Item/1", with the slash kept on the path;
  // a name with no slash gets the default item path.
  const qsizetype slash = whole.indexOf(QLatin1Char('/'));
  if (slash < 0) return {whole, QStringLiteral("/StatusNotifierItem")};
  return {whole.left(slash), whole.mid(slash)};
}

QDBusMessage MockCalls(const QString& method) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.DBus.Mock"),
      QStringLiteral("GetMethodCalls"));
  call << method;
  return Call(call);
}

// GetMethodCalls' a(tav): the arguments of each call, in order.
std::vector<QVariantList> RecordedArguments(const QString& method) {
  std::vector<QVariantList> calls;
  const QDBusMessage reply = MockCalls(method);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return calls;
  // Each element is a (timestamp, arguments) structure. The timestamp is read only to move past
  // it, and the array and structure must be entered in signature order or the cursor falls out of
  // step.
  const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    qulonglong when = 0;
    QVariantList arguments;
    list.beginStructure();
    list >> when >> arguments;
    list.endStructure();
    calls.push_back(arguments);
  }
  list.endArray();
  return calls;
}

// a(iiay): the pixels of each size in turn.
QByteArray ReadPixmaps(const QDBusArgument& pixmaps) {
  QByteArray all;
  pixmaps.beginArray();
  while (!pixmaps.atEnd()) {
    int width = 0;
    int height = 0;
    QByteArray pixels;
    pixmaps.beginStructure();
    // Width and height are consumed but dropped. At four bytes a pixel, sizes 16x16 then 32x32
    // give 1024 bytes followed by 4096.
    pixmaps >> width >> height >> pixels;
    pixmaps.endStructure();
    all += pixels;
  }
  pixmaps.endArray();
  return all;
}

}  // namespace

std::string SessionStandInsUnavailable() {
  // The stand-ins take the names of a real panel and notification daemon: never on a bus of the
  // machine's.
  if (std::getenv("TESMIRA_PRIVATE_SESSION_BUS") == nullptr) {
    return "not on a private session bus (CTest runs this program under dbus-run-session)";
  }
  if (!Bus().isConnected()) return "the private session bus does not answer";
  if (std::system("/usr/bin/python3 -c 'import gi, dbusmock' >/dev/null 2>&1") != 0) {
    return "python3-gi or python3-dbusmock is not installed";
  }
  return {};
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // The condition is tested before the clock, so it is evaluated at least once; one that already
    // holds returns true even with zero milliseconds.
    if (clock.elapsed() > milliseconds) return false;
    // Processing events delivers pending D-Bus replies and signals, and the short sleep stops the
    // loop from spinning when nothing is queued.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

SessionStandIn::~SessionStandIn() { Stop(); }

bool SessionStandIn::Start() {
  process_ = std::make_unique<ChildProcess>();
  // If the child cannot start, error_ holds ChildProcess's message and the name is never awaited.
  if (!process_->Start({argv_, {}}, &error_)) return false;
  const bool owned =
      WaitFor([this] { return Bus().interface()->isServiceRegistered(name_).value(); });
  // The child's output so far is appended, showing why the name never appeared.
  if (!owned) error_ = name_.toStdString() + " was not taken:\n" + process_->Output();
  return owned;
}

void SessionStandIn::Stop() {
  // Without a process (never started, or already stopped) this returns at once, so the destructor
  // after an explicit Stop does nothing more.
  if (!process_) return;
  process_->Stop(SIGTERM);
  process_.reset();
  // Gone from the bus before the test goes on, so that a test sees the name leave.
  WaitFor([this] { return !Bus().interface()->isServiceRegistered(name_).value(); });
}

StandInWatcher::StandInWatcher()
    : SessionStandIn(QStringLiteral("org.kde.StatusNotifierWatcher"),
                     {kPython, TESMIRA_SNI_WATCHER}) {}

std::vector<std::string> StandInWatcher::Items() const {
  std::vector<std::string> items;
  const QVariant value = GetProperty(name_, QStringLiteral("/StatusNotifierWatcher"), name_,
                                     QStringLiteral("RegisteredStatusNotifierItems"));
  for (const QString& item : value.toStringList()) items.push_back(item.toStdString());
  return items;
}

std::optional<ItemToolTip> ReadItemToolTip(const std::string& item) {
  const auto [service, path] = ItemAddress(item);
  const QVariant value = GetProperty(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                                     QStringLiteral("ToolTip"));
  // A missing item or an error reply gives an invalid QVariant, which cannot convert, so the
  // result is nullopt.
  if (!value.canConvert<QDBusArgument>()) return std::nullopt;
  // (sa(iiay)ss)
  const QDBusArgument tip = value.value<QDBusArgument>();
  ItemToolTip result;
  QString iconName;
  QString title;
  QString text;
  tip.beginStructure();
  tip >> iconName;
  // The icon pixmaps sit between the icon name and the title; they are read only to move the
  // cursor past them.
  ReadPixmaps(tip);
  tip >> title >> text;
  tip.endStructure();
  result.title = title.toStdString();
  result.text = text.toStdString();
  return result;
}

QByteArray ReadItemPicture(const std::string& item) {
  const auto [service, path] = ItemAddress(item);
  const QVariant value = GetProperty(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                                     QStringLiteral("IconPixmap"));
  if (!value.canConvert<QDBusArgument>()) return {};
  return ReadPixmaps(value.value<QDBusArgument>());
}

bool CallItem(const std::string& item, const QString& method, const QVariantList& arguments) {
  const auto [service, path] = ItemAddress(item);
  QDBusMessage call = QDBusMessage::createMethodCall(
      service, path, QStringLiteral("org.kde.StatusNotifierItem"), method);
  call.setArguments(arguments);
  // Only a method reply counts as success; an error reply, or no reply within the wait, gives
  // false.
  return Call(call).type() == QDBusMessage::ReplyMessage;
}

StandInNotificationDaemon::StandInNotificationDaemon()
    : SessionStandIn(
          QStringLiteral("org.freedesktop.Notifications"),
          {kPython, "-m", "dbusmock", "--session", "--template", "notification_daemon"}) {}

std::vector<NotifyCall> StandInNotificationDaemon::Notifies() const {
  std::vector<NotifyCall> calls;
  for (const QVariantList& arguments : RecordedArguments(QStringLiteral("Notify"))) {
    // Notify takes eight arguments, and recorded calls with any other count are dropped; the
    // actions at index 5 are not read.
    if (arguments.size() != 8) continue;
    NotifyCall call;
    call.appName = arguments[0].toString();
    call.replacesId = arguments[1].toUInt();
    call.appIcon = arguments[2].toString();
    call.summary = arguments[3].toString();
    call.body = arguments[4].toString();
    // The a{sv} hints may arrive still marshalled as a QDBusArgument or already turned into a map,
    // so both forms are read.
    if (arguments[6].canConvert<QDBusArgument>()) {
      call.hints = qdbus_cast<QVariantMap>(arguments[6].value<QDBusArgument>());
    } else {
      call.hints = arguments[6].toMap();
    }
    call.expireTimeout = arguments[7].toInt();
    calls.push_back(call);
  }
  return calls;
}

std::vector<uint32_t> StandInNotificationDaemon::Closes() const {
  std::vector<uint32_t> ids;
  for (const QVariantList& arguments : RecordedArguments(QStringLiteral("CloseNotification"))) {
    // The notification id is CloseNotification's only argument; a recorded call without arguments
    // is skipped.
    if (!arguments.isEmpty()) ids.push_back(arguments[0].toUInt());
  }
  return ids;
}

}  // namespace testsupport
