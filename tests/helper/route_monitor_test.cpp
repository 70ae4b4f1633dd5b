// The routing table through netlink, in a private network namespace of each test's own (the
// machine's own routes are never touched): a veth pair plays the machine's link, a tun device
// the tunnel.

#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "helper/route_monitor.h"

namespace helper {
void PrintTo(const DefaultRoute& route, std::ostream* os) {
  *os << route.family << ":" << route.gateway << "@" << route.ifindex;
}
}  // namespace helper

namespace {

using helper::DefaultRoute;
using helper::RouteMonitor;
using helper::RouteSnapshot;

bool Ip(const std::string& arguments) {
  return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

class RouteMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace: " << errno;
    ASSERT_TRUE(Ip("link set lo up"));
    ASSERT_TRUE(Ip("link add wan0 type veth peer name wan1"));
    ASSERT_TRUE(Ip("link set wan1 up") && Ip("link set wan0 up"));
    ASSERT_TRUE(Ip("addr add 10.98.0.2/24 dev wan0") && Ip("addr add 10.97.0.2/24 dev wan0"));
    ASSERT_TRUE(Ip("-6 addr add 2001:db8::2/64 dev wan0 nodad"));
    ASSERT_TRUE(Ip("route add default via 10.98.0.1 dev wan0"));
    ASSERT_TRUE(Ip("tuntap add dev tun7 mode tun") && Ip("link set tun7 up"));
    ASSERT_TRUE(Ip("addr add 10.8.0.2/24 dev tun7"));
    wan_ = static_cast<int>(::if_nametoindex("wan0"));
    tunnel_ = static_cast<int>(::if_nametoindex("tun7"));
  }

  RouteSnapshot Now() {
    RouteSnapshot snapshot;
    std::string error;
    EXPECT_TRUE(RouteMonitor::DefaultRoutes(tunnel_, &snapshot, &error)) << error;
    return snapshot;
  }

  // The kernel flags a link's routes a moment after its carrier went.
  bool Becomes(const RouteSnapshot& expected) {
    for (int i = 0; i < 250 && Now() != expected; ++i) ::usleep(20000);
    return Now() == expected;
  }

  // Waits for the monitor to hear of something; the bound only keeps a fault from hanging.
  static bool Heard(RouteMonitor& monitor) {
    pollfd ready{monitor.Descriptor(), POLLIN, 0};
    return ::poll(&ready, 1, 5000) == 1 && monitor.Drain();
  }

  int wan_ = 0;
  int tunnel_ = 0;
};

TEST_F(RouteMonitorTest, DefaultRoutesOutsideTheTunnel) {
  EXPECT_EQ(Now(), (RouteSnapshot{{AF_INET, "10.98.0.1", wan_}}));
  // The engine's own routes: def1 halves, a host route and even a default through the tunnel.
  ASSERT_TRUE(Ip("route add 0.0.0.0/1 dev tun7") && Ip("route add 128.0.0.0/1 dev tun7"));
  ASSERT_TRUE(Ip("route add 203.0.113.5/32 via 10.98.0.1 dev wan0"));
  ASSERT_TRUE(Ip("route add default dev tun7 metric 1"));
  EXPECT_EQ(Now(), (RouteSnapshot{{AF_INET, "10.98.0.1", wan_}}));
  // The lowest metric wins; IPv6 comes after IPv4.
  ASSERT_TRUE(Ip("route add default via 10.97.0.1 dev wan0 metric 5"));
  ASSERT_TRUE(Ip("-6 route add default via 2001:db8::1 dev wan0"));
  const RouteSnapshot both{{AF_INET, "10.98.0.1", wan_}, {AF_INET6, "2001:db8::1", wan_}};
  EXPECT_EQ(Now(), both);
  // Elsewhere than the main table does not count.
  ASSERT_TRUE(Ip("route add default via 10.97.0.9 dev wan0 table 100"));
  EXPECT_EQ(Now(), both);
  // A link without carrier keeps its routes, flagged (once the kernel has seen the carrier go,
  // a moment later): they carry nothing.
  ASSERT_TRUE(Ip("link set wan1 down"));
  EXPECT_TRUE(Becomes(RouteSnapshot{}));
}

TEST_F(RouteMonitorTest, HearsRouteAndLinkChanges) {
  RouteMonitor monitor;
  std::string error;
  ASSERT_TRUE(monitor.Open(&error)) << error;
  EXPECT_FALSE(monitor.Drain());
  ASSERT_TRUE(Ip("route replace default via 10.98.0.254 dev wan0"));
  EXPECT_TRUE(Heard(monitor));
  EXPECT_EQ(Now(), (RouteSnapshot{{AF_INET, "10.98.0.254", wan_}}));
  ASSERT_TRUE(Ip("link set wan1 down"));  // the cable pulled: only the link says so
  EXPECT_TRUE(Heard(monitor));
  EXPECT_TRUE(Becomes(RouteSnapshot{}));
  ASSERT_TRUE(Ip("link set wan1 up"));
  EXPECT_TRUE(Heard(monitor));
  EXPECT_FALSE(monitor.Drain());
}

}  // namespace
