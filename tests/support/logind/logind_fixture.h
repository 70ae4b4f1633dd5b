#pragma once
// A stand-in logind on a private system bus: a dbus-daemon of the test's own, pointed to by
// DBUS_SYSTEM_BUS_ADDRESS, with python3-dbusmock's logind template owning org.freedesktop.login1
// there. The machine's own bus and logind are never touched.
//
//   TEST(Sleep, Resume) {
//     testsupport::StandInLogind logind;   // before anything of Qt's opens the system bus
//     ASSERT_TRUE(logind.Start()) << logind.Error();
//     ... a SleepWatcher ...
//     ASSERT_TRUE(logind.PrepareForSleep(false));
//   }

#include <memory>
#include <string>

#include "support/refservice/child_process.h"

namespace testsupport {

class StandInLogind {
 public:
  StandInLogind() = default;
  ~StandInLogind();  // ends both and restores the variable
  StandInLogind(const StandInLogind&) = delete;
  StandInLogind& operator=(const StandInLogind&) = delete;

  // Why no stand-in can run here (dbus-daemon or python3-dbusmock missing); empty when it can.
  static std::string Unavailable();

  // Starts the bus and the stand-in and waits until logind's name is taken. It must come before
  // the process first uses QDBusConnection::systemBus(), which connects only once.
  bool Start();
  const std::string& Error() const { return error_; }
  const std::string& Address() const { return address_; }

  // logind's signal, as it sends it before sleep (true) and after resume (false).
  bool PrepareForSleep(bool start);
  // The same signal, on the same path and interface, from a connection that is not logind's.
  bool ImpostorPrepareForSleep(bool start);

 private:
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> logind_;
  std::string address_;
  std::string saved_;
  bool hadSaved_ = false;
  std::string error_;
};

}  // namespace testsupport
