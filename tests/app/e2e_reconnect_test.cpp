// The connection through the real engine when the way to the server breaks: a server that falls
// silent and comes back, one gone for good, the computer waking from sleep (a stand-in logind on
// a private system bus) and a changed network. The whole program runs in a network namespace of
// its own and a mount namespace of its own (support/root), so the tunnels, routes and DNS it
// changes are never the machine's.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/openvpn_dlg.h"
#include "platform/message_box.h"
#include "support/logind/logind_fixture.h"
#include "support/openvpn/openvpn_fixture.h"
#include "support/refservice/refservice_fixture.h"
#include "support/root/root_support.h"
#include "widgets/tooltip/rich_tip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The device that holds `address` (the tunnel's own) and its index; 0 when none does.
unsigned DeviceIndexOf(const std::string& address) {
  in_addr wanted{};
  if (::inet_pton(AF_INET, address.c_str(), &wanted) != 1) return 0;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return 0;
  unsigned index = 0;
  for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == wanted.s_addr) {
      index = ::if_nametoindex(entry->ifa_name);
    }
  }
  ::freeifaddrs(all);
  return index;
}

// The helper's firewall table, in this program's own network namespace.
bool TableInPlace() {
  return testsupport::Shell("/usr/sbin/nft list tables").find("inet tesmira") != std::string::npos;
}

class Reconnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = testsupport::PrivateNetworkFailure(); why != nullptr) GTEST_SKIP() << why;
    if (const char* why = testsupport::PrivateRunFoldersFailure(); why != nullptr) {
      GTEST_SKIP() << why;
    }
    TESMIRA_SKIP_UNLESS_OPENVPN_USABLE();
    workDir_ = std::make_unique<testsupport::ScopedWorkDir>("tesmira-reconnect");
    const fs::path& dir = workDir_->Path();
    // The VPN's DNS goes into a resolv.conf of this program's own.
    const fs::path conf = dir / "resolv.conf";
    std::ofstream(conf) << "nameserver 192.0.2.53\n";
    ASSERT_EQ(::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    bound_ = true;
    std::ofstream(dir / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
    server_.ServeDns("reconnect.test", "vpn.reconnect.test", "");
    const int port = server_.Start("alice", "pw");
    ASSERT_NE(port, 0) << server_.Error();
    ASSERT_TRUE(service_.Serve(
        dir, "e2e.local|Here|Loopback|End to end|127.0.0.1|" + std::to_string(port) + ",\r\n",
        "alice pw"))
        << service_.Error();
    setenv("TESMIRA_SERVICE_URL", service_.BaseUrl().c_str(), 1);
    platform::SetMessageBoxHandler(
        [this](const platform::MessageBoxRequest& box) { boxes_.push_back(box.text); });
  }
  void TearDown() override {
    platform::SetMessageBoxHandler({});
    unsetenv("TESMIRA_SERVICE_URL");
    if (bound_) ::umount2("/etc/resolv.conf", MNT_DETACH);
  }

  void Connect(CopenvpnDlg& dialog) {
    dialog.RunInitialisation();
    dialog.WaitForStartup();
    ASSERT_EQ(dialog.serverList()->model()->rowCount(), 1);
    dialog.serverList()->selectRow(0);
    dialog.connectButton()->click();
    ASSERT_TRUE(RunUntil([&] { return Status(dialog) == "Connected."; }, 60s))
        << Status(dialog) << "\nserver log:\n"
        << server_.Log();
    engines_ = Engines();
    ASSERT_EQ(engines_.size(), 1u);
  }

  static std::string Status(const CopenvpnDlg& dialog) {
    return dialog.statusText()->text().toStdString();
  }
  static bool Reconnecting(const CopenvpnDlg& dialog, const std::string& reason) {
    return Status(dialog).starts_with("Reconnecting") && Status(dialog).ends_with("\n" + reason);
  }
  static std::vector<int> Engines() {
    std::vector<int> pids;
    for (const auto& engine : testsupport::EnginesBelow(::getpid())) pids.push_back(engine.pid);
    return pids;
  }
  // The tunnel's own address, as the status tip has it.
  static std::string TunnelAddress(const CopenvpnDlg& dialog) {
    const std::string text = dialog.statusText()->accessibleDescription().toStdString();
    const size_t at = text.find("Tunnel address: ");
    return at == std::string::npos ? "" : text.substr(at + 16, text.find(". ", at) - at - 16);
  }

  // The routes through a device, as `ip route` lists them.
  static std::string RoutesThrough(unsigned device) {
    char name[IF_NAMESIZE] = {};
    if (::if_indextoname(device, name) == nullptr) return {};
    return testsupport::Shell(std::string("ip route show dev ") + name);
  }

  // A restart that keeps the connection: Reconnecting with `reason`, then Connected within
  // `back`, the same engine, the tunnel device and its routes kept the whole time (the engine
  // has long dropped root and could not make them again).
  void ExpectRestartKeepsTheTunnel(CopenvpnDlg& dialog, const std::string& reason,
                                   std::chrono::milliseconds within,
                                   const std::function<void()>& between = {}) {
    const unsigned device = DeviceIndexOf(TunnelAddress(dialog));
    ASSERT_NE(device, 0u) << dialog.statusText()->accessibleDescription().toStdString();
    const std::string routes = RoutesThrough(device);
    ASSERT_FALSE(routes.empty());
    ASSERT_TRUE(RunUntil([&] { return Reconnecting(dialog, reason); }, within)) << Status(dialog);
    EXPECT_FALSE(dialog.connectButton()->isEnabled());
    EXPECT_TRUE(dialog.disconnectButton()->isEnabled());
    EXPECT_EQ(DeviceIndexOf(TunnelAddress(dialog)), device);
    EXPECT_EQ(RoutesThrough(device), routes);
    if (between) between();
    ASSERT_TRUE(RunUntil([&] { return Status(dialog) == "Connected."; }, 10s)) << Status(dialog);
    EXPECT_EQ(Engines(), engines_);
    EXPECT_EQ(DeviceIndexOf(TunnelAddress(dialog)), device);
    EXPECT_EQ(RoutesThrough(device), routes);
    EXPECT_TRUE(boxes_.empty());
  }

  // "Disconnected." once the helper has lifted its table, and nothing of the tunnel left.
  void ExpectNothingLeft(CopenvpnDlg& dialog) {
    EXPECT_TRUE(RunUntil([&] { return Status(dialog) == "Disconnected."; }, 3s)) << Status(dialog);
    EXPECT_FALSE(TableInPlace());
    EXPECT_TRUE(dialog.connectButton()->isEnabled());
    EXPECT_TRUE(RunUntil([] { return Engines().empty(); }, 3s));
    for (const char* name : {"Tesmira.clt", "Tesmira.tmp", "Tesmira.upw"}) {
      EXPECT_TRUE(RunUntil([&] { return !fs::exists(name); }, 2s)) << name;
    }
    EXPECT_EQ(testsupport::ReadFileBytes("/etc/resolv.conf"), "nameserver 192.0.2.53\n");
  }

  std::unique_ptr<testsupport::ScopedWorkDir> workDir_;
  testsupport::OpenVpnServer server_;
  testsupport::RefService service_;
  std::vector<std::string> boxes_;
  std::vector<int> engines_;
  bool bound_ = false;
};

// The computer woke from sleep (logind says so): the tunnel restarts at once, through the helper,
// and is back in seconds. First of the cases: a process opens its system bus once, so the
// stand-in's must be the first (CTest runs each case in a process of its own anyway).
TEST_F(Reconnect, ResumeFromSleepRestartsTheTunnel) {
  testsupport::StandInLogind logind;
  if (const std::string why = testsupport::StandInLogind::Unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(logind.Start()) << logind.Error();
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Connect(dialog));
  ASSERT_TRUE(logind.PrepareForSleep(true)) << logind.Error();
  ASSERT_TRUE(logind.PrepareForSleep(false)) << logind.Error();
  ExpectRestartKeepsTheTunnel(dialog, "the computer woke from sleep", 5s);
  dialog.disconnectButton()->click();
  ExpectNothingLeft(dialog);
}

// The server falls silent (it pings every 10 s): within 30 s the status says so, and once it
// answers again the same engine is back on the same tunnel device within seconds.
TEST_F(Reconnect, SilentServerIsReconnectingThenConnectedAgain) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Connect(dialog));
  server_.Freeze(true);
  ExpectRestartKeepsTheTunnel(dialog, "the server stopped answering", 30s,
                              [&] { server_.Freeze(false); });
  dialog.disconnectButton()->click();
  ExpectNothingLeft(dialog);
}

// Gone for good: Reconnecting until the 60 s time-out, then Disconnected with the box that says
// why, and nothing left.
TEST_F(Reconnect, ServerGoneForGoodIsLostAfterTheTimeOut) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Connect(dialog));
  server_.Stop();
  ASSERT_TRUE(RunUntil([&] { return Reconnecting(dialog, "the server stopped answering"); }, 30s))
      << Status(dialog);
  ASSERT_TRUE(RunUntil([&] { return !boxes_.empty(); }, 75s)) << Status(dialog);
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "Disconnected\nThe connection was lost: the server stopped answering"}));
  ExpectNothingLeft(dialog);
}

// Another network: the default route changes and the tunnel restarts at once, to come back in
// seconds rather than after the keep-alive.
TEST_F(Reconnect, NetworkChangeRestartsTheTunnel) {
  for (const char* command :
       {"ip link add wan0 type veth peer name wan1", "ip link set wan1 up", "ip link set wan0 up",
        "ip addr add 10.98.0.2/24 dev wan0", "ip route add default via 10.98.0.1"}) {
    ASSERT_EQ(testsupport::Shell(command), "") << command;
  }
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Connect(dialog));
  ASSERT_EQ(testsupport::Shell("ip route replace default via 10.98.0.254"), "");
  ExpectRestartKeepsTheTunnel(dialog, "the network changed", 10s);
  dialog.disconnectButton()->click();
  ExpectNothingLeft(dialog);
}

// The status label's tip and description: the server, since when, the tunnel's address and the
// DNS servers at once; the byte counts once the pointer is over the label.
TEST_F(Reconnect, StatusTipShowsTheConnectionsFigures) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Connect(dialog));
  QLabel* label = dialog.statusText();
  const auto description = [&] { return label->accessibleDescription().toStdString(); };
  ASSERT_TRUE(
      RunUntil([&] { return description().find("DNS servers: 100.") != std::string::npos; }, 10s))
      << description();
  EXPECT_EQ(description().rfind("Server: e2e.local (End to end). Address: 127.0.0.1 port ", 0), 0u)
      << description();
  EXPECT_NE(description().find("Connected since: "), std::string::npos);
  EXPECT_NE(DeviceIndexOf(TunnelAddress(dialog)), 0u) << description();
  EXPECT_EQ(description().find("Received"), std::string::npos);
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(label, &enter);
  EXPECT_TRUE(RunUntil([&] { return description().find("Received: ") != std::string::npos; }, 5s))
      << description();
  const std::vector<ToolEntry>* tools = dialog.tooltip()->Timing().ToolsOf(label);
  ASSERT_NE(tools, nullptr);
  EXPECT_NE(tools->front().text.find("<b>Received</b>"), std::string::npos);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(label, &leave);
  dialog.disconnectButton()->click();
  EXPECT_EQ(description(), "");
  EXPECT_EQ(dialog.tooltip()->Timing().ToolsOf(label)->front().text, "");
  ExpectNothingLeft(dialog);
}

}  // namespace
