#pragma once
// What the engine helper writes to the program: a stream of records, never loose text, so that
// nothing the engine or a server prints can pass for one of the helper's own events. A record
// is a kind word, a blank, the payload's length in decimal, a line feed, then exactly that many
// payload bytes:
//
//   log 57\n<57 bytes of the engine's output>
//
// Kinds:
//   log      the engine's output, its bytes unchanged
//   say      one of the helper's own lines ("tesmira-engine-helper: refused: ...")
//   state    the engine's state, as EncodeEngineState writes it
//   bytes    bytes received and sent through the tunnel: "<in> <out>"
//   dns      the DNS servers in use, one address a line
//   dnsfail  why the VPN's DNS servers could not be set
//   ended    how the engine ended: waitpid's status in decimal
// A reader passes over kinds it does not know, so a newer helper may add some.
//
// Shared by the helper (root, no Qt) and the program, which reads every field as strictly as
// the helper writes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tunnel {

// The longest payload; a larger length is a broken stream.
inline constexpr size_t kMaxRecordPayload = 65536;
inline constexpr size_t kMaxRecordKind = 16;

struct HelperRecord {
  std::string kind;
  std::string payload;
};

// The record's bytes. `kind` must be 1 to 16 lowercase letters and `payload` at most
// kMaxRecordPayload bytes; longer payloads are cut there.
std::string EncodeHelperRecord(std::string_view kind, std::string_view payload);

// Splits a stream into records, however its bytes arrive.
class HelperStreamReader {
 public:
  // Adds bytes; every record they complete is appended to `records`. False once the stream is
  // broken (a header that is not "<kind> <length>\n", a length over the bound), and for every
  // call after that: nothing of a broken stream can be trusted.
  bool Feed(std::string_view bytes, std::vector<HelperRecord>* records);

  bool Broken() const { return broken_; }
  // True while no record is half-way: the stream may end here.
  bool AtBoundary() const { return !broken_ && header_.empty() && !inPayload_; }

 private:
  bool TakeHeader();

  std::string header_;
  HelperRecord current_;
  size_t wanted_ = 0;
  bool inPayload_ = false;
  bool broken_ = false;
};

// The engine's states, as its management interface names them.
inline constexpr std::string_view kEngineStateNames[] = {
    "CONNECTING", "WAIT",         "AUTH",    "GET_CONFIG", "ASSIGN_IP",   "ADD_ROUTES",
    "CONNECTED",  "RECONNECTING", "EXITING", "RESOLVE",    "TCP_CONNECT", "AUTH_PENDING"};

// A reason is kept this short.
inline constexpr size_t kMaxStateReason = 64;

// One state of the engine, every field checked: `name` one of kEngineStateNames, `reason`
// printable ASCII without a line break, the addresses canonical (inet_ntop's text) or empty,
// `port` 0 (none) to 65535.
struct EngineState {
  std::string name;
  std::string reason;
  std::string localIpv4;
  std::string remoteAddress;
  int remotePort = 0;
  std::string localIpv6;

  bool operator==(const EngineState&) const = default;
};

bool IsEngineStateName(std::string_view name);
// `text` made fit for EngineState::reason: bytes outside printable ASCII become '?', and it is
// cut to kMaxStateReason.
std::string ShortReason(std::string_view text);
// inet_ntop's text of an IPv4 (when `allowV4`) or IPv6 (when `allowV6`) address; empty when
// `text` is neither (a zone or any other decoration included).
std::string CanonicalIp(std::string_view text, bool allowV4, bool allowV6);
// 0 to `max` in plain decimal digits (at most 20, no sign, no blank); false otherwise.
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* value);

// "name\nreason\nipv4\nremote\nport\nipv6"; the port empty when 0.
std::string EncodeEngineState(const EngineState& state);
// The reverse; false for anything EncodeEngineState would not write of a valid state.
bool DecodeEngineState(std::string_view payload, EngineState* state);

std::string EncodeByteCounts(uint64_t in, uint64_t out);
bool DecodeByteCounts(std::string_view payload, uint64_t* in, uint64_t* out);

// At most this many DNS servers in a `dns` record.
inline constexpr size_t kMaxDnsServers = 8;
std::string EncodeDnsServers(const std::vector<std::string>& servers);
bool DecodeDnsServers(std::string_view payload, std::vector<std::string>* servers);

}  // namespace tunnel
