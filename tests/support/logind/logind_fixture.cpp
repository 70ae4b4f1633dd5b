#include "support/logind/logind_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>

#include <unistd.h>

#include <cstdlib>

namespace testsupport {
namespace {

constexpr char kDaemon[] = "/usr/bin/dbus-daemon";
constexpr char kPython[] = "/usr/bin/python3";

}  // namespace

std::string StandInLogind::Unavailable() {
  // Only checks that the daemon's path is executable; the module check below runs python3 itself,
  // so a missing interpreter also reports the dbusmock message.
  if (::access(kDaemon, X_OK) != 0) return "dbus-daemon is not installed";
  if (std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
    return "python3-dbusmock is not installed";
  }
  return {};
}

StandInLogind::~StandInLogind() {
  if (logind_) logind_->Stop(SIGTERM);
  if (bus_) bus_->Stop(SIGTERM);
  if (hadSaved_) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

bool StandInLogind::Start() {
  error_ = Unavailable();
  if (!error_.empty()) return false;
  // Saved before the variable is overwritten below, so the destructor can restore it, or unset it
  // when there was none.
  if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    saved_ = old;
    hadSaved_ = true;
  }
  // A session bus's rules let the stand-in take logind's name; nothing of the machine's joins.
  bus_ = std::make_unique<ChildProcess>();
  // --print-address=1 makes the daemon write its address and a newline on descriptor 1; the
  // newline is what signals that the bus is ready.
  if (!bus_->Start({{kDaemon, "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}},
                   &error_) ||
      !bus_->WaitForOutput("\n", 30s)) {
    error_ = "dbus-daemon did not start: " + error_ + bus_->Output();
    return false;
  }
  const std::string output = bus_->Output();
  // Keeps everything before the first newline, which is the address alone.
  address_ = output.substr(0, output.find('\n'));
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

  logind_ = std::make_unique<ChildProcess>();
  if (!logind_->Start({{kPython, "-m", "dbusmock", "--template", "logind"}, {}}, &error_)) {
    return false;
  }
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    error_ = "the private system bus does not answer at " + address_;
    return false;
  }
  for (int i = 0; i < 300; ++i) {
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"))) return true;
    QThread::msleep(50);
  }
  error_ = "the stand-in logind did not take its name:\n" + logind_->Output();
  return false;
}

bool StandInLogind::PrepareForSleep(bool start) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
  // dbusmock's EmitSignal takes the interface, the signal name, its signature and an argument
  // list; the boolean is wrapped in a QDBusVariant so that it travels as a variant inside that
  // list.
  call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
       << QStringLiteral("b") << QVariantList{QVariant::fromValue(QDBusVariant(start))};
  // The call blocks until the mock replies; an error reply's message becomes Error().
  const QDBusMessage reply = QDBusConnection::systemBus().call(call);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    error_ = reply.errorMessage().toStdString();
    return false;
  }
  return true;
}

bool StandInLogind::ImpostorPrepareForSleep(bool start) {
  // A separate, named connection to the same daemon gets its own unique bus name, so a receiver
  // that checks the sender against logind's owner can tell this signal apart.
  QDBusConnection impostor =
      QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("impostor"));
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
  signal << start;
  // Only whether the message was handed to the connection, not whether anyone received it.
  const bool sent = impostor.send(signal);
  return sent;
}

}  // namespace testsupport
