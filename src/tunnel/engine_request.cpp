/*
 * Checks and encodes the six-line request the engine helper accepts. EngineRequestText writes the
 * values unchecked. ParseEngineRequest reads exactly the six keyed lines in order, runs
 * CheckEngineRequest over the values, and then requires each flag to be the single byte "0" or
 * "1". CheckEngineRequest applies one rule per field: the host by IsIpAddress or IsDnsName, the
 * port as a decimal from 1 to 65535, and the user and password by length and by having no control
 * byte. No checked value can hold a line feed, so a checked request's text parses back to the same
 * values.
 */
#include "tunnel/engine_request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace tunnel {
namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string CheckHost(std::string_view host) {
  if (host.empty()) return "the host is empty";
  if (IsIpAddress(host) || IsDnsName(host)) return {};
  return "the host is neither an IP address nor a DNS name";
}

std::string CheckPort(std::string_view port) {
  // Leading zeros are refused, so "080" fails and each port has one spelling. At most five digits
  // keeps stoul far from overflow, which leaves only 65536 to 99999 for the range check below.
  if (port.empty() || port.size() > 5 || port[0] == '0' ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "the port is not a number from 1 to 65535";
  }
  if (std::stoul(std::string(port)) > 65535) return "the port is not a number from 1 to 65535";
  return {};
}

std::string CheckText(std::string_view value, std::string_view what, size_t most) {
  // `what` names the field in the message, as in "the password is longer than 128 bytes".
  if (value.empty()) return std::string("the ") + std::string(what) + " is empty";
  if (value.size() > most) {
    return std::string("the ") + std::string(what) + " is longer than " + std::to_string(most) +
           " bytes";
  }
  if (HasControlByte(value)) {
    return std::string("the ") + std::string(what) + " holds a control character";
  }
  return {};
}

}  // namespace

std::string EngineRequestText(const EngineRequest& request) {
  // A value holding a line feed would add lines here, and ParseEngineRequest would then refuse the
  // text.
  return "host=" + request.host + "\nport=" + request.port + "\nuser=" + request.user +
         "\npassword=" + request.password + "\nblock=" + (request.blockOutside ? "1" : "0") +
         "\nlocal=" + (request.allowLocalNetwork ? "1" : "0") + "\n";
}

bool IsDnsName(std::string_view name) {
  // 253 limits the whole name. Each label is checked on its own below, with `start` moving past
  // each dot.
  if (name.empty() || name.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty label catches a leading dot, a trailing dot and "a..b", so "example.com." is
    // refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    if (!std::all_of(label.begin(), label.end(),
                     [](char c) { return IsLetterOrDigit(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) {
      // "1.2.3.999" is no name: a last label of digits alone would be read as an address.
      return !std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    start = dot + 1;
  }
}

bool IsIpAddress(std::string_view text) {
  // inet_pton stops at a zero byte, and would vouch for the text before it alone.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN ||
      text.find('\0') != std::string_view::npos) {
    return false;
  }
  // The copy gives inet_pton the zero-terminated string it needs.
  const std::string copy(text);
  std::array<unsigned char, 16> binary{};
  // The round trip through inet_ntop keeps only text that equals its own canonical spelling.
  if (inet_pton(AF_INET, copy.c_str(), binary.data()) == 1) {
    // Only the canonical text: the engine's own resolver might read other forms otherwise.
    char back[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, binary.data(), back, sizeof back) != nullptr && copy == back;
  }
  // IPv6 text passes in any spelling inet_pton takes; a zone suffix is not part of that syntax.
  return inet_pton(AF_INET6, copy.c_str(), binary.data()) == 1;
}

std::string ParseEngineRequest(std::string_view text, EngineRequest* request) {
  // This bounds the work before any line is split.
  if (text.size() > kMaxRequestBytes) {
    return "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes";
  }
  static constexpr std::array<std::string_view, kRequestLines> kKeys = {
      "host=", "port=", "user=", "password=", "block=", "local="};
  std::array<std::string_view, kRequestLines> values;
  size_t start = 0;
  // Each pass takes the text up to the next line feed and requires it to begin with the expected
  // key. For i = 1, the line "port=443" gives the value "443".
  for (size_t i = 0; i < kKeys.size(); ++i) {
    const size_t end = text.find('\n', start);
    // This also refuses a sixth line that lacks its line feed.
    if (end == std::string_view::npos) return "the request is not six lines";
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, kKeys[i].size()) != kKeys[i]) {
      return "line " + std::to_string(i + 1) + " is not " +
             std::string(kKeys[i].substr(0, kKeys[i].size() - 1)) + "=...";
    }
    values[i] = line.substr(kKeys[i].size());
    start = end + 1;
  }
  // Any byte after the sixth line feed refuses the request.
  if (start != text.size()) return "the request has more than six lines";
  EngineRequest parsed{std::string(values[0]), std::string(values[1]), std::string(values[2]),
                       std::string(values[3]), values[4] == "1", values[5] == "1"};
  // The values are checked before the flags, so a request that is wrong in both reports the
  // value's fault.
  if (std::string error = CheckEngineRequest(parsed); !error.empty()) return error;
  // Exactly one byte each: a caller's "yes" or "true" is no answer.
  if (values[4] != "0" && values[4] != "1") return "block= is neither 0 nor 1";
  if (values[5] != "0" && values[5] != "1") return "local= is neither 0 nor 1";
  *request = std::move(parsed);
  return {};
}

std::string CheckEngineRequest(const EngineRequest& request) {
  // All four checks run while the list is built, and then the first failure in field order is
  // returned.
  for (std::string error :
       {CheckHost(request.host), CheckPort(request.port), CheckText(request.user, "user name", 255),
        CheckText(request.password, "password", 128)}) {
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace tunnel
