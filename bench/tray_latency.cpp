// How long the desktop waits for the tray icon and a notification: a timing harness that prints
// figures, not a test. Run on a private session bus under Xvfb, as the tray tests are:
//
//   xvfb-run -a dbus-run-session --config-file=tests/support/dbus/session-bus.conf --
//       env QT_QPA_PLATFORM=xcb TESMIRA_PRIVATE_SESSION_BUS=1 build/bench/bench_tray_latency [ROUNDS]
//
// Figures (milliseconds, median and worst of ROUNDS, default 10): a panel that starts after the
// program, from its name on the bus to the item registered with it; an icon made with the panel
// there, to registered; a notice handed over, to recorded by the notification daemon.

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/desktop_notifier.h"
#include "app/tray_icon.h"
#include "support/dbus/session_stand_ins.h"

namespace {

void Print(const char* what, std::vector<qint64> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-48s median %5lld ms   worst %5lld ms   (%zu rounds)\n", what,
              static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.back()),
              times.size());
}

bool Fail(const std::string& why) {
  std::fprintf(stderr, "bench_tray_latency: %s\n", why.c_str());
  return false;
}

bool Run(int rounds) {
  if (const std::string why = testsupport::SessionStandInsUnavailable(); !why.empty()) {
    return Fail(why);
  }
  std::vector<qint64> later;
  std::vector<qint64> present;
  std::vector<qint64> notices;
  QElapsedTimer clock;
  {
    // The first icon of the program: made before any panel runs.
    TrayIcon tray;
    testsupport::StandInWatcher panel;
    if (!panel.Start()) return Fail(panel.Error());
    clock.start();
    if (!testsupport::WaitFor([&] { return panel.Items().size() == 1; })) {
      return Fail("the item never registered with a panel that started later");
    }
    later.push_back(clock.elapsed());
  }
  testsupport::StandInWatcher panel;
  if (!panel.Start()) return Fail(panel.Error());
  for (int round = 0; round < rounds; ++round) {
    clock.start();
    TrayIcon tray;
    if (!testsupport::WaitFor([&] { return panel.Items().size() == 1; })) {
      return Fail("the item never registered");
    }
    present.push_back(clock.elapsed());
  }
  testsupport::StandInNotificationDaemon daemon;
  if (!daemon.Start()) return Fail(daemon.Error());
  DesktopNotifier notifier;
  for (int round = 0; round < rounds; ++round) {
    const size_t before = daemon.Notifies().size();
    // Past the half second, so that each goes at once.
    testsupport::WaitFor([] { return false; }, kNoticeQuietMilliseconds + 50);
    clock.start();
    notifier.Show({"Connected", "round " + std::to_string(round), false});
    if (!testsupport::WaitFor([&] { return daemon.Notifies().size() > before; })) {
      return Fail("the notice never arrived");
    }
    notices.push_back(clock.elapsed());
  }
  Print("panel starts later: name on the bus -> item", later);
  Print("panel there: icon made -> item registered", present);
  Print("notice handed over -> recorded by the daemon", notices);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  return Run(rounds) ? 0 : 1;
}
