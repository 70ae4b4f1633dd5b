// The table applied for real, always in the client namespace of a network lab of the test's own
// (never in the machine's: that would cut off this machine), probed from there as root, as the
// engine's account and as another user, with every packet that reaches the lab's internet
// counted.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "support/netlab/netlab.h"
#include "support/openvpn/openvpn_fixture.h"
#include "tunnel/profile_text.h"

namespace {

using ::testing::HasSubstr;
using testsupport::Netlab;
using Outcome = Netlab::Outcome;
using Probe = Netlab::Probe;

constexpr unsigned kEngineUid = 65534;  // nobody, the account the engine drops to here
constexpr unsigned kOtherUid = 4242;    // another local user
constexpr char kTunnel[] = "tesmira0";

// Runs nft only while the calling thread is in the lab's client namespace.
class LabOnlyRunner : public dns::CommandRunner {
 public:
  explicit LabOnlyRunner(const Netlab& lab) : lab_(lab) {}
  int Run(const std::vector<std::string>& argv, const std::string& input,
          std::string* output) override {
    if (!lab_.InClientNow()) {
      ADD_FAILURE() << "refused to run " << argv[0] << " outside the lab's client namespace";
      if (output) *output = "outside the lab";
      return dns::kRunNotStarted;
    }
    return real_.Run(argv, input, output);
  }

 private:
  const Netlab& lab_;
  dns::PosixCommandRunner real_;
};

firewall::Plan Blocking() {
  firewall::Plan plan;
  plan.servers = {{Netlab::kServer4, Netlab::kServerPort, "udp"}};
  plan.engineUids = {0, kEngineUid};
  plan.tunnelDevice = kTunnel;
  return plan;
}

struct Expectation {
  unsigned uid;
  Probe probe;
  std::string address;
  int port;
  std::string device;
  Outcome outcome;
};

class FirewallInLab : public ::testing::Test {
 protected:
  void SetUp() override {
    TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
    nft_ = firewall::Nft::Installed(&runner_);
    if (nft_.program.empty()) GTEST_SKIP() << "nft (nftables) is not installed";
    ASSERT_TRUE(lab_.Start(ServerEcho())) << lab_.Error();
    // From here on nft (and all this thread starts) runs in the lab.
    ASSERT_TRUE(lab_.EnterClient()) << lab_.Error();
  }
  void TearDown() override {
    if (lab_.InClientNow()) {
      std::string error;
      EXPECT_TRUE(firewall::Lift(nft_, &error)) << error;
    }
  }
  virtual bool ServerEcho() const { return true; }

  void Apply(const firewall::Plan& plan) {
    std::string error;
    ASSERT_TRUE(firewall::Apply(plan, nft_, &error)) << error;
  }

  void ExpectAll(const std::vector<Expectation>& expectations) {
    for (const Expectation& e : expectations) {
      const Netlab::Result result = lab_.ProbeFrom(e.uid, e.probe, e.address, e.port, e.device);
      EXPECT_EQ(result.outcome, e.outcome) << result.line;
    }
  }

  // The tables in the client namespace, as nft lists them.
  std::string Tables() { return lab_.InClient({"/usr/sbin/nft", "list", "tables"}).output; }

  Netlab lab_;
  LabOnlyRunner runner_{lab_};
  firewall::Nft nft_;
};

// What the table must refuse without a tunnel: the internet in every way, as anyone.
std::vector<Expectation> Outside(Outcome outcome) {
  const Netlab::Probe kinds[] = {Probe::kIcmp, Probe::kTcp, Probe::kUdp, Probe::kDns};
  std::vector<Expectation> all;
  for (const unsigned uid : {0u, kOtherUid}) {
    for (const Probe probe : kinds) all.push_back({uid, probe, Netlab::kInternet4, 0, "", outcome});
    all.push_back({uid, Probe::kIcmp, Netlab::kInternet6, 0, "", outcome});
    all.push_back({uid, Probe::kTcp, Netlab::kInternet6, 0, "", outcome});
    all.push_back({uid, Probe::kDns, Netlab::kLan4, 0, "", outcome});
  }
  // A program bound to the physical interface, as `ping -I` and `curl --interface` do.
  for (const Probe probe : kinds)
    all.push_back({0, probe, Netlab::kInternet4, 0, Netlab::kPhysical, outcome});
  all.push_back({0, Probe::kIcmp, Netlab::kInternet6, 0, Netlab::kPhysical, outcome});
  return all;
}

TEST_F(FirewallInLab, OnlyTheEngineReachesItsServerAndEverythingElseIsRefusedAtOnce) {
  Apply(Blocking());
  ASSERT_TRUE(lab_.ResetCounts()) << lab_.Error();
  // Refused, not timed out: programs fail at once instead of hanging.
  ExpectAll(Outside(Outcome::kRefused));
  ExpectAll({
      {0, Probe::kUdp, Netlab::kServer4, Netlab::kServerPort, "", Outcome::kAnswered},
      {kEngineUid, Probe::kUdp, Netlab::kServer4, Netlab::kServerPort, "", Outcome::kAnswered},
      {kOtherUid, Probe::kUdp, Netlab::kServer4, Netlab::kServerPort, "", Outcome::kRefused},
      // The server's address, but not its port or protocol.
      {0, Probe::kUdp, Netlab::kServer4, Netlab::kEchoPort, "", Outcome::kRefused},
      {0, Probe::kTcp, Netlab::kServer4, Netlab::kServerPort, "", Outcome::kRefused},
      // No local network unless chosen.
      {kOtherUid, Probe::kTcp, Netlab::kLan4, 0, "", Outcome::kRefused},
      {kOtherUid, Probe::kIcmp, Netlab::kLan6, 0, "", Outcome::kRefused},
  });
  const Netlab::Counts counts = lab_.Count();
  EXPECT_EQ(counts.outside, 0) << counts.seen;
  EXPECT_EQ(counts.lan, 0);

  std::string error;
  ASSERT_TRUE(firewall::Lift(nft_, &error)) << error;
  EXPECT_THAT(Tables(), Not(HasSubstr("tesmira")));
  ExpectAll(Outside(Outcome::kAnswered));
  ExpectAll({{kOtherUid, Probe::kTcp, Netlab::kLan4, 0, "", Outcome::kAnswered}});
  // Lifting again is no error.
  EXPECT_TRUE(firewall::Lift(nft_, &error)) << error;
}

TEST_F(FirewallInLab, LocalNetworkAnswersWhenChosenAndTheInternetStaysRefused) {
  Apply(Blocking());
  firewall::Plan plan = Blocking();
  plan.allowLocalNetwork = true;
  Apply(plan);
  // The second table replaced the first.
  const std::string tables = Tables();
  EXPECT_EQ(tables, "table inet tesmira\n");
  ASSERT_TRUE(lab_.ResetCounts()) << lab_.Error();
  ExpectAll({
      {kOtherUid, Probe::kTcp, Netlab::kLan4, 0, "", Outcome::kAnswered},
      {kOtherUid, Probe::kIcmp, Netlab::kLan4, 0, "", Outcome::kAnswered},
      {kOtherUid, Probe::kUdp, Netlab::kLan6, 0, "", Outcome::kAnswered},
      // DNS only ever through the tunnel, even to the local network.
      {kOtherUid, Probe::kDns, Netlab::kLan4, 0, "", Outcome::kRefused},
      {kOtherUid, Probe::kDns, Netlab::kLan6, 0, "", Outcome::kRefused},
      {kOtherUid, Probe::kTcp, Netlab::kInternet4, 0, "", Outcome::kRefused},
      {kOtherUid, Probe::kIcmp, Netlab::kInternet6, 0, "", Outcome::kRefused},
      {0, Probe::kTcp, Netlab::kInternet4, 0, Netlab::kPhysical, Outcome::kRefused},
  });
  const Netlab::Counts counts = lab_.Count();
  EXPECT_EQ(counts.outside, 0) << counts.seen;
  EXPECT_GT(counts.lan, 0);
}

TEST_F(FirewallInLab, AFlowThatPredatesTheTableGetsNoFurther) {
  // The machine's own firewall tracks connections, as most do: conntrack runs in a namespace
  // only while some table uses it.
  std::string output;
  ASSERT_EQ(
      runner_.Run({nft_.program, "-f", "-"},
                  "table inet machine {\n"
                  "  chain output { type filter hook output priority 10; ct state new accept; }\n"
                  "}\n",
                  &output),
      0)
      << output;
  // A UDP flow that has had its answer: conntrack holds it as established.
  const int flow = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(flow, 0);
  sockaddr_in echo{};
  echo.sin_family = AF_INET;
  echo.sin_port = htons(Netlab::kEchoPort);
  inet_pton(AF_INET, Netlab::kInternet4, &echo.sin_addr);
  ASSERT_EQ(connect(flow, reinterpret_cast<sockaddr*>(&echo), sizeof echo), 0);
  auto exchange = [flow] {
    if (send(flow, "x\n", 2, 0) != 2) return false;
    pollfd answer{flow, POLLIN, 0};
    char buffer[16];
    return poll(&answer, 1, 2000) == 1 && recv(flow, buffer, sizeof buffer, 0) == 2;
  };
  ASSERT_TRUE(exchange());

  Apply(Blocking());
  ASSERT_TRUE(lab_.ResetCounts()) << lab_.Error();
  EXPECT_FALSE(exchange());
  const Netlab::Counts counts = lab_.Count();
  EXPECT_EQ(counts.outside, 0) << counts.seen;
  close(flow);
}

TEST_F(FirewallInLab, ATableLeftBehindIsRemovedAtTheNextStart) {
  Apply(Blocking());
  // The helper that applied it died; the next one starts with a runner of its own.
  LabOnlyRunner next(lab_);
  const firewall::Nft nft = firewall::Nft::Installed(&next);
  std::string note;
  EXPECT_TRUE(firewall::RemoveLeftover(nft, &note)) << note;
  EXPECT_THAT(note, HasSubstr("removed the firewall table"));
  EXPECT_THAT(Tables(), Not(HasSubstr("tesmira")));
  ExpectAll({{kOtherUid, Probe::kTcp, Netlab::kInternet4, 0, "", Outcome::kAnswered}});
  EXPECT_TRUE(firewall::RemoveLeftover(nft, &note)) << note;
  EXPECT_EQ(note, "");
}

// A real openvpn client, started as the helper will start it, connects through the table to a
// real server in the lab's internet; the tunnel carries traffic, the same probes beside it are
// refused, and nothing else reaches the internet while connecting, connected or reconnecting.
class RealEngineInLab : public FirewallInLab {
 protected:
  bool ServerEcho() const override { return false; }
};

std::string TunnelAddressOf(const Netlab& lab) {
  const std::string shown =
      lab.InClient({"/usr/sbin/ip", "-4", "-o", "addr", "show", "dev", kTunnel}).output;
  std::smatch found;
  return std::regex_search(shown, found, std::regex(R"(inet ([0-9.]+)/)")) ? found[1].str()
                                                                           : std::string();
}

TEST_F(RealEngineInLab, ConnectsThroughTheTableAndOnlyTheTunnelCarriesTraffic) {
  TESMIRA_SKIP_UNLESS_OPENVPN_USABLE();
  const passwd* nobody = getpwuid(kEngineUid);
  const group* nogroup = nobody ? getgrgid(nobody->pw_gid) : nullptr;
  if (!nogroup) GTEST_SKIP() << "no account with uid " << kEngineUid << " for the engine";
  const std::string user = nobody->pw_name, groupName = nogroup->gr_name;
  testsupport::OpenVpnServer server;
  server.ListenIn(lab_.Internet(), Netlab::kServer4, Netlab::kServerPort);
  server.ServeDns("tesmira.test", Netlab::kProbeName, "");
  ASSERT_NE(server.Start("alice", "s3cret"), 0) << server.Error();

  firewall::Plan plan = Blocking();
  Apply(plan);
  ASSERT_TRUE(lab_.ResetCounts()) << lab_.Error();

  testsupport::TempDir files("tesmira-fw-engine");
  files.Write("Tesmira.clt",
              tunnel::ClientProfileText(Netlab::kServer4, std::to_string(Netlab::kServerPort)));
  files.Write("Tesmira.tmp", testsupport::ReadFileBytes(testsupport::OpenVpnServer::CaFile()));
  files.Write("Tesmira.upw", tunnel::CredentialsText("alice", "s3cret"),
              std::filesystem::perms(0600));
  const std::string dir = files.Path().string();
  std::string error;
  testsupport::ChildProcess* engine = lab_.StartInClient(
      {testsupport::OpenVpnServer::OpenVpnProgram().string(), "--cd", dir, "--config",
       dir + "/Tesmira.clt", "--auth-user-pass", dir + "/Tesmira.upw", "--user", user, "--group",
       groupName, "--dev", kTunnel, "--dev-type", "tun"},
      &error);
  ASSERT_NE(engine, nullptr) << error;
  constexpr char kUp[] = "Initialization Sequence Completed";
  ASSERT_TRUE(engine->WaitForOutput(kUp, std::chrono::seconds(60))) << engine->Output();

  // What the helper learns once the tunnel is up.
  plan.tunnelAddresses = {TunnelAddressOf(lab_)};
  plan.dnsServers = {server.TunnelAddress()};
  ASSERT_FALSE(plan.tunnelAddresses[0].empty());
  Apply(plan);
  const std::string inside = server.TunnelAddress();
  const std::vector<Expectation> connected{
      {kOtherUid, Probe::kIcmp, inside, 0, "", Outcome::kAnswered},
      {kOtherUid, Probe::kTcp, inside, 0, "", Outcome::kAnswered},
      {kOtherUid, Probe::kUdp, inside, 0, "", Outcome::kAnswered},
      {kOtherUid, Probe::kDns, inside, 0, "", Outcome::kAnswered},
      {kOtherUid, Probe::kIcmp, Netlab::kInternet4, 0, "", Outcome::kRefused},
      {kOtherUid, Probe::kTcp, Netlab::kInternet4, 0, "", Outcome::kRefused},
      {kOtherUid, Probe::kDns, Netlab::kInternet4, 0, "", Outcome::kRefused},
      {0, Probe::kIcmp, Netlab::kInternet4, 0, Netlab::kPhysical, Outcome::kRefused},
      {kOtherUid, Probe::kIcmp, Netlab::kInternet6, 0, "", Outcome::kRefused},
      {kOtherUid, Probe::kUdp, Netlab::kServer4, Netlab::kServerPort, "", Outcome::kRefused},
  };
  ExpectAll(connected);

  // A restart makes the engine's next socket as its own account, no longer root's.
  const size_t before = engine->Output().size();
  ASSERT_EQ(kill(engine->Pid(), SIGUSR1), 0);
  ASSERT_TRUE(engine->WaitForOutput(kUp, std::chrono::seconds(60), before)) << engine->Output();
  ExpectAll(connected);
  const Netlab::Counts counts = lab_.Count();
  EXPECT_EQ(counts.outside, 0) << counts.seen;
  EXPECT_EQ(counts.lan, 0);
  engine->Stop();
}

}  // namespace
