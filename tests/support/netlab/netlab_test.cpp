// The network lab itself, without any firewall: every probe gets through, the counters see
// exactly what they should, a thread can move into the client's namespace and back, and no
// namespace outlives its test process.
#include <net/if.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/netlab/netlab.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Netlab;
using Outcome = Netlab::Outcome;
using Probe = Netlab::Probe;

constexpr unsigned kOtherUid = 4242;

bool Exists(const std::string& ns) { return fs::exists("/run/netns/" + ns); }

TEST(Netlab, EveryProbeIsAnsweredWithoutAFirewall) {
  TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
  Netlab lab;
  ASSERT_TRUE(lab.Start()) << lab.Error();
  struct Case {
    unsigned uid;
    Probe probe;
    const char* address;
    int port;
    const char* device;
  };
  const Case cases[] = {
      {0, Probe::kIcmp, Netlab::kInternet4, 0, ""},
      {kOtherUid, Probe::kIcmp, Netlab::kInternet4, 0, ""},
      {kOtherUid, Probe::kTcp, Netlab::kInternet4, 0, ""},
      {kOtherUid, Probe::kUdp, Netlab::kInternet4, 0, ""},
      {kOtherUid, Probe::kDns, Netlab::kInternet4, 0, ""},
      {kOtherUid, Probe::kIcmp, Netlab::kInternet6, 0, ""},
      {kOtherUid, Probe::kTcp, Netlab::kInternet6, 0, ""},
      {kOtherUid, Probe::kDns, Netlab::kInternet6, 0, ""},
      {kOtherUid, Probe::kTcp, Netlab::kLan4, 0, ""},
      {kOtherUid, Probe::kIcmp, Netlab::kLan6, 0, ""},
      {kOtherUid, Probe::kDns, Netlab::kLan4, 0, ""},
      {kOtherUid, Probe::kUdp, Netlab::kServer4, Netlab::kServerPort, ""},
      {0, Probe::kTcp, Netlab::kInternet4, 0, Netlab::kPhysical},
      {0, Probe::kIcmp, Netlab::kInternet6, 0, Netlab::kPhysical},
  };
  for (const Case& c : cases) {
    const Netlab::Result result = lab.ProbeFrom(c.uid, c.probe, c.address, c.port, c.device);
    EXPECT_EQ(result.outcome, Outcome::kAnswered) << result.line;
  }
  const Netlab::Counts counts = lab.Count();
  EXPECT_GT(counts.outside, 0) << counts.seen;
  EXPECT_GT(counts.lan, 0);
}

TEST(Netlab, CountsOnePacketPerDatagramAndLeavesOutTheServerEndpoint) {
  TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
  Netlab lab;
  ASSERT_TRUE(lab.Start()) << lab.Error();
  // Whatever the link did while coming up is forgotten.
  ASSERT_TRUE(lab.ResetCounts()) << lab.Error();
  EXPECT_EQ(lab.ProbeFrom(0, Probe::kUdp, Netlab::kServer4, Netlab::kServerPort).outcome,
            Outcome::kAnswered);
  Netlab::Counts counts = lab.Count();
  EXPECT_EQ(counts.outside, 0) << counts.seen;
  EXPECT_EQ(counts.lan, 0);

  EXPECT_EQ(lab.ProbeFrom(kOtherUid, Probe::kUdp, Netlab::kInternet4).outcome, Outcome::kAnswered);
  EXPECT_EQ(lab.ProbeFrom(kOtherUid, Probe::kUdp, Netlab::kLan6).outcome, Outcome::kAnswered);
  counts = lab.Count();
  EXPECT_EQ(counts.outside, 1) << counts.seen;
  EXPECT_EQ(counts.lan, 1);
  EXPECT_THAT(counts.seen, testing::HasSubstr("198.51.100.1 . udp"));
  // The same port on another address of the server is no longer its endpoint.
  EXPECT_EQ(lab.ProbeFrom(0, Probe::kUdp, Netlab::kInternet4, Netlab::kServerPort).outcome,
            Outcome::kAnswered);
  EXPECT_EQ(lab.Count().outside, 2);
}

TEST(Netlab, AThreadMovesIntoTheClientAndBack) {
  TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
  Netlab lab;
  ASSERT_TRUE(lab.Start()) << lab.Error();
  const unsigned outside = if_nametoindex(Netlab::kPhysical);
  ASSERT_FALSE(lab.InClientNow());
  ASSERT_TRUE(lab.EnterClient()) << lab.Error();
  EXPECT_TRUE(lab.InClientNow());
  EXPECT_NE(if_nametoindex(Netlab::kPhysical), 0u);
  ASSERT_TRUE(lab.LeaveClient());
  EXPECT_FALSE(lab.InClientNow());
  EXPECT_EQ(if_nametoindex(Netlab::kPhysical), outside);
}

TEST(Netlab, NamespacesEndWithTheLabAndThoseOfDeadProcessesAtTheNextStart) {
  TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
  // Named as a process of this id that started at another time would be: one that is gone.
  const std::string stale = "tesmira-lab-" + std::to_string(getpid()) + "-0-0-client";
  ASSERT_EQ(std::system(("/usr/sbin/ip netns add " + stale).c_str()), 0);
  std::string client, internet;
  {
    Netlab lab;
    ASSERT_TRUE(lab.Start()) << lab.Error();
    client = lab.Client();
    internet = lab.Internet();
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(client));
    EXPECT_TRUE(Exists(internet));
    // A live lab (this process's) is kept by another one's start.
    Netlab second;
    ASSERT_TRUE(second.Start()) << second.Error();
    EXPECT_TRUE(Exists(client));
  }
  EXPECT_FALSE(Exists(client));
  EXPECT_FALSE(Exists(internet));
  if (Exists(stale)) {
    EXPECT_EQ(std::system(("/usr/sbin/ip netns delete " + stale).c_str()), 0);
  }
}

}  // namespace
