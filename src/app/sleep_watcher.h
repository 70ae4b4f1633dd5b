#pragma once
// Hears the computer going to sleep and waking up: logind's PrepareForSleep(bool) on the system
// bus. After a resume the tunnel's socket may lead nowhere (another network, a NAT that forgot
// it), so the connection is restarted at once instead of after the keep-alive runs out. No
// sleep is delayed: the program takes no inhibitor lock.

#include <QObject>

#include <functional>

class SleepWatcher : public QObject {
  Q_OBJECT

 public:
  // `onResume` runs on this thread each time the computer has woken up.
  explicit SleepWatcher(std::function<void()> onResume, QObject* parent = nullptr);
  // False where there is no system bus (some containers): the program works without it.
  bool Listening() const { return listening_; }

 private Q_SLOTS:
  void PrepareForSleep(bool start);

 private:
  std::function<void()> onResume_;
  bool listening_ = false;
};
