// RulesetText over any plan: the addresses and DNS servers come from name resolution and from
// what a VPN server pushed. Each input line fills the next field, in the order server address,
// port, protocol, device, tunnel address, DNS server, flags ('6' IPv6, 'l' local network), and
// then again. Whatever comes in, the text either is refused or holds nothing but the table's own
// grammar: printable lines, quotes only around device names, a semicolon only in a chain's hook.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "firewall/firewall.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool DeviceCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

void CheckLine(std::string_view line) {
  for (const char c : line) Check(c == '\t' || (c >= 0x20 && c < 0x7f));
  Check(line.find('#') == std::string_view::npos);
  const bool hook = line.find("type filter hook ") != std::string_view::npos;
  Check(line.find(';') == std::string_view::npos || hook);
  int braces = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '{') ++braces;
    if (line[i] == '}') --braces;
    if (line[i] != '"') continue;
    // A quoted name: one device name, closed on the same line.
    const std::size_t close = line.find('"', i + 1);
    Check(close != std::string_view::npos && close > i + 1 && close - i - 1 <= 15);
    for (std::size_t j = i + 1; j < close; ++j) Check(DeviceCharacter(line[j]));
    i = close;
  }
  Check(braces == 0 || line.ends_with("{") || line == "\t}" || line == "}");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  firewall::Plan plan;
  plan.engineUids = {0, 65534};
  firewall::Endpoint server;
  int field = 0;
  for (std::size_t start = 0; start <= input.size(); ++field) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string value(input.substr(start, end - start));
    start = end + 1;
    switch (field % 7) {
      case 0:
        server.address = value;
        break;
      case 1:
        server.port = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        break;
      case 2:
        server.protocol = value;
        plan.servers.push_back(server);
        break;
      case 3:
        plan.tunnelDevice = value;
        break;
      case 4:
        plan.tunnelAddresses.push_back(value);
        break;
      case 5:
        plan.dnsServers.push_back(value);
        break;
      case 6:
        plan.tunnelCarriesIpv6 = value.find('6') != std::string::npos;
        plan.allowLocalNetwork = value.find('l') != std::string::npos;
        break;
    }
  }
  std::string text, error;
  if (!firewall::RulesetText(plan, &text, &error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  Check(
      text.starts_with("table inet tesmira {}\ndelete table inet tesmira\ntable inet tesmira {\n"));
  Check(text.ends_with("\n}\n"));
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    CheckLine(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
