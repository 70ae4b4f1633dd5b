// The helper's reasons to restart an engine on its own, on a fake clock: a silent server and a
// changed network, each once per cause.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "helper/link_watch.h"

namespace {

using helper::DeadLinkWatch;
using helper::DefaultRoute;
using helper::RouteChangeWatch;

// A server that pings every 10 s is given 22 s of silence: a slow but healthy one (a ping
// every 10 s, each a little late) never reaches it.
TEST(DeadLinkWatch, SilenceOfTwicePingPlusTwoSecondsIsADeadLink) {
  DeadLinkWatch watch;
  watch.OnState("CONNECTED", 1000);
  EXPECT_EQ(watch.Deadline(), -1);
  watch.SetPingInterval(10);  // the engine logs it just after CONNECTED
  EXPECT_EQ(watch.Deadline(), 23000);
  for (int second = 2; second <= 120; ++second) {
    // The count grows every 11 s only.
    watch.OnBytesIn(static_cast<uint64_t>(second / 11), second * 1000);
    ASSERT_FALSE(watch.Expired(second * 1000)) << second;
  }
  // Then nothing more arrives: the last byte came at 110 s.
  for (int second = 121; second < 132; ++second) {
    watch.OnBytesIn(10, second * 1000);
    ASSERT_FALSE(watch.Expired(second * 1000));
  }
  EXPECT_EQ(watch.Deadline(), 132000);
  EXPECT_TRUE(watch.Expired(132000));
  // Once: the engine is being restarted, the watch waits for its next CONNECTED.
  EXPECT_FALSE(watch.Expired(200000));
  EXPECT_EQ(watch.Deadline(), -1);
  watch.OnState("CONNECTED", 300000);
  EXPECT_EQ(watch.Deadline(), 322000);
}

TEST(DeadLinkWatch, OnlyWhileConnectedAndOnlyWithAPushedInterval) {
  DeadLinkWatch watch;
  watch.OnState("CONNECTED", 0);  // no interval: the engine's own keep-alive alone
  EXPECT_FALSE(watch.Expired(3600000));
  watch.SetPingInterval(5);
  watch.OnState("CONNECTED", 0);
  watch.OnState("RECONNECTING", 1000);
  EXPECT_EQ(watch.Deadline(), -1);
  EXPECT_FALSE(watch.Expired(3600000));
  watch.OnState("CONNECTED", 10000);
  EXPECT_EQ(watch.ThresholdMillis(), 12000);
  // A restarted engine may count from zero: news all the same.
  watch.OnBytesIn(5000, 15000);
  watch.OnBytesIn(100, 20000);
  EXPECT_EQ(watch.Deadline(), 32000);
}

TEST(RouteChangeWatch, ABurstSettlesOnceAfterASecondOfQuiet) {
  const std::vector<DefaultRoute> home{{AF_INET, "192.168.1.1", 2}};
  const std::vector<DefaultRoute> cafe{{AF_INET, "10.0.0.1", 3}, {AF_INET6, "fe80::1", 3}};
  RouteChangeWatch watch;
  watch.SetBaseline(home);
  EXPECT_EQ(watch.Deadline(), -1);
  // The link goes, its routes go, another link comes: each message starts the quiet again.
  for (helper::Millis t : {5000, 5100, 5400, 5900}) watch.OnChange(t);
  EXPECT_EQ(watch.Deadline(), 6900);
  EXPECT_TRUE(watch.Settle(cafe));
  EXPECT_EQ(watch.Deadline(), -1);
  // Messages that change nothing outside the tunnel (its own routes, an address renewed).
  watch.OnChange(9000);
  EXPECT_FALSE(watch.Settle(cafe));
  // A new baseline (the tunnel up again) forgets what was waiting.
  watch.OnChange(12000);
  watch.SetBaseline(home);
  EXPECT_EQ(watch.Deadline(), -1);
  EXPECT_TRUE(watch.Settle({}));  // the last default route gone is a change too
}

}  // namespace
