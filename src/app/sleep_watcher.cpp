/*
 * Connects logind's PrepareForSleep signal on the system bus to a slot that runs the resume
 * callback; without a system bus nothing is connected and Listening stays false.
 */
#include "app/sleep_watcher.h"

#include <QDBusConnection>

SleepWatcher::SleepWatcher(std::function<void()> onResume, QObject* parent)
    : QObject(parent), onResume_(std::move(onResume)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  // Only logind's own name may say so: the match names the sender.
  listening_ = bus.isConnected() &&
               bus.connect(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
}

void SleepWatcher::PrepareForSleep(bool start) {
  // The signal comes with true before sleeping and with false after waking; only the waking is
  // acted on.
  if (!start && onResume_) onResume_();
}
