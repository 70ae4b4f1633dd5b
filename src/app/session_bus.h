#pragma once

#include <QDBusConnection>

// The desktop session's bus, or a connection that is not connected where the session has none:
// asked for a bus it cannot find, D-Bus would start one of its own for this program alone
// (autolaunch), which nobody else would ever see.
QDBusConnection DesktopSessionBus();
