/*
 * Frames and decodes the records the engine helper writes. Each record is a header "<kind>
 * <length>\n" followed by exactly that many payload bytes. EncodeHelperRecord writes one record,
 * and HelperStreamReader rebuilds records from bytes that may arrive in any chunking, switching
 * between gathering a header and gathering a payload. Once a header breaks the rules, the reader
 * stays broken and takes nothing more. The payload codecs for engine state, byte counts and DNS
 * servers each accept only the exact spelling their encoder writes, so every value has one text on
 * both sides.
 */
#include "tunnel/helper_stream.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

namespace tunnel {
namespace {

// "<kind> <length>": the longest header there can be, without its line feed.
constexpr size_t kMaxHeader = kMaxRecordKind + 1 + 5;

bool IsKind(std::string_view kind) {
  return !kind.empty() && kind.size() <= kMaxRecordKind &&
         std::all_of(kind.begin(), kind.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Splits at line feeds; "a\n" is two fields, "a" and "".
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t end = text.find('\n');
    // An empty text gives one empty field, and the last field is whatever follows the last line
    // feed.
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return fields;
    text.remove_prefix(end + 1);
  }
}

bool IsPrintable(std::string_view text) {
  // Only bytes 0x20 to 0x7E pass; where char is signed, bytes above 0x7F are negative and fail the
  // first test.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

std::string EncodeHelperRecord(std::string_view kind, std::string_view payload) {
  // A longer payload is cut, so the length written never exceeds what TakeHeader accepts.
  payload = payload.substr(0, kMaxRecordPayload);
  std::string record(kind);
  record += ' ';
  record += std::to_string(payload.size());
  record += '\n';
  record.append(payload);
  return record;
}

bool HelperStreamReader::TakeHeader() {
  // The header arrives here without its line feed. It is split at the first blank, so any second
  // blank lands in the length and fails ParseDecimal.
  const size_t blank = header_.find(' ');
  if (blank == std::string::npos) return false;
  const std::string_view kind = std::string_view(header_).substr(0, blank);
  const std::string_view length = std::string_view(header_).substr(blank + 1);
  uint64_t size = 0;
  // A length with a leading zero, such as "state 07", is refused so that each header has one
  // spelling; "0" alone is still allowed for an empty payload.
  if (!IsKind(kind) || (length.size() > 1 && length[0] == '0') ||
      !ParseDecimal(length, kMaxRecordPayload, &size)) {
    return false;
  }
  current_.kind.assign(kind);
  current_.payload.clear();
  wanted_ = static_cast<size_t>(size);
  inPayload_ = true;
  header_.clear();
  return true;
}

bool HelperStreamReader::Feed(std::string_view bytes, std::vector<HelperRecord>* records) {
  // A chunk may end inside a header or a payload, and the next Feed carries on from the saved
  // header_, inPayload_ and current_.
  while (!broken_ && !bytes.empty()) {
    if (!inPayload_) {
      const size_t end = bytes.find('\n');
      const size_t take = end == std::string_view::npos ? bytes.size() : end;
      // This counts header bytes across chunks, so a header longer than kMaxHeader breaks the
      // stream instead of growing without bound.
      if (header_.size() + take > kMaxHeader) {
        broken_ = true;
        break;
      }
      header_.append(bytes.substr(0, take));
      // The header is still incomplete, so the reader waits for more bytes.
      if (end == std::string_view::npos) break;
      bytes.remove_prefix(end + 1);
      if (!TakeHeader()) {
        broken_ = true;
        break;
      }
    }
    // This is also reached straight after a header, so a zero-length payload completes at once,
    // even when `bytes` is now empty.
    const size_t take = std::min(bytes.size(), wanted_ - current_.payload.size());
    current_.payload.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // Each finished record is handed over and current_ reset, so one chunk can give several
    // records. For example, "a 1\nxb 0\n" gives kind "a" with payload "x", then kind "b" with an
    // empty payload.
    if (current_.payload.size() == wanted_) {
      inPayload_ = false;
      records->push_back(std::move(current_));
      current_ = {};
    }
  }
  // This stays false on every later call, because the loop no longer runs once broken_ is set.
  return !broken_;
}

bool IsEngineStateName(std::string_view name) {
  return std::find(std::begin(kEngineStateNames), std::end(kEngineStateNames), name) !=
         std::end(kEngineStateNames);
}

std::string ShortReason(std::string_view text) {
  // The text is cut to kMaxStateReason and each byte outside 0x20 to 0x7E becomes '?', so the
  // result passes DecodeEngineState's IsPrintable check.
  std::string reason(text.substr(0, kMaxStateReason));
  for (char& c : reason) {
    if (c < 0x20 || c >= 0x7F) c = '?';
  }
  return reason;
}

std::string CanonicalIp(std::string_view text, bool allowV4, bool allowV6) {
  if (text.empty() || text.size() > 64) return {};
  const std::string copy(text);
  unsigned char address[16];
  char out[INET6_ADDRSTRLEN] = {};
  // IPv4 is tried first. The result is inet_ntop's spelling, which callers compare with their
  // input to demand the canonical form.
  if (allowV4 && ::inet_pton(AF_INET, copy.c_str(), address) == 1 &&
      ::inet_ntop(AF_INET, address, out, sizeof out) != nullptr) {
    return out;
  }
  if (allowV6 && ::inet_pton(AF_INET6, copy.c_str(), address) == 1 &&
      ::inet_ntop(AF_INET6, address, out, sizeof out) != nullptr) {
    return out;
  }
  return {};
}

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  // More than 20 digits cannot fit in 64 bits; the check inside the loop catches any shorter
  // overflow before it happens.
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    result = result * 10 + digit;
  }
  // The value is stored only when every digit and the bound passed, and is left untouched
  // otherwise.
  if (result > max) return false;
  *value = result;
  return true;
}

std::string EncodeEngineState(const EngineState& state) {
  // Six fields are joined by five line feeds, matching Fields in the decoder. A port of 0 or less
  // is written as an empty field.
  return state.name + "\n" + state.reason + "\n" + state.localIpv4 + "\n" + state.remoteAddress +
         "\n" + (state.remotePort > 0 ? std::to_string(state.remotePort) : std::string()) + "\n" +
         state.localIpv6;
}

bool DecodeEngineState(std::string_view payload, EngineState* state) {
  const std::vector<std::string_view> fields = Fields(payload);
  // A reason holding a line feed would add a field, so the count check refuses it too.
  if (fields.size() != 6 || !IsEngineStateName(fields[0]) || fields[1].size() > kMaxStateReason ||
      !IsPrintable(fields[1])) {
    return false;
  }
  EngineState decoded;
  decoded.name.assign(fields[0]);
  decoded.reason.assign(fields[1]);
  // Only the canonical text passes, so each address has one spelling on both sides.
  const auto address = [](std::string_view text, bool v4, bool v6, std::string* out) {
    // An empty field stands for no address and leaves the output empty.
    if (text.empty()) return true;
    *out = CanonicalIp(text, v4, v6);
    // A non-canonical spelling fails here; for example, "::0001" becomes "::1" and no longer
    // matches.
    return *out == text;
  };
  uint64_t port = 0;
  if (!address(fields[2], true, false, &decoded.localIpv4) ||
      !address(fields[3], true, true, &decoded.remoteAddress) ||
      !address(fields[5], false, true, &decoded.localIpv6) ||
      (!fields[4].empty() && (fields[4][0] == '0' || !ParseDecimal(fields[4], 65535, &port)))) {
    return false;
  }
  // The port is at most 65535 here, and an empty field leaves it 0, as the encoder writes it.
  decoded.remotePort = static_cast<int>(port);
  *state = std::move(decoded);
  return true;
}

std::string EncodeByteCounts(uint64_t in, uint64_t out) {
  return std::to_string(in) + " " + std::to_string(out);
}

bool DecodeByteCounts(std::string_view payload, uint64_t* in, uint64_t* out) {
  // The text is split at the first blank; a second blank lands in the sent count and fails
  // ParseDecimal.
  const size_t blank = payload.find(' ');
  if (blank == std::string_view::npos) return false;
  uint64_t received = 0;
  uint64_t sent = 0;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // Only the one spelling EncodeByteCounts writes: no leading zero.
  const auto canonical = [](std::string_view digits) {
    // "0" alone passes, while "07" and an empty count are refused.
    return digits.size() == 1 || (!digits.empty() && digits[0] != '0');
  };
  if (!canonical(payload.substr(0, blank)) || !canonical(payload.substr(blank + 1)) ||
      !ParseDecimal(payload.substr(0, blank), max, &received) ||
      !ParseDecimal(payload.substr(blank + 1), max, &sent)) {
    return false;
  }
  *in = received;
  *out = sent;
  return true;
}

std::string EncodeDnsServers(const std::vector<std::string>& servers) {
  std::string text;
  for (const std::string& server : servers) {
    // Line feeds go between servers only, so an empty list encodes as an empty payload.
    if (!text.empty()) text += '\n';
    text += server;
  }
  return text;
}

bool DecodeDnsServers(std::string_view payload, std::vector<std::string>* servers) {
  std::vector<std::string> decoded;
  // An empty payload is the empty list; otherwise Fields would give one empty field, which is
  // refused.
  if (!payload.empty()) {
    for (std::string_view field : Fields(payload)) {
      // Too many entries, an empty line or a non-canonical address refuses the whole list and
      // leaves *servers unchanged.
      if (decoded.size() == kMaxDnsServers || field.empty() ||
          CanonicalIp(field, true, true) != field) {
        return false;
      }
      decoded.emplace_back(field);
    }
  }
  *servers = std::move(decoded);
  return true;
}

}  // namespace tunnel
