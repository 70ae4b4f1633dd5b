// ReadPushedDns over any environment a server and openvpn could produce: each input line is
// `name=value`, or without '=' the next foreign_option_N. Whatever comes in, what comes out
// keeps every rule and bound, survives the hand-over to the helper unchanged, and the
// hand-over's decoder takes any bytes.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dns/pushed_dns.h"

namespace {

// Aborting instead of returning a result makes libFuzzer keep the input as a crash, so any broken
// rule below is saved with the bytes that broke it.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> env;
  // Counts only lines without '=', so the first such line becomes foreign_option_1. Numbering
  // stays gap-free, which the reader relies on, since it stops at the first missing number.
  std::size_t option = 0;
  std::size_t start = 0;
  // The `<=` gives a last, empty line after a trailing '\n' or for empty input. For example, "a\n"
  // sets foreign_option_1 to "a" and foreign_option_2 to "". The loop still ends, because start
  // passes the size after the last line.
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      env["foreign_option_" + std::to_string(++option)] = std::string(line);
    } else {
      // The split is at the first '=', so a value may itself hold '='. A repeated name keeps its
      // last value.
      env[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
    start = end + 1;
  }

  std::vector<std::string> refused;
  const dns::PushedDns pushed = dns::ReadPushedDns(
      [&env](const char* name) -> const char* {
        const auto found = env.find(name);
        // The returned pointer points into the map's own string, which stays valid because env is
        // not changed while ReadPushedDns runs. Absent names yield nullptr.
        return found == env.end() ? nullptr : found->second.c_str();
      },
      &refused);

  // An empty device is allowed, because a missing or refused dev leaves it empty.
  Check(pushed.device.empty() || dns::IsValidDevice(pushed.device));
  Check(pushed.servers.size() <= dns::kMaxServers);
  for (const std::string& server : pushed.servers)
    Check(dns::CanonicalAddress(server, true, true) == server);
  Check(pushed.domains.size() + pushed.searchDomains.size() <= dns::kMaxDomains);
  for (const auto* list : {&pushed.domains, &pushed.searchDomains})
    for (const std::string& name : *list) Check(dns::IsValidDomain(name) && name.back() != '.');
  Check(pushed.tunnelAddress4.empty() ||
        dns::CanonicalAddress(pushed.tunnelAddress4, true, false) == pushed.tunnelAddress4);
  Check(pushed.tunnelAddress6.empty() ||
        dns::CanonicalAddress(pushed.tunnelAddress6, false, true) == pushed.tunnelAddress6);
  // The one extra allows for the closing summary note, "and N more refused".
  Check(refused.size() <= dns::kMaxRefused + 1);
  for (const std::string& note : refused)
    for (const char c : note) Check(c >= 0x20 && c < 0x7f);

  // The round trip is checked only with a device, because the decoder refuses text that has none.
  if (!pushed.device.empty()) {
    dns::PushedDns decoded;
    std::string error;
    Check(dns::DecodePushedDns(dns::EncodePushedDns(pushed), &decoded, &error));
    Check(decoded.device == pushed.device && decoded.servers == pushed.servers &&
          decoded.domains == pushed.domains && decoded.searchDomains == pushed.searchDomains &&
          decoded.defaultRoute == pushed.defaultRoute &&
          decoded.tunnelAddress4 == pushed.tunnelAddress4 &&
          decoded.tunnelAddress6 == pushed.tunnelAddress6);
  }

  dns::PushedDns decoded;
  std::string error;
  // The raw fuzz bytes go straight to the decoder, and any text it accepts must name a valid
  // device.
  if (dns::DecodePushedDns(input, &decoded, &error)) Check(dns::IsValidDevice(decoded.device));
  return 0;
}
