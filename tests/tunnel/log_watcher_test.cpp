/*
 * Checks two readers of the engine's text output. LogWatcher is fed chunk by chunk, each with the
 * connection state at that read. For every chunk it must return the same event as Reference, which
 * searches all output so far; split markers, repeated events and Reset are tried case by case and
 * with seeded random output. EngineErrorLine is fed chunks, then Finish, and must name the one
 * line that says why the engine ended.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tunnel/engine_error_line.h"
#include "tunnel/log_watcher.h"

namespace {

using tunnel::ConnectionState;
using tunnel::kEngineMarkers;
using tunnel::LogWatcher;
using tunnel::TunnelEvent;

constexpr TunnelEvent kNone = TunnelEvent::None;
constexpr TunnelEvent kUp = TunnelEvent::Up;
constexpr TunnelEvent kDown = TunnelEvent::Down;
constexpr ConnectionState kIdle = ConnectionState::Idle;
constexpr ConnectionState kConnecting = ConnectionState::Connecting;
constexpr ConnectionState kConnected = ConnectionState::Connected;
constexpr ConnectionState kReconnecting = ConnectionState::Reconnecting;

// The rule as first written: the whole accumulated output searched for every marker.
TunnelEvent Reference(const std::string& accumulated, ConnectionState state) {
  // Up needs the up marker anywhere in all output so far, and the state Connecting. Nothing is
  // ever forgotten, so a marker once seen keeps giving its event on every later read in a matching
  // state, as the cases below expect.
  if (accumulated.find(kEngineMarkers[0]) != std::string::npos && state == kConnecting) return kUp;
  // Failures count only while Connected or Reconnecting; in Idle and Connecting this returns None
  // even after a failure marker was seen.
  if (state == kConnected || state == kReconnecting) {
    // Index 0 is the up marker, so the failure markers start at 1.
    for (size_t i = 1; i < kEngineMarkers.size(); ++i) {
      if (accumulated.find(kEngineMarkers[i]) != std::string::npos) return kDown;
    }
  }
  return kNone;
}

// One Feed call: the bytes read, the state at that read, and the event it must return.
struct Step {
  std::string chunk;
  ConnectionState state;
  TunnelEvent expected;
};

// Steps are fed in order to one watcher, so partial and remembered markers carry from step to
// step.
struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class LogWatcherSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(LogWatcherSequenceTest, EventsPerChunk) {
  LogWatcher watcher;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    EXPECT_EQ(watcher.Feed(step.chunk, step.state), step.expected) << "chunk " << index;
    ++index;
  }
}

// The text the cases feed while Connecting to get Up.
const std::string kUpMarker = "Initialization Sequence Completed";

// Matching is exact: AlmostAMarker lacks the final d and then differs in case, and neither gives
// Up. In UpIgnoredWhenIdle a marker seen in Idle is kept and gives Up on the next read in
// Connecting. The zero-byte case builds its string with a length, because a plain literal would
// end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LogWatcherSequenceTest,
    ::testing::Values(
        SequenceCase{
            "UpWhileConnecting",
            {{"Mon ... " + kUpMarker + "\n", kConnecting, kUp}, {"more\n", kConnecting, kUp}}},
        SequenceCase{"UpIgnoredWhenIdle", {{kUpMarker, kIdle, kNone}, {"x", kConnecting, kUp}}},
        SequenceCase{"SplitAcrossReads",
                     {{"log: Initialization Seq", kConnecting, kNone},
                      {"uence Completed\n", kConnecting, kUp}}},
        SequenceCase{"SplitIntoSingleBytes",
                     {{"I", kConnecting, kNone},
                      {"n", kConnecting, kNone},
                      {"itialization Sequence Complete", kConnecting, kNone},
                      {"d", kConnecting, kUp}}},
        SequenceCase{"AlmostAMarker",
                     {{"Initialization Sequence Complete\n", kConnecting, kNone},
                      {"initialization sequence completed", kConnecting, kNone}}},
        // Once connected the first marker no longer counts; failures are looked for instead.
        SequenceCase{"ConnectedTestsFailures",
                     {{kUpMarker, kConnecting, kUp},
                      {"quiet\n", kConnected, kNone},
                      {"error=certificate has expired", kConnected, kDown}}},
        // The engine's own restart is no failure; a real one while it reconnects is.
        SequenceCase{
            "RestartingIsNoFailure",
            {{"SIGUSR1[soft,ping-restart] received, process restarting\n", kConnected, kNone},
             {"x", kReconnecting, kNone},
             {"AUTH: Received control message: AUTH_FAILED", kReconnecting, kDown}}},
        // A failure seen while connecting is reported once connected, on the next chunk read.
        SequenceCase{"FailureWhileConnectingFiresLater",
                     {{"Received AUTH_FAILED control message\n", kConnecting, kNone},
                      {kUpMarker + "\n", kConnecting, kUp},
                      {"next\n", kConnected, kDown}}},
        SequenceCase{"FailureRepeatsEveryChunk",
                     {{"EVP_DecryptFinal:bad decrypt", kConnected, kDown},
                      {"a", kConnected, kDown},
                      {"b", kIdle, kNone},
                      {"c", kConnected, kDown}}},
        SequenceCase{"FailureSplitAcrossReads",
                     {{"TLS Error: Need PEM pass ", kConnected, kNone},
                      {"phrase for private key", kConnected, kDown}}},
        // Bytes after a zero byte in a chunk are output like any other.
        SequenceCase{"ZeroBytesDoNotHideAMarker",
                     {{std::string("x\0", 2) + kUpMarker, kConnecting, kUp}}}),
    [](const auto& info) { return info.param.name; });

TEST(LogWatcherTest, EveryFailureMarkerMeansDown) {
  for (size_t i = 1; i < kEngineMarkers.size(); ++i) {
    LogWatcher watcher;
    // A failure seen while Connecting gives None but is kept: the empty chunk read once Connected
    // is enough for Down.
    EXPECT_EQ(watcher.Feed("..." + std::string(kEngineMarkers[i]) + "...", kConnecting), kNone)
        << i;
    EXPECT_EQ(watcher.Feed("", kConnected), kDown) << i;
    EXPECT_TRUE(watcher.HasSeen(i));
  }
}

TEST(LogWatcherTest, ResetForgetsEarlierOutput) {
  LogWatcher watcher;
  EXPECT_EQ(watcher.Feed("Initialization Sequence", kConnecting), kNone);
  // Reset also drops the partial "Initialization Sequence", so the rest that follows can no longer
  // complete the marker.
  watcher.Reset();
  EXPECT_EQ(watcher.Feed(" Completed", kConnecting), kNone);
  EXPECT_EQ(watcher.Feed("Auth username is empty", kConnected), kDown);
  // Failure() names the marker text that was found.
  EXPECT_EQ(watcher.Failure(), "Auth username is empty");
  watcher.Reset();
  EXPECT_EQ(watcher.Failure(), "");
  EXPECT_EQ(watcher.Feed("", kConnected), kNone);
}

// Random output made of marker pieces, cut at random places and read in random states, gives
// the same event for every chunk as searching the whole accumulated output.
TEST(LogWatcherTest, AgreesWithSearchingTheWholeOutput) {
  // A fixed seed makes every round repeat the same bytes, cuts and states, so a failure reported
  // below can be replayed.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::string output;
    while (output.size() < 600) {
      const std::string_view marker = kEngineMarkers[random() % kEngineMarkers.size()];
      const size_t from = random() % marker.size();
      // from is below the marker's size, and length runs from 1 to what is left, so the piece
      // stays inside the marker. For a 33-byte marker and from 30, length is 1, 2 or 3.
      const size_t length = 1 + random() % (marker.size() - from);
      // Mostly fragments, sometimes a whole marker, with noise between.
      output += random() % 8 == 0 ? std::string(marker) : std::string(marker.substr(from, length));
      output += std::string(random() % 3, "xI\n"[random() % 3]);
    }
    LogWatcher watcher;
    std::string accumulated;
    for (size_t at = 0; at < output.size();) {
      // Chunks of 1 to 40 bytes, the last one cut to what remains.
      const size_t length = std::min(output.size() - at, size_t{1} + random() % 40);
      const std::string chunk = output.substr(at, length);
      const auto state = static_cast<ConnectionState>(random() % 4);
      accumulated += chunk;
      ASSERT_EQ(watcher.Feed(chunk, state), Reference(accumulated, state))
          << "round " << round << " at " << at;
      at += length;
    }
  }
}

// openvpn 2.6 no longer prints the first version's wording of an authentication failure.
TEST(LogWatcherTest, CurrentAuthFailureWordingIsATunnelDown) {
  LogWatcher watcher;
  // The marker is found inside a line that starts with a timestamp, not only at the start of a
  // line.
  EXPECT_EQ(
      watcher.Feed("2026-12-10 03:00:00 AUTH: Received control message: AUTH_FAILED\n", kConnected),
      TunnelEvent::Down);
}

struct ReasonCase {
  const char* name;
  std::vector<std::string> chunks;
  std::string reason;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class EngineErrorLineTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(EngineErrorLineTest, Reason) {
  tunnel::EngineErrorLine errors;
  for (const std::string& chunk : GetParam().chunks) errors.Feed(chunk);
  // Finish lets a last line without a line feed count, as LineSplitAcrossChunksAndNoFinalLineFeed
  // shows.
  errors.Finish();
  EXPECT_EQ(errors.Reason(), GetParam().reason);
}

// From the expectations: TunDevice drops the timestamp, the ERROR: prefix, a trailing (errno=13)
// and the carriage return. AUTH_FAILED outranks the later lines. ElevationRefused keeps its first
// line. LastLineWhenNoError gives the last non-blank line, trimmed of blanks. A 2000-byte line is
// cut to 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Output, EngineErrorLineTest,
    ::testing::Values(
        ReasonCase{"Nothing", {}, ""},
        ReasonCase{"TunDevice",
                   {"2026-12-10 03:00:00 OpenVPN 2.6.14\n2026-12-10 03:00:00 ERROR: Cannot open "
                    "TUN/TAP dev /dev/net/tun: Permission denied (errno=13)\r\n",
                    "2026-12-10 03:00:00 Exiting due to fatal error\n"},
                   "Cannot open TUN/TAP dev /dev/net/tun: Permission denied"},
        ReasonCase{"AuthFailedWinsOverLaterLines",
                   {"2026-12-10 03:00:00 AUTH: Received control message: AUTH_FAILED\n",
                    "2026-12-10 03:00:00 SIGTERM[soft,auth-failure] received, process exiting\n"},
                   "AUTH_FAILED"},
        ReasonCase{"OptionsError",
                   {"Options error: Unrecognized option or missing or extra parameter(s) in "
                    "Tesmira.clt:3: bogus (2.6.14)\nUse --help for more information.\n"},
                   "Options error: Unrecognized option or missing or extra parameter(s) in "
                   "Tesmira.clt:3: bogus (2.6.14)"},
        ReasonCase{"LineSplitAcrossChunksAndNoFinalLineFeed",
                   {"2026-12-10 03:00:00 ERR", "OR: something ", "broke"},
                   "something broke"},
        ReasonCase{"ElevationRefused",
                   {"Error executing command as another user: Not authorized\n\nThis incident "
                    "has been reported.\n"},
                   "Error executing command as another user: Not authorized"},
        ReasonCase{"LastLineWhenNoError", {"first\n", "\n", "  last words  \n\n"}, "last words"},
        ReasonCase{"OverlongLineIsCut", {std::string(2000, 'x') + "\n"}, std::string(512, 'x')}),
    [](const auto& info) { return info.param.name; });

}  // namespace
