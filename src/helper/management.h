#pragma once
// The engine's management interface as the helper reads it. The engine connects to the helper's
// socket (its --management-client mode) and writes lines such as
//
//   >INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info
//   >HOLD:Waiting for hold release:0
//   >STATE:1797164262,CONNECTED,SUCCESS,10.8.0.6,203.0.113.5,1194,,,fd00::6
//   >BYTECOUNT:2642,1086
//   SUCCESS: signal SIGUSR1 thrown
//
// Some of what it says comes from the server (the reason of a state, addresses), so every
// field is checked again here: the state name against the fixed set, addresses through
// inet_pton, numbers against bounds, the reason cut to a short printable text. Anything else
// the engine writes is passed over.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/helper_stream.h"

namespace helper {

struct ManagementMessage {
  enum class Kind { kOther, kState, kByteCount, kInfo, kHold, kSuccess, kError };
  Kind kind = Kind::kOther;
  tunnel::EngineState state;  // kState
  uint64_t bytesIn = 0;       // kByteCount
  uint64_t bytesOut = 0;
  std::string text;  // kInfo, kHold, kSuccess, kError: the rest of the line, made short and
                     // printable as a state's reason is
};

// One line, without its line end.
ManagementMessage ParseManagementLine(std::string_view line);

// Lines out of the socket's bytes, however they arrive; "\r\n" and "\n" both end one. A line
// longer than kMaxManagementLine is dropped whole, so a flood cannot grow the buffer.
inline constexpr size_t kMaxManagementLine = 4096;
class ManagementLines {
 public:
  void Feed(std::string_view bytes, std::vector<std::string>* lines);

 private:
  std::string partial_;
  bool overlong_ = false;
};

// What the helper says to the engine as soon as it has connected: state changes and the byte
// count every second from now on, and no hold on later restarts, then the first hold released
// (the engine waits in it, so no state goes by before "state on").
inline constexpr char kManagementGreeting[] = "state on\nbytecount 1\nhold off\nhold release\n";

// The engine's ping interval from its own log line "Timers: ping N, ping-restart M" (printed
// after each connect, verb 3, with what the server pushed): N from 1 to 3600; 0 for no ping, or
// one so long (over an hour) that no watch on it is of use; -1 when `line` is not that line.
int PingIntervalFromLogLine(std::string_view line);

}  // namespace helper
