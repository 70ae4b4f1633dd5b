// How long from Connect to the status text "Connected.": the program against a real OpenVPN
// server on 127.0.0.1, through the engine helper as the program always goes (the helper started,
// its request, its reaper and the engine, the handshake, the engine's CONNECTED on its
// management interface, the helper's record, the program's reader and dialog), several connects,
// the median printed. The engine reports CONNECTED on its management socket as it prints
// "Initialization Sequence Completed", so no mark in its output comes earlier than the state.
//
// Needs root and /dev/net/tun, like any tunnel; it runs in a network and mount namespace of its
// own. Run: bench_connect_latency [connects]
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "app/openvpn_dlg.h"
#include "platform/message_box.h"
#include "support/openvpn/openvpn_fixture.h"
#include "support/refservice/refservice_fixture.h"
#include "support/root/root_support.h"
#include "tunnel/engine_launcher.h"
#include "tunnel/tunnel_runner.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int connects = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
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
  const testsupport::ScopedWorkDir work("tesmira-latency");
  const fs::path& dir = work.Path();

  // The build's helper, which finds the build's engine beside it as an installed one does.
  tunnel::SetEngineLauncher(
      std::make_shared<tunnel::HelperLauncher>(std::vector<std::string>{}, TESMIRA_HELPER));
  std::ofstream("tesm.tfg", std::ios::binary) << "1\talice\r\n";

  testsupport::OpenVpnServer server;
  const int port = server.Start("alice", "pw");
  if (port == 0) {
    std::printf("server failed: %s\n", server.Error().c_str());
    return 1;
  }
  std::ofstream("list.txt", std::ios::binary) << "s|c|c|d|127.0.0.1|" << port << ",";
  std::ofstream("service.conf", std::ios::binary) << "account = alice pw\n";
  testsupport::RefService service;
  if (!service.Start(dir / "list.txt", dir / "service.conf")) return 1;
  setenv("TESMIRA_SERVICE_URL", service.BaseUrl().c_str(), 1);
  platform::SetMessageBoxHandler(
      [](const platform::MessageBoxRequest& box) { std::printf("box: %s\n", box.text.c_str()); });

  std::vector<double> latencies;
  {
    CopenvpnDlg dialog;
    dialog.RunInitialisation();
    dialog.WaitForStartup();
    dialog.WaitForStartup();
    for (int i = 0; i < connects; ++i) {
      dialog.serverList()->selectRow(0);
      QElapsedTimer clock;
      clock.start();
      dialog.connectButton()->click();
      qint64 changed = -1;
      while (clock.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (dialog.statusText()->text() == QStringLiteral("Connected.")) {
          changed = clock.nsecsElapsed();
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (changed < 0) {
        std::printf("connect %d did not complete: %s\n", i + 1,
                    dialog.statusText()->text().toStdString().c_str());
        return 1;
      }
      latencies.push_back(static_cast<double>(changed) / 1e6);
      std::printf("connect %d: %.1f ms\n", i + 1, latencies.back());
      dialog.disconnectButton()->click();
      // The next helper waits for this one's engine to end (one tunnel per computer).
      tunnel::JoinTunnelThreads();
    }
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "Connect to \"Connected.\": median %.1f ms, min %.1f ms, max %.1f ms over %d connects\n",
      latencies[latencies.size() / 2], latencies.front(), latencies.back(), connects);
  return 0;
}
