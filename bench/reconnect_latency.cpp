// How fast a lost server is noticed and a returning one is used again: the program through the
// engine helper, beside a bare openvpn client with openvpn's own defaults (no ping from the
// server taken, so its ping-restart of 120 s is the only watch), both against real OpenVPN
// servers on 127.0.0.1 that keep `keepalive 10 60` and fall silent (SIGSTOP) at the same moment.
// Printed, in seconds:
//
//   silent server -> "Reconnecting"      the program; the bare client's restart
//   server back -> "Connected."          from the server's SIGCONT
//   restart through the helper -> "Connected."   as after resume from sleep
//
// A timing harness, not a test. Needs root and /dev/net/tun; runs in a network and mount
// namespace of its own. Run: bench_reconnect_latency [--ours]  (--ours leaves out the bare
// client's two minutes)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/openvpn_dlg.h"
#include "ca_pem.h"
#include "platform/message_box.h"
#include "support/openvpn/openvpn_fixture.h"
#include "support/refservice/refservice_fixture.h"
#include "support/root/root_support.h"
#include "tunnel/engine_launcher.h"
#include "tunnel/profile_text.h"
#include "tunnel/tunnel_runner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs the dialog until `done` holds; the moment it did, or nothing after `limit`.
std::optional<Clock::time_point> Until(const std::function<bool()>& done,
                                       std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return Clock::now();
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// The bare openvpn client: the program's profile, run directly, the pushed ping and
// ping-restart ignored, so openvpn's defaults apply.
class BareClient {
 public:
  bool Start(const fs::path& dir, int port, std::string* error) {
    fs::create_directories(dir);
    std::ofstream(dir / "Tesmira.clt", std::ios::binary)
        << tunnel::ClientProfileText("127.0.0.1", std::to_string(port));
    std::ofstream(dir / "Tesmira.tmp", std::ios::binary) << TesmiraCaPem();
    std::ofstream(dir / "Tesmira.upw", std::ios::binary) << tunnel::CredentialsText("bob", "pw");
    fs::permissions(dir / "Tesmira.upw", fs::perms(0600));
    return process_.Start(
        {{testsupport::OpenVpnServer::OpenVpnProgram().string(), "--cd", dir.string(), "--config",
          "Tesmira.clt", "--auth-user-pass", "Tesmira.upw", "--pull-filter", "ignore", "ping"},
         dir},
        error);
  }
  // The moment `text` appears in its output after position `from`, or nothing after `limit`.
  std::optional<Clock::time_point> Wait(const std::string& text, std::chrono::milliseconds limit,
                                        size_t from) {
    if (!process_.WaitForOutput(text, limit, from)) return std::nullopt;
    return Clock::now();
  }
  size_t OutputSize() const { return process_.Output().size(); }

 private:
  testsupport::ChildProcess process_;
};

void Print(const char* what, std::optional<Clock::time_point> from,
           std::optional<Clock::time_point> to) {
  if (from && to) {
    std::printf("  %-48s %6.1f s\n", what, Seconds(*to - *from));
  } else {
    std::printf("  %-48s  never\n", what);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const bool oursOnly = argc > 1 && std::strcmp(argv[1], "--ours") == 0;
  for (const char* why :
       {testsupport::PrivateRunFoldersFailure(), testsupport::PrivateNetworkFailure()}) {
    if (why != nullptr) {
      std::printf("skipped: %s\n", why);
      return 0;
    }
  }
  if (const std::string why = testsupport::OpenVpnServer::Unavailable(); !why.empty()) {
    std::printf("skipped: %s\n", why.c_str());
    return 0;
  }
  const testsupport::ScopedWorkDir work("tesmira-reconnect-bench");
  const fs::path& dir = work.Path();
  tunnel::SetEngineLauncher(
      std::make_shared<tunnel::HelperLauncher>(std::vector<std::string>{}, TESMIRA_HELPER));
  std::ofstream("tesm.tfg", std::ios::binary) << "1\talice\r\n";

  testsupport::OpenVpnServer ours;
  testsupport::OpenVpnServer theirs;
  const int port = ours.Start("alice", "pw");
  const int theirPort = oursOnly ? 1 : theirs.Start("bob", "pw");
  if (port == 0 || theirPort == 0) {
    std::printf("server failed: %s%s\n", ours.Error().c_str(), theirs.Error().c_str());
    return 1;
  }
  std::ofstream("list.txt", std::ios::binary) << "s|c|c|d|127.0.0.1|" << port << ",";
  std::ofstream("service.conf", std::ios::binary) << "account = alice pw\n";
  testsupport::RefService service;
  if (!service.Start(dir / "list.txt", dir / "service.conf")) return 1;
  setenv("TESMIRA_SERVICE_URL", service.BaseUrl().c_str(), 1);
  platform::SetMessageBoxHandler(
      [](const platform::MessageBoxRequest& box) { std::printf("box: %s\n", box.text.c_str()); });

  CopenvpnDlg dialog;
  const auto status = [&] { return dialog.statusText()->text().toStdString(); };
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  BareClient bare;
  std::string error;
  if (!oursOnly && !bare.Start(dir / "bare", theirPort, &error)) {
    std::printf("the bare client did not start: %s\n", error.c_str());
    return 1;
  }
  if (!Until([&] { return status() == "Connected."; }, 60s) ||
      (!oursOnly && !bare.Wait("Initialization Sequence Completed", 60s, 0))) {
    std::printf("did not connect: %s\n", status().c_str());
    return 1;
  }
  // A moment of ordinary life first: the servers' pings have come and gone.
  Until([] { return false; }, 3s);

  std::printf("silent server -> Reconnecting:\n");
  const size_t bareBefore = oursOnly ? 0 : bare.OutputSize();
  const Clock::time_point stopped = Clock::now();
  ours.Freeze(true);
  if (!oursOnly) theirs.Freeze(true);
  const auto reconnecting = Until([&] { return status().starts_with("Reconnecting"); }, 130s);
  Print("Tesmira (the helper's watch on the byte count)", stopped, reconnecting);
  const Clock::time_point resumed = Clock::now();
  ours.Freeze(false);
  const auto back = Until([&] { return status() == "Connected."; }, 60s);

  std::optional<Clock::time_point> bareRestart;
  std::optional<Clock::time_point> bareBack;
  Clock::time_point bareResumed{};
  if (!oursOnly) {
    bareRestart = bare.Wait("process restarting", 130s, bareBefore);
    Print("openvpn's defaults (ping-restart 120 s)", stopped, bareRestart);
    bareResumed = Clock::now();
    theirs.Freeze(false);
    bareBack = bare.Wait("Initialization Sequence Completed", 60s, bareBefore);
  } else {
    std::printf("  %-48s  left out (--ours)\n", "openvpn's defaults (ping-restart 120 s)");
  }

  std::printf("server back -> Connected.:\n");
  Print("Tesmira", resumed, back);
  if (!oursOnly) Print("openvpn's defaults", bareResumed, bareBack);

  std::printf("restart through the helper (as after sleep) -> Connected.:\n");
  tunnel::RequestEngineRestart();
  const Clock::time_point asked = Clock::now();
  Until([&] { return status().starts_with("Reconnecting"); }, 10s);
  Print("Tesmira", asked, Until([&] { return status() == "Connected."; }, 30s));

  dialog.disconnectButton()->click();
  tunnel::JoinTunnelThreads();
  return reconnecting && back ? 0 : 1;
}
