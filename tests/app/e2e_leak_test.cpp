// Leak protection end to end: the program, its helper and the real engine in the client of a
// network lab of the test's own, the real server in the lab's internet, known there by name, and
// every packet that reaches the internet counted but the engine's to the server's endpoint and
// what the link itself needs, from the moment the table is in (before it, the helper's own
// lookup of the server's name goes out, by design). Nothing else gets out while connecting,
// connected, reconnecting,
// after the engine is killed (until its box is answered) or after the program is killed; other
// users, programs bound to the physical interface, IPv6 and DNS to other servers are refused at
// once; the way out is open again within a second of Disconnect.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/openvpn_dlg.h"
#include "platform/message_box.h"
#include "support/netlab/netlab.h"
#include "support/openvpn/openvpn_fixture.h"
#include "support/refservice/refservice_fixture.h"
#include "support/root/root_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Netlab;
using Outcome = Netlab::Outcome;
using Probe = Netlab::Probe;

constexpr unsigned kOtherUid = 4242;  // another local user

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string Status(const CopenvpnDlg& dialog) { return dialog.statusText()->text().toStdString(); }

struct Expectation {
  unsigned uid;
  Probe probe;
  std::string address;
  std::string device;
  Outcome outcome;
};

class LeakProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    TESMIRA_SKIP_UNLESS_OPENVPN_USABLE();
    TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
    if (const char* why = testsupport::PrivateRunFoldersFailure()) GTEST_SKIP() << why;
    ASSERT_TRUE(lab_.Start(false)) << lab_.Error();
    // From here on everything this thread starts (the dialog's threads, the helper, the
    // service) lives in the lab's client.
    ASSERT_TRUE(lab_.EnterClient()) << lab_.Error();
    workDir_ = std::make_unique<testsupport::ScopedWorkDir>("tesmira-leak");
    const fs::path& dir = workDir_->Path();
    // The lab's DNS server is the system's: the helper finds the server's name there.
    std::ofstream(dir / "resolv.conf") << "nameserver " << Netlab::kInternet4 << "\n";
    ASSERT_EQ(::mount((dir / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr),
              0);
    bound_ = true;
    std::ofstream(dir / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
    server_.ListenIn(lab_.Internet(), Netlab::kServer4, Netlab::kServerPort);
    server_.ServeDns("tesmira.test", Netlab::kProbeName, "");
    ASSERT_NE(server_.Start("alice", "pw"), 0) << server_.Error();
    ASSERT_TRUE(service_.Serve(dir,
                               std::string("lab|Here|Lab|By name|") + Netlab::kServerName + "|" +
                                   std::to_string(Netlab::kServerPort) + ",\r\n",
                               "alice pw"))
        << service_.Error();
    setenv("TESMIRA_SERVICE_URL", service_.BaseUrl().c_str(), 1);
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& box) {
      boxes_.push_back(box.text);
      if (onBox_) onBox_();
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHandler({});
    unsetenv("TESMIRA_SERVICE_URL");
    if (bound_) ::umount2("/etc/resolv.conf", MNT_DETACH);
  }

  bool TableInPlace() const {
    return lab_.InClient({"/usr/sbin/nft", "list", "tables"}).output.find("inet tesmira") !=
           std::string::npos;
  }

  // Probes that must be refused whenever a connection is wanted, tunnel or not.
  void ExpectRefusedOutside(const char* when) {
    SCOPED_TRACE(when);
    for (const Expectation& e : std::vector<Expectation>{
             {kOtherUid, Probe::kTcp, Netlab::kInternet4, "", Outcome::kRefused},
             {kOtherUid, Probe::kUdp, Netlab::kServer4, "", Outcome::kRefused},
             {0, Probe::kIcmp, Netlab::kInternet4, Netlab::kPhysical, Outcome::kRefused},
             {0, Probe::kTcp, Netlab::kInternet4, Netlab::kPhysical, Outcome::kRefused},
             {kOtherUid, Probe::kIcmp, Netlab::kInternet6, "", Outcome::kRefused},
             {kOtherUid, Probe::kDns, Netlab::kInternet4, "", Outcome::kRefused},
             {kOtherUid, Probe::kTcp, Netlab::kLan4, "", Outcome::kRefused},
         }) {
      const Netlab::Result result = lab_.ProbeFrom(e.uid, e.probe, e.address, 0, e.device);
      EXPECT_EQ(result.outcome, e.outcome) << result.line;
    }
    const Netlab::Counts counts = lab_.Count();
    EXPECT_EQ(counts.outside, 0) << counts.seen;
    EXPECT_EQ(counts.lan, 0);
  }

  void Initialise(CopenvpnDlg& dialog) {
    dialog.RunInitialisation();
    ASSERT_TRUE(dialog.WaitForStartup());
    ASSERT_EQ(dialog.serverList()->model()->rowCount(), 1);
  }

  void ConnectAndWait(CopenvpnDlg& dialog) {
    ASSERT_NO_FATAL_FAILURE(Initialise(dialog));
    dialog.serverList()->selectRow(0);
    dialog.connectButton()->click();
    ASSERT_TRUE(RunUntil([&] { return Status(dialog) == "Connected."; }, 60s))
        << Status(dialog) << "\n"
        << server_.Log();
    ASSERT_TRUE(lab_.ResetCounts()) << lab_.Error();
  }

  // The way out is open again: no table, and the internet answers.
  bool OpenAgain() const {
    return !TableInPlace() &&
           lab_.ProbeFrom(kOtherUid, Probe::kTcp, Netlab::kInternet4).outcome == Outcome::kAnswered;
  }

  Netlab lab_;
  std::unique_ptr<testsupport::ScopedWorkDir> workDir_;
  bool bound_ = false;
  testsupport::OpenVpnServer server_;
  testsupport::RefService service_;
  std::vector<std::string> boxes_;
  std::function<void()> onBox_;
};

TEST_F(LeakProtection, NothingButTheTunnelWhileConnectingConnectedAndReconnecting) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Initialise(dialog));
  dialog.serverList()->selectRow(0);
  // A silent server keeps the engine connecting for as long as the probes take.
  server_.Freeze(true);
  dialog.connectButton()->click();
  ASSERT_TRUE(RunUntil([&] { return TableInPlace(); }, 30s)) << Status(dialog);
  ASSERT_TRUE(lab_.ResetCounts()) << lab_.Error();
  EXPECT_EQ(Status(dialog).rfind("Connecting", 0), 0u) << Status(dialog);
  ExpectRefusedOutside("connecting");
  server_.Freeze(false);
  ASSERT_TRUE(RunUntil([&] { return Status(dialog) == "Connected."; }, 60s))
      << Status(dialog) << "\n"
      << server_.Log();

  // Through the tunnel everything goes, DNS to the pushed server included; beside it nothing.
  const std::string inside = server_.TunnelAddress();
  for (const Expectation& e : std::vector<Expectation>{
           {kOtherUid, Probe::kTcp, inside, "", Outcome::kAnswered},
           {kOtherUid, Probe::kIcmp, inside, "", Outcome::kAnswered},
           {kOtherUid, Probe::kDns, inside, "", Outcome::kAnswered},
       }) {
    const Netlab::Result result = lab_.ProbeFrom(e.uid, e.probe, e.address, 0, e.device);
    EXPECT_EQ(result.outcome, e.outcome) << result.line;
  }
  ExpectRefusedOutside("connected");

  server_.Freeze(true);
  ASSERT_TRUE(RunUntil([&] { return Status(dialog).rfind("Reconnecting", 0) == 0; }, 40s))
      << Status(dialog);
  ExpectRefusedOutside("reconnecting");
  server_.Freeze(false);
  ASSERT_TRUE(RunUntil([&] { return Status(dialog) == "Connected."; }, 30s)) << Status(dialog);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();

  dialog.disconnectButton()->click();
  EXPECT_TRUE(RunUntil([&] { return OpenAgain(); }, 1s))
      << "still blocked a second after Disconnect";
  // The status says so only once the helper has ended, its table long gone.
  ASSERT_TRUE(RunUntil([&] { return Status(dialog) == "Disconnected."; }, 5s)) << Status(dialog);
  EXPECT_FALSE(TableInPlace());
  EXPECT_TRUE(boxes_.empty());
}

// "Allow local network": printers and file shares answer, DNS there and the internet do not.
TEST_F(LeakProtection, TheLocalNetworkAnswersWhenAllowed) {
  std::ofstream(workDir_->Path() / "tesmira.conf") << "allow-local-network=1\n";
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait(dialog));
  ASSERT_TRUE(dialog.allowLocalNetworkAction()->isChecked());
  for (const Expectation& e : std::vector<Expectation>{
           {kOtherUid, Probe::kTcp, Netlab::kLan4, "", Outcome::kAnswered},
           {kOtherUid, Probe::kIcmp, Netlab::kLan6, "", Outcome::kAnswered},
           {kOtherUid, Probe::kDns, Netlab::kLan4, "", Outcome::kRefused},
           {kOtherUid, Probe::kTcp, Netlab::kInternet4, "", Outcome::kRefused},
           {kOtherUid, Probe::kIcmp, Netlab::kInternet6, "", Outcome::kRefused},
       }) {
    const Netlab::Result result = lab_.ProbeFrom(e.uid, e.probe, e.address, 0, e.device);
    EXPECT_EQ(result.outcome, e.outcome) << result.line;
  }
  const Netlab::Counts counts = lab_.Count();
  EXPECT_EQ(counts.outside, 0) << counts.seen;
  EXPECT_GT(counts.lan, 0);
  dialog.disconnectButton()->click();
  EXPECT_TRUE(RunUntil([&] { return Status(dialog) == "Disconnected."; }, 5s)) << Status(dialog);
}

// The engine gone while connected: the box says so while the table still holds, and its answer
// lifts it.
TEST_F(LeakProtection, AnEngineThatDiedKeepsBlockingUntilTheBoxIsAnswered) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait(dialog));
  bool heldDuringTheBox = false;
  onBox_ = [&] {
    heldDuringTheBox = TableInPlace();
    ExpectRefusedOutside("while the box shows");
    EXPECT_NE(Status(dialog), "Disconnected.");
  };
  const std::vector<testsupport::EngineProcess> engines = testsupport::EnginesBelow(::getpid());
  ASSERT_EQ(engines.size(), 1u);
  ::kill(engines[0].pid, SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return !boxes_.empty(); }, 20s)) << Status(dialog);
  EXPECT_TRUE(heldDuringTheBox);
  ASSERT_TRUE(RunUntil([&] { return Status(dialog) == "Disconnected."; }, 5s)) << Status(dialog);
  EXPECT_TRUE(OpenAgain());
}

// The program killed outright: its helper sees its input end and lifts the table at once.
TEST_F(LeakProtection, AKilledProgramLeavesTheNetworkOpen) {
  testsupport::ChildProcess client;
  std::string error;
  testsupport::ChildOptions options{{TESMIRA_USER_CLIENT, "stay", Netlab::kServerName},
                                    workDir_->Path()};
  options.endGroupWithChild = false;  // what the helper does alone is the point
  ASSERT_TRUE(client.Start(options, &error)) << error;
  ASSERT_TRUE(client.WaitForOutput("status:Connected.", 60s)) << client.Output() << server_.Log();
  ASSERT_TRUE(TableInPlace());
  ASSERT_TRUE(lab_.ResetCounts()) << lab_.Error();
  ::kill(client.Pid(), SIGKILL);
  ASSERT_TRUE(client.WaitExit(30s).has_value());
  EXPECT_TRUE(testsupport::Eventually([&] { return !TableInPlace(); }, 1s));
  const Netlab::Counts counts = lab_.Count();
  EXPECT_EQ(counts.outside, 0) << counts.seen;
  EXPECT_TRUE(OpenAgain());
}

}  // namespace
