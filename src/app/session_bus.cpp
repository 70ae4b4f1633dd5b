#include "app/session_bus.h"

#include <QFileInfo>
#include <QString>

QDBusConnection DesktopSessionBus() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    return QDBusConnection::sessionBus();
  }
  // Where a session bus runs without the variable: at the place D-Bus itself looks first.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists()) {
    return QDBusConnection::sessionBus();
  }
  return QDBusConnection(QStringLiteral("tesmira-no-session-bus"));
}
