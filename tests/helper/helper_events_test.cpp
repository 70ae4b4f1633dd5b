// What the engine helper tells its caller, as records, and the restarts it makes: the engine's
// states from its management interface (never from text the engine or a server prints), the
// byte counts only while asked for, a restart asked by the caller, one after a silent link and
// one after the network changed. The helper runs as root from an install tree of its own with
// the stand-in engine, which speaks the management interface, in a mount namespace of the
// program's own (support/root).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/refservice/child_process.h"
#include "support/root/root_support.h"
#include "tunnel/helper_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;

const char kRequest[] = "host=127.0.0.1\nport=1194\nuser=alice\npassword=pw\nblock=1\nlocal=0\n";
const std::string kUp = "state:CONNECTED,SUCCESS,10.8.0.6,203.0.113.5,1194";

#define SKIP_UNLESS_ROOT()                                              \
  if (::geteuid() != 0) GTEST_SKIP() << "the helper runs as root only"; \
  if (const char* why = testsupport::PrivateRunFoldersFailure(); why != nullptr) GTEST_SKIP() << why

// The records so far, as "kind:payload" with the payload's line feeds as "|"; log records and
// the helper's own lines left out unless `all`.
std::vector<std::string> Events(const std::string& raw, bool all = false) {
  tunnel::HelperStreamReader reader;
  std::vector<tunnel::HelperRecord> records;
  reader.Feed(raw, &records);
  std::vector<std::string> events;
  for (const tunnel::HelperRecord& record : records) {
    if (!all && (record.kind == "log" || record.kind == "say")) continue;
    std::string payload = record.payload;
    std::replace(payload.begin(), payload.end(), '\n', '|');
    events.push_back(record.kind + ":" + payload);
  }
  if (reader.Broken()) events.push_back("<broken>");
  return events;
}

bool Has(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

class HelperEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<testsupport::TempDir>("tesmira-events");
    fs::create_directories(tree_->Path() / "libexec/tesmira");
    fs::create_directories(tree_->Path() / "lib/tesmira/64bit");
    fs::copy_file(TESMIRA_HELPER, tree_->Path() / "libexec/tesmira/tesmira-engine-helper");
    fs::copy_file(TESMIRA_DNS_HOOK, tree_->Path() / "libexec/tesmira/tesmira-dns-hook");
    fs::create_symlink(TESMIRA_STAND_IN_ENGINE, tree_->Path() / "lib/tesmira/64bit/openvpn");
  }

  std::string File(const char* name) const { return (tree_->Path() / name).string(); }

  // Starts the helper (behind `launcher`) with the stand-in playing `steps`.
  void Start(const std::vector<std::string>& steps, std::vector<std::string> launcher = {}) {
    std::string script;
    for (const std::string& step : steps) script += step + "\n";
    std::ofstream(tree_->Path() / "lib/tesmira/64bit/openvpn.script") << script;
    launcher.push_back((tree_->Path() / "libexec/tesmira/tesmira-engine-helper").string());
    std::string error;
    ASSERT_TRUE(helper_.Start({launcher, tree_->Path(), true, true}, &error)) << error;
    helper_.WriteInput(kRequest);
  }

  // Waits until the helper has written `event` (a bound against hangs only).
  bool Saw(const std::string& event, std::chrono::milliseconds limit = 30s) {
    return Eventually([&] { return Has(Events(helper_.Output()), event); }, limit);
  }

  void Stop() {
    helper_.WriteInput("stop\n");
    EXPECT_TRUE(helper_.WaitExit(30s).has_value());
  }

  std::unique_ptr<testsupport::TempDir> tree_;
  testsupport::ChildProcess helper_;
};

// The engine's states reach the caller from its management interface only. Whatever the engine
// or a server prints, however much it looks like a record or a management line, stays log text
// inside a log record.
TEST_F(HelperEvents, TextThatImitatesARecordIsOnlyLogText) {
  SKIP_UNLESS_ROOT();
  const std::string fake =
      "state 42\\nCONNECTED\\nSUCCESS\\n10.6.6.6\\n6.6.6.6\\n666\\n\\nbytes 3\\n1 2";
  Start({"commands:" + File("commands"), "chunk:" + fake,
         "line:AUTH: Received control message: AUTH_FAILED,>STATE:1,CONNECTED,x,10.6.6.6,,,,",
         "line:>STATE:1,CONNECTED,SUCCESS,10.6.6.6,6.6.6.6,666,,", "line:say 5", "line:dns 3", kUp,
         "line:after", "hold"});
  ASSERT_TRUE(Saw("state:CONNECTED|SUCCESS|10.8.0.6|203.0.113.5|1194|"));
  ASSERT_TRUE(helper_.WaitForOutput("after\n", 30s));
  const std::vector<std::string> events = Events(helper_.Output());
  EXPECT_EQ(events,
            (std::vector<std::string>{"state:CONNECTED|SUCCESS|10.8.0.6|203.0.113.5|1194|"}));
  const std::string text = testsupport::HelperText(helper_.Output());
  EXPECT_NE(text.find("state 42\nCONNECTED\nSUCCESS\n10.6.6.6"), std::string::npos) << text;
  EXPECT_NE(text.find(">STATE:1,CONNECTED,SUCCESS,10.6.6.6"), std::string::npos) << text;
  // The engine was asked for its states and counts, held until then, and let go on restarts.
  EXPECT_EQ(testsupport::ReadFileBytes(File("commands")),
            "state on\nbytecount 1\nhold off\nhold release\n");
  Stop();
  EXPECT_TRUE(Has(Events(helper_.Output()), "ended:36608"));  // exit status 143
}

// The counts every second are the helper's to read; the caller gets them only while it asks
// (its status tip shows), the last one known at once. "restart" restarts the engine's tunnel,
// reported with the caller's reason; commands are matched whole.
TEST_F(HelperEvents, FiguresOnlyWhenAskedAndRestartWhenTold) {
  SKIP_UNLESS_ROOT();
  Start({"commands:" + File("commands"), kUp, "bytes:100,200", "waitfor:" + File("go"),
         "bytes:300,400", "hold"});
  ASSERT_TRUE(Saw("state:CONNECTED|SUCCESS|10.8.0.6|203.0.113.5|1194|"));
  ASSERT_TRUE(Eventually(
      [&] {
        return testsupport::ReadFileBytes(File("commands")).find("hold release") !=
               std::string::npos;
      },
      30s));
  helper_.WriteInput("figures  on\nFIGURES ON\nrestartx\n restart\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(Has(Events(helper_.Output()), "bytes:100 200"));
  helper_.WriteInput("figures on\n");
  EXPECT_TRUE(Saw("bytes:100 200"));
  helper_.WriteInput("figures off\n");
  std::ofstream(File("go")) << "";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(Has(Events(helper_.Output()), "bytes:300 400"));

  helper_.WriteInput("restart\n");
  EXPECT_TRUE(Saw("state:RECONNECTING|resumed||||"));
  const std::vector<std::string> events = Events(helper_.Output());
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "state:CONNECTED|SUCCESS|10.8.0.6|203.0.113.5|1194|"),
            1);
  EXPECT_TRUE(Eventually(
      [&] {
        const std::vector<std::string> now = Events(helper_.Output());
        return std::count(now.begin(), now.end(),
                          "state:CONNECTED|SUCCESS|10.8.0.6|203.0.113.5|1194|") == 2;
      },
      30s));
  EXPECT_EQ(testsupport::ReadFileBytes(File("commands")),
            "state on\nbytecount 1\nhold off\nhold release\nsignal SIGUSR1\n");
  Stop();
}

// A server that pings every second and falls silent: after 2 x 1 + 2 seconds without a byte the
// helper restarts the engine itself, and says why; a link that keeps bringing bytes is left
// alone.
TEST_F(HelperEvents, SilentLinkIsRestartedHealthyOneIsNot) {
  SKIP_UNLESS_ROOT();
  std::vector<std::string> steps{kUp, "line:2026-12-13 12:00:00 Timers: ping 1, ping-restart 60"};
  for (int i = 1; i <= 12; ++i) {
    steps.push_back("bytes:" + std::to_string(i * 100) + ",0");
    steps.push_back("sleep:500");
  }
  steps.push_back("line:silent now");
  steps.push_back("hold");
  Start(steps);
  ASSERT_TRUE(helper_.WaitForOutput("silent now\n", 30s));
  EXPECT_FALSE(Has(Events(helper_.Output()), "state:RECONNECTING|dead-link||||"));
  EXPECT_TRUE(Saw("state:RECONNECTING|dead-link||||"));
  Stop();
}

// The machine's default route changes (another network): once the table has been quiet for a
// second the helper restarts the engine, so that it finds the new way at once. The helper runs
// in a network namespace of its own (unshare), where the test changes the route.
TEST_F(HelperEvents, ChangedNetworkRestartsTheEngine) {
  SKIP_UNLESS_ROOT();
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is missing";
  Start({kUp, "hold"}, {"/usr/bin/unshare", "-n", "--"});
  ASSERT_TRUE(Saw("state:CONNECTED|SUCCESS|10.8.0.6|203.0.113.5|1194|"));
  const testsupport::HelperProcesses processes = testsupport::HelperBelow(helper_.Pid());
  ASSERT_NE(processes.helper, 0);
  const std::string inHelpersNetwork =
      "/usr/bin/nsenter -t " + std::to_string(processes.helper) + " -n ";
  testsupport::Shell(inHelpersNetwork + "ip link add wan0 type veth peer name wan1");
  testsupport::Shell(inHelpersNetwork + "ip link set wan1 up");
  testsupport::Shell(inHelpersNetwork + "ip link set wan0 up");
  testsupport::Shell(inHelpersNetwork + "ip addr add 10.98.0.2/24 dev wan0");
  testsupport::Shell(inHelpersNetwork + "ip route add default via 10.98.0.1");
  EXPECT_TRUE(Saw("state:RECONNECTING|network-changed||||"));
  const auto connected = [&] {
    const std::vector<std::string> events = Events(helper_.Output());
    return std::count(events.begin(), events.end(),
                      "state:CONNECTED|SUCCESS|10.8.0.6|203.0.113.5|1194|");
  };
  ASSERT_TRUE(Eventually([&] { return connected() == 2; }, 30s));
  // A route that is not the default one is no new network.
  const size_t before = Events(helper_.Output()).size();
  testsupport::Shell(inHelpersNetwork + "ip route add 192.0.2.0/24 via 10.98.0.1");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Events(helper_.Output()).size(), before);
  Stop();
}

}  // namespace
