// The engine's management lines as the helper reads them: real lines of openvpn 2.6, and the
// same lines bent by a server that controls some of their fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/management.h"

namespace {

using helper::ManagementMessage;
using Kind = ManagementMessage::Kind;
using tunnel::EngineState;

// A line to parse, the kind it must give, and, for kState lines only, the state expected field by
// field.
struct LineCase {
  const char* line;
  Kind kind;
  EngineState state;
};

// The expected state keeps the name, reason, local address, remote address, remote port and the
// ninth field as an IPv6 address. The seventh and eighth fields are dropped, as the second case
// shows. A field that breaks its rule is emptied or zeroed: an IPv6 value in the IPv4 slot, a
// trailing space, "01194", a port above 65535. A control character in the reason becomes '?'. The
// line is refused as kOther when the name is unknown or lowercase, the timestamp is not a number,
// there are more than nine fields, or the prefix is not at the very start.
TEST(Management, StateLinesAreCheckedFieldByField) {
  const LineCase cases[] = {
      {">STATE:1797164262,CONNECTED,SUCCESS,100.73.186.130,127.0.0.1,39848,,",
       Kind::kState,
       {"CONNECTED", "SUCCESS", "100.73.186.130", "127.0.0.1", 39848, ""}},
      {">STATE:1797164262,CONNECTED,SUCCESS,10.8.0.6,2001:db8::1,1194,10.0.0.2,40000,fd00::6",
       Kind::kState,
       {"CONNECTED", "SUCCESS", "10.8.0.6", "2001:db8::1", 1194, "fd00::6"}},
      {">STATE:1797164325,RECONNECTING,ping-restart,,,,,",
       Kind::kState,
       {"RECONNECTING", "ping-restart", "", "", 0, ""}},
      {">STATE:1797164262,AUTH,,,,,,", Kind::kState, {"AUTH", "", "", "", 0, ""}},
      {">STATE:1797164262,WAIT", Kind::kState, {"WAIT", "", "", "", 0, ""}},
      // Fields that break their rule are left out; the state stays.
      {">STATE:1,CONNECTED,SUCC\x01"
       "ESS,10.8.0.256,evil.example,99999,,,10.8.0.6",
       Kind::kState,
       {"CONNECTED", "SUCC?ESS", "", "", 0, ""}},
      {">STATE:1,CONNECTED,x,fd00::1,1.2.3.4 ,01194",
       Kind::kState,
       {"CONNECTED", "x", "", "", 0, ""}},
      // Not a state of the engine's, or not a state line at all.
      {">STATE:1,PWNED,,,,,,", Kind::kOther, {}},
      {">STATE:1,connected,,,,,,", Kind::kOther, {}},
      {">STATE:x,CONNECTED,,,,,,", Kind::kOther, {}},
      {">STATE:1,CONNECTED,,,,,,,,,", Kind::kOther, {}},
      {">STATE:", Kind::kOther, {}},
      {"STATE:1,CONNECTED,,,,,,", Kind::kOther, {}},
      {" >STATE:1,CONNECTED,,,,,,", Kind::kOther, {}},
      {"2026-12-13 MANAGEMENT: >STATE:1,CONNECTED,,,,,,", Kind::kOther, {}},
  };
  for (const LineCase& c : cases) {
    const ManagementMessage message = helper::ParseManagementLine(c.line);
    EXPECT_EQ(message.kind, c.kind) << c.line;
    // Only kState lines carry a state worth comparing.
    if (c.kind == Kind::kState) {
      EXPECT_EQ(message.state, c.state) << c.line;
    }
  }
  const std::string longReason = ">STATE:1,RECONNECTING," + std::string(300, 'r') + ",,,,,";
  // A 300-character reason is cut to kMaxStateReason rather than refusing the line.
  EXPECT_EQ(helper::ParseManagementLine(longReason).state.reason.size(), tunnel::kMaxStateReason);
}

TEST(Management, ByteCountsRepliesAndTheRest) {
  ManagementMessage m = helper::ParseManagementLine(">BYTECOUNT:2642,1086");
  EXPECT_EQ(m.kind, Kind::kByteCount);
  EXPECT_EQ(m.bytesIn, 2642u);
  EXPECT_EQ(m.bytesOut, 1086u);
  // A byte count needs exactly two plain unsigned decimals that fit in 64 bits, with no sign or
  // space; ">BYTECOUNT_CLI" is a different message.
  for (const char* bad : {">BYTECOUNT:1", ">BYTECOUNT:1,2,3", ">BYTECOUNT:-1,2", ">BYTECOUNT:1, 2",
                          ">BYTECOUNT:99999999999999999999,1", ">BYTECOUNT_CLI:1,2,3"}) {
    EXPECT_EQ(helper::ParseManagementLine(bad).kind, Kind::kOther) << bad;
  }
  m = helper::ParseManagementLine("SUCCESS: signal SIGUSR1 thrown");
  EXPECT_EQ(m.kind, Kind::kSuccess);
  // A success keeps the text after "SUCCESS: "; without the blank, the last case below shows the
  // line is kOther.
  EXPECT_EQ(m.text, "signal SIGUSR1 thrown");
  EXPECT_EQ(helper::ParseManagementLine("ERROR: unknown command").kind, Kind::kError);
  EXPECT_EQ(helper::ParseManagementLine(">HOLD:Waiting for hold release:0").kind, Kind::kHold);
  EXPECT_EQ(helper::ParseManagementLine(">INFO:OpenVPN Management Interface Version 5").kind,
            Kind::kInfo);
  for (const char* other : {">LOG:1,I,hello", ">PASSWORD:Need 'Auth' username/password",
                            ">FATAL:oops", "END", "", "SUCCESS:no blank"}) {
    EXPECT_EQ(helper::ParseManagementLine(other).kind, Kind::kOther) << other;
  }
}

TEST(Management, LinesAreCutAtEitherLineEndAndFloodsAreDropped) {
  helper::ManagementLines reader;
  std::vector<std::string> lines;
  // A partial line is held between Feed calls. Both "\r\n" and "\n" end a line, so "\n\r\n" yields
  // the byte count and then one empty line.
  reader.Feed(">INFO:hi\r\n>BYTE", &lines);
  reader.Feed("COUNT:1,2\n\r\n", &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{">INFO:hi", ">BYTECOUNT:1,2", ""}));
  lines.clear();
  // A pending line longer than kMaxManagementLine is discarded up to its newline, so only the
  // state line comes out; a line of exactly kMaxManagementLine characters is still delivered.
  reader.Feed(std::string(helper::kMaxManagementLine, 'x'), &lines);
  reader.Feed("y\n>STATE:1,WAIT\n", &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{">STATE:1,WAIT"}));
  lines.clear();
  reader.Feed(std::string(helper::kMaxManagementLine, 'x') + "\n", &lines);
  EXPECT_EQ(lines.size(), 1u);
}

// Only a line of the form "Timers: ping N, ping-restart M", optionally after a date, counts. N
// from 1 to 3600 is returned as is, 0 or above 3600 gives 0, and any other line gives -1,
// including one where "Timers:" appears inside another message.
TEST(Management, PingIntervalOnlyFromTheEnginesOwnTimersLine) {
  EXPECT_EQ(helper::PingIntervalFromLogLine("2026-12-13 12:17:42 Timers: ping 10, ping-restart 60"),
            10);
  EXPECT_EQ(helper::PingIntervalFromLogLine("Timers: ping 3600, ping-restart 0"), 3600);
  // No ping, or one too long to be worth a watch: no watch.
  for (const char* line : {"2026-12-13 12:17:42 Timers: ping 0, ping-restart 120",
                           "2026-12-13 12:17:42 Timers: ping 3601, ping-restart 60"}) {
    EXPECT_EQ(helper::PingIntervalFromLogLine(line), 0) << line;
  }
  // Not the engine's own line: the watch stays as it was.
  for (const char* line :
       {"2026-12-13 12:17:42 Timers: ping 10 ping-restart 60",
        "2026-12-13 12:17:42 Timers: ping -1, ping-restart 60",
        "2026-12-13 12:17:42 Timers: ping 99999999999999999999999, ping-restart 60",
        "2026-12-13 12:17:42 AUTH: Received control message: AUTH_FAILED,Timers: ping 1, x",
        "2026-12-13 12:17:42 PUSH: Received control message: 'PUSH_REPLY,ping 10,ping-restart "
        "60'",
        "Initialization Sequence Completed"}) {
    EXPECT_EQ(helper::PingIntervalFromLogLine(line), -1) << line;
  }
}

}  // namespace
