/*
 * Turns the engine's management-socket bytes into checked messages. ManagementLines::Feed cuts the
 * arriving bytes into whole lines, and ParseManagementLine matches each line against a fixed table
 * of prefixes and hands the rest to a parser for that kind. A line that matches no prefix, or
 * whose fields fail their checks, comes back as kind kOther. PingIntervalFromLogLine reads the
 * engine's log output instead and pulls the ping interval from its timer line.
 */
#include "helper/management.h"

#include <algorithm>

namespace helper {
namespace {

using Kind = ManagementMessage::Kind;

// Splits at commas into at most `most` fields and leaves the rest of the text unsplit and
// unreported. A caller that asks for one field more than it allows can therefore see that a line
// has too many. For example, "a,b,c" with most 2 gives {"a","b"}, "a,,b" gives an empty middle
// field, and an empty text gives one empty field.
std::vector<std::string_view> SplitCommas(std::string_view text, size_t most) {
  std::vector<std::string_view> fields;
  while (fields.size() < most) {
    const size_t comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return fields;
}

// True only for a non-empty run of ASCII digits, with no sign, no space and no bound on length.
bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// >STATE:time,name,reason,ipv4,remote,port,local,local port,ipv6; the later fields may be
// missing. A field that breaks its rule is left empty: the state itself still counts.
ManagementMessage StateMessage(std::string_view rest) {
  ManagementMessage message;
  // Asking for 10 fields lets a tenth one appear, so the check below can refuse lines with more
  // than nine.
  const std::vector<std::string_view> fields = SplitCommas(rest, 10);
  if (fields.size() < 2 || fields.size() > 9 || !IsDigits(fields[0]) ||
      !tunnel::IsEngineStateName(fields[1])) {
    return message;
  }
  // Missing trailing fields read as empty text, so short lines go through the same calls as full
  // ones.
  const auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
  tunnel::EngineState& state = message.state;
  state.name.assign(fields[1]);
  state.reason = tunnel::ShortReason(field(2));
  state.localIpv4 = tunnel::CanonicalIp(field(3), true, false);
  state.remoteAddress = tunnel::CanonicalIp(field(4), true, true);
  uint64_t port = 0;
  // The port is taken only when it has no leading zero and ParseDecimal accepts it within 65535. A
  // port such as "0" or "080" leaves remotePort at its default.
  if (!field(5).empty() && field(5)[0] != '0' && tunnel::ParseDecimal(field(5), 65535, &port)) {
    state.remotePort = static_cast<int>(port);
  }
  // Fields 6 and 7, the local address and local port, are not read.
  state.localIpv6 = tunnel::CanonicalIp(field(8), false, true);
  message.kind = Kind::kState;
  return message;
}

ManagementMessage ByteCountMessage(std::string_view rest) {
  ManagementMessage message;
  // Asks for a third field so that a line with one makes the size check fail.
  const std::vector<std::string_view> fields = SplitCommas(rest, 3);
  const uint64_t max = UINT64_MAX;
  if (fields.size() == 2 && tunnel::ParseDecimal(fields[0], max, &message.bytesIn) &&
      tunnel::ParseDecimal(fields[1], max, &message.bytesOut)) {
    // If either count fails to parse, the kind stays kOther even though bytesIn may already be
    // set.
    message.kind = Kind::kByteCount;
  }
  return message;
}

ManagementMessage TextMessage(Kind kind, std::string_view rest) {
  ManagementMessage message;
  message.kind = kind;
  message.text = tunnel::ShortReason(rest);
  return message;
}

}  // namespace

ManagementMessage ParseManagementLine(std::string_view line) {
  struct Prefix {
    std::string_view text;
    Kind kind;
  };
  // No prefix in the table begins another, so at most one can match a line.
  static constexpr Prefix kPrefixes[] = {
      {">STATE:", Kind::kState}, {">BYTECOUNT:", Kind::kByteCount}, {">INFO:", Kind::kInfo},
      {">HOLD:", Kind::kHold},   {"SUCCESS: ", Kind::kSuccess},     {"ERROR: ", Kind::kError},
  };
  for (const Prefix& prefix : kPrefixes) {
    if (!line.starts_with(prefix.text)) continue;
    const std::string_view rest = line.substr(prefix.text.size());
    switch (prefix.kind) {
      case Kind::kState:
        return StateMessage(rest);
      case Kind::kByteCount:
        return ByteCountMessage(rest);
      default:
        return TextMessage(prefix.kind, rest);
    }
  }
  return {};
}

// Keeps the unfinished tail in partial_ across calls and appends each finished line to `lines`.
// Once a line would pass kMaxManagementLine, overlong_ discards it up to and including its line
// feed, and then collection starts again. The limit counts a trailing '\r', so 4096 bytes plus
// "\n" is kept and 4097 is dropped.
void ManagementLines::Feed(std::string_view bytes, std::vector<std::string>* lines) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!overlong_) {
      if (partial_.size() + piece.size() > kMaxManagementLine) {
        overlong_ = true;
        partial_.clear();
      } else {
        partial_.append(piece);
      }
    }
    // With no line feed yet, the piece waits in partial_ for the next call.
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    if (!overlong_) {
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      lines->push_back(std::move(partial_));
    }
    // This clear leaves partial_ empty whatever the move left behind in it.
    partial_.clear();
    // An overlong line ends at its line feed, so the next line is read normally.
    overlong_ = false;
  }
}

// Looks for the marker, checks what comes before it, and requires ", ping-restart " right after
// the first comma. It then parses the digits in between. For example, "Timers: ping 10,
// ping-restart 60" gives 10, and a value of 7200 gives 0.
int PingIntervalFromLogLine(std::string_view line) {
  // openvpn prefixes its lines with a date and time when it writes to a pipe.
  const size_t at = line.find("Timers: ping ");
  if (at == std::string_view::npos) return -1;
  std::string_view before = line.substr(0, at);
  // Only the engine's own line: nothing before it but the timestamp.
  if (!before.empty() && (before.size() != 20 || before[4] != '-' || before[19] != ' ')) {
    return -1;
  }
  // 13 is the length of "Timers: ping ".
  std::string_view rest = line.substr(at + 13);
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos || rest.substr(comma).rfind(", ping-restart ", 0) != 0) {
    return -1;
  }
  uint64_t seconds = 0;
  if (!tunnel::ParseDecimal(rest.substr(0, comma), UINT64_MAX, &seconds)) return -1;
  return seconds > 3600 ? 0 : static_cast<int>(seconds);
}

}  // namespace helper
