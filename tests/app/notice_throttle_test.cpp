#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/notice_throttle.h"
#include "support/fake_timers.h"

namespace {

using Sent = std::vector<std::pair<long long, std::string>>;  // when, summary

struct Throttled : testsupport::FakeTimers {
  NoticeThrottle throttle{
      [this](const DesktopNotice& notice) { sent.emplace_back(now, notice.summary); },
      [this](int milliseconds) { Set(1, milliseconds); }, [this] { Kill(1); }};
  Sent sent;

  void At(long long when, const std::string& summary) {
    AdvanceClock(when - now, [this](int) { throttle.OnTick(); });
    throttle.Post({summary, {}});
  }
  void Until(long long when) {
    AdvanceClock(when - now, [this](int) { throttle.OnTick(); });
  }
};

// A burst shows its first notice at once and its newest when the half second is up; the ones
// between never show. Once quiet, the next goes at once and the timer no longer runs.
TEST(NoticeThrottle, BurstShowsFirstAtOnceAndNewestAfterTheQuietPeriod) {
  Throttled t;
  t.At(0, "reconnecting");
  t.At(100, "connected");
  t.At(200, "reconnecting again");
  t.Until(1200);
  EXPECT_EQ(t.sent, (Sent{{0, "reconnecting"}, {500, "reconnecting again"}}));
  EXPECT_TRUE(t.timers.empty()) << "an idle throttle keeps no timer";

  t.At(1200, "lost");
  t.At(1300, "failed");
  t.Until(3000);
  EXPECT_EQ(
      t.sent,
      (Sent{{0, "reconnecting"}, {500, "reconnecting again"}, {1200, "lost"}, {1700, "failed"}}));
}

// Whatever the pattern of notices, two never go out less than the quiet period apart, and the
// last one handed over is the last one shown.
TEST(NoticeThrottle, NeverTwoWithinTheQuietPeriodAndTheLastAlwaysShows) {
  const std::vector<std::vector<long long>> patterns = {
      {0, 499, 500, 501, 999, 1000, 1001},
      {0, 10, 20, 30, 40, 50, 2000, 2001, 2499, 2500},
      {0, 500, 1000, 1500, 2000},
      {100, 700, 1300, 1301, 1302, 5000},
  };
  for (const std::vector<long long>& pattern : patterns) {
    Throttled t;
    for (size_t i = 0; i < pattern.size(); ++i) t.At(pattern[i], "n" + std::to_string(i));
    t.Until(pattern.back() + 2000);
    ASSERT_FALSE(t.sent.empty());
    for (size_t i = 1; i < t.sent.size(); ++i) {
      EXPECT_GE(t.sent[i].first - t.sent[i - 1].first, kNoticeQuietMilliseconds)
          << "pattern starting " << pattern[0] << ", send " << i;
    }
    EXPECT_EQ(t.sent.back().second, "n" + std::to_string(pattern.size() - 1));
    EXPECT_TRUE(t.timers.empty());
  }
}

// A notice that left late (the service answered the one before slowly) starts the quiet period
// when it left.
TEST(NoticeThrottle, LateDepartureRestartsTheQuietPeriod) {
  Throttled t;
  t.At(0, "connected");
  t.Until(300);
  t.throttle.WentOut();
  t.At(600, "lost");
  t.Until(2000);
  EXPECT_EQ(t.sent, (Sent{{0, "connected"}, {800, "lost"}}));
}

}  // namespace
