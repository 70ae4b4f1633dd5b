/*
 * Turns openvpn's script environment into a PushedDns and carries it to the helper as text.
 * ReadPushedDns reads `dev`, passes each foreign_option_N to ReadOption, which checks every value
 * with IsValidDomain or CanonicalAddress and against the bounds, then works out the default route
 * and the tunnel's addresses. Every dropped value becomes a note through one Notes object.
 * EncodePushedDns writes the result as key-value lines, and DecodePushedDns reads them back under
 * the same rules, refusing the whole text at the first bad line.
 */
#include "dns/pushed_dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace dns {
namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Hostile text shown in a note: printable ASCII only, and short.
std::string Printable(std::string_view text) {
  // A 70-character value shows as its first 64 characters and then "...". Control bytes, and bytes
  // at or above 0x7f, each show as '?'.
  constexpr std::size_t kShown = 64;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  if (text.size() > kShown) out += "...";
  return out;
}

std::string Quoted(std::string_view text) {
  std::string out(1, '"');
  out += Printable(text);
  out += '"';
  return out;
}

// Keeps the first kMaxRefused notes and only counts the rest; the destructor then adds one
// summary, so 20 refusals give 16 lines and "and 4 more refused". With a null list every note is
// discarded.
class Notes {
 public:
  explicit Notes(std::vector<std::string>* out) : out_(out) {}
  ~Notes() {
    if (out_ && dropped_ > 0) out_->push_back("and " + std::to_string(dropped_) + " more refused");
  }
  Notes(const Notes&) = delete;
  Notes& operator=(const Notes&) = delete;

  void Add(std::string note) {
    if (!out_) return;
    if (kept_ < kMaxRefused) {
      out_->push_back(std::move(note));
      ++kept_;
    } else {
      ++dropped_;
    }
  }

 private:
  std::vector<std::string>* out_;
  std::size_t kept_ = 0;
  std::size_t dropped_ = 0;
};

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string_view> SplitBlanks(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = text.find(' ', start);
    parts.push_back(text.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) return parts;
    start = blank + 1;
  }
}

void ReadOption(std::string_view option, PushedDns* out, Notes* notes) {
  constexpr std::string_view kPrefix = "dhcp-option ";
  if (option.substr(0, kPrefix.size()) != kPrefix) return;
  const std::vector<std::string_view> parts = SplitBlanks(option.substr(kPrefix.size()));
  // In range even for a bare "dhcp-option " prefix, because SplitBlanks always returns at least
  // one piece (here ""), which then matches no type.
  const std::string_view type = parts[0];
  const bool server = type == "DNS" || type == "DNS6";
  const bool domain = type == "DOMAIN";
  const bool search = type == "DOMAIN-SEARCH";
  if (!server && !domain && !search) return;
  // Exactly a type and one value: the doubled-space example has three parts and is refused, and so
  // is a trailing space.
  if (parts.size() != 2) {
    notes->Add(Quoted(option) + ": expected one value");
    return;
  }
  const std::string_view value = parts[1];
  if (server) {
    // DNS accepts either family and DNS6 only IPv6. Comparing canonical text makes "fd00::0001" a
    // duplicate of "fd00::1".
    std::string address = CanonicalAddress(value, type == "DNS", true);
    if (address.empty()) {
      notes->Add(Quoted(option) + ": not an " + (type == "DNS" ? "IPv4 or IPv6" : "IPv6") +
                 " address");
    } else if (!Contains(out->servers, address)) {
      if (out->servers.size() >= kMaxServers) {
        notes->Add(Quoted(option) + ": more than " + std::to_string(kMaxServers) + " DNS servers");
      } else {
        out->servers.push_back(std::move(address));
      }
    }
    return;
  }
  if (!IsValidDomain(value)) {
    notes->Add(Quoted(option) + ": not a valid domain name");
    return;
  }
  std::string name(value);
  // The root dot is dropped before the duplicate test, so "a.test." repeats "a.test".
  if (name.back() == '.') name.pop_back();
  std::vector<std::string>* list = domain ? &out->domains : &out->searchDomains;
  // Duplicates are looked for only in the same list, so one name may be both a DOMAIN and a
  // DOMAIN-SEARCH entry, and each counts against the shared bound.
  if (Contains(*list, name)) return;
  if (out->domains.size() + out->searchDomains.size() >= kMaxDomains) {
    notes->Add(Quoted(option) + ": more than " + std::to_string(kMaxDomains) + " domains");
    return;
  }
  list->push_back(std::move(name));
}

bool Equals(const char* value, const char* expected) {
  return value && std::strcmp(value, expected) == 0;
}

// True when redirect_gateway holds anything but "" or "0", or when a pushed route covers
// everything. Each route list is read up to its first missing index, and the tests compare exact
// text, so only these spellings count.
bool CarriesDefaultRoute(const std::function<const char*(const char*)>& getenv) {
  const char* redirect = getenv("redirect_gateway");
  if (redirect && *redirect && !Equals(redirect, "0")) return true;
  for (std::size_t n = 1; n <= kMaxForeignOptions; ++n) {
    const std::string index = std::to_string(n);
    const char* network = getenv(("route_network_" + index).c_str());
    if (!network) break;
    if (Equals(network, "0.0.0.0") && Equals(getenv(("route_netmask_" + index).c_str()), "0.0.0.0"))
      return true;
  }
  for (std::size_t n = 1; n <= kMaxForeignOptions; ++n) {
    const char* network = getenv(("route_ipv6_network_" + std::to_string(n)).c_str());
    if (!network) break;
    if (Equals(network, "::/0") || Equals(network, "2000::/3") || Equals(network, "2000::/4"))
      return true;
  }
  return false;
}

}  // namespace

bool IsValidDomain(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    bool allDigits = true;
    for (const char c : label) {
      if (!IsLetterOrDigit(c) && c != '-') return false;
      if (c < '0' || c > '9') allDigits = false;
    }
    if (dot == std::string_view::npos) return !allDigits;
    start = dot + 1;
  }
}

bool IsValidDevice(std::string_view name) {
  if (name.empty() || name.size() > 15 || name == "." || name == ".." || name.front() == '-')
    return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsLetterOrDigit(c) || c == '_' || c == '.' || c == '-'; });
}

// Both families may be allowed at once, and IPv4 is tried first. The result is inet_ntop's form,
// so "FD00:0::1" comes back as "fd00::1".
std::string CanonicalAddress(std::string_view text, bool allowV4, bool allowV6) {
  // inet_pton would stop at a zero byte and take the text before it.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != text.npos) return {};
  const std::string input(text);
  char out[INET6_ADDRSTRLEN];
  if (allowV4) {
    in_addr v4{};
    if (inet_pton(AF_INET, input.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, out, sizeof out))
      return out;
  }
  if (allowV6) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, input.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, out, sizeof out))
      return out;
  }
  return {};
}

PushedDns ReadPushedDns(const std::function<const char*(const char*)>& getenv,
                        std::vector<std::string>* refused) {
  PushedDns out;
  Notes notes(refused);
  // A missing or malformed `dev` leaves device empty, and reading goes on, so the other settings
  // are still gathered.
  if (const char* device = getenv("dev")) {
    if (IsValidDevice(device)) {
      out.device = device;
    } else {
      notes.Add("device " + Quoted(device) + ": not a valid device name");
    }
  } else {
    notes.Add("no device name (dev) in the environment");
  }
  std::size_t n = 1;
  for (; n <= kMaxForeignOptions; ++n) {
    const char* option = getenv(("foreign_option_" + std::to_string(n)).c_str());
    if (!option) break;
    ReadOption(option, &out, &notes);
  }
  // n passes kMaxForeignOptions only when all of them were present, and one more lookup then tells
  // whether options were left unread.
  if (n > kMaxForeignOptions && getenv(("foreign_option_" + std::to_string(n)).c_str()))
    notes.Add("more than " + std::to_string(kMaxForeignOptions) +
              " pushed options: the rest were not read");
  out.defaultRoute = CarriesDefaultRoute(getenv);
  // ifconfig_local may only be IPv4 and ifconfig_ipv6_local only IPv6. An unset variable leaves
  // its field empty without a note; a bad value leaves it empty with a note.
  for (const auto& [name, v4, field] :
       {std::tuple{"ifconfig_local", true, &out.tunnelAddress4},
        std::tuple{"ifconfig_ipv6_local", false, &out.tunnelAddress6}}) {
    const char* value = getenv(name);
    if (!value) continue;
    *field = CanonicalAddress(value, v4, !v4);
    if (field->empty()) notes.Add(std::string(name) + " " + Quoted(value) + ": not an address");
  }
  return out;
}

// default-route is always written; the local lines appear only when set.
std::string EncodePushedDns(const PushedDns& pushed) {
  std::string text = "device " + pushed.device + "\n";
  for (const std::string& server : pushed.servers) text += "server " + server + "\n";
  for (const std::string& name : pushed.domains) text += "domain " + name + "\n";
  for (const std::string& name : pushed.searchDomains) text += "search " + name + "\n";
  text += pushed.defaultRoute ? "default-route 1\n" : "default-route 0\n";
  if (!pushed.tunnelAddress4.empty()) text += "local " + pushed.tunnelAddress4 + "\n";
  if (!pushed.tunnelAddress6.empty()) text += "local6 " + pushed.tunnelAddress6 + "\n";
  return text;
}

// What ReadPushedDns would skip or drop fails the whole text here, and `out` is reset so no
// half-read settings remain. Every line needs its newline, so unterminated text is refused, and
// empty text fails for lack of a device.
bool DecodePushedDns(std::string_view text, PushedDns* out, std::string* error) {
  *out = PushedDns{};
  bool device = false, route = false;
  auto refuse = [&](std::string_view line, const char* why) {
    *error = Quoted(line) + ": " + why;
    *out = PushedDns{};
    return false;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return refuse(text, "no line end");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return refuse(line, "no value");
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (key == "device") {
      if (device || !IsValidDevice(value)) return refuse(line, "not one valid device name");
      device = true;
      out->device = value;
    } else if (key == "server") {
      std::string address = CanonicalAddress(value, true, true);
      if (address.empty() || Contains(out->servers, address) || out->servers.size() >= kMaxServers)
        return refuse(line, "not a new address within the bound");
      out->servers.push_back(std::move(address));
    } else if (key == "domain" || key == "search") {
      std::vector<std::string>* list = key == "domain" ? &out->domains : &out->searchDomains;
      const std::string name(value);
      // Encoded names never end with a dot, so one that does is refused rather than trimmed.
      if (!IsValidDomain(value) || value.back() == '.' || Contains(*list, name) ||
          out->domains.size() + out->searchDomains.size() >= kMaxDomains)
        return refuse(line, "not a new domain within the bound");
      list->push_back(name);
    } else if (key == "default-route") {
      if (route || (value != "0" && value != "1")) return refuse(line, "not one 0 or 1");
      route = true;
      out->defaultRoute = value == "1";
    } else if (key == "local" || key == "local6") {
      const bool v4 = key == "local";
      std::string* field = v4 ? &out->tunnelAddress4 : &out->tunnelAddress6;
      // The value must already be canonical: "FD00::1" parses, but it differs from "fd00::1" and
      // is refused.
      if (!field->empty() || CanonicalAddress(value, v4, !v4) != value || value.empty())
        return refuse(line, "not one address of its family");
      *field = value;
    } else {
      return refuse(line, "unknown line");
    }
  }
  if (!device) return refuse("", "no device");
  return true;
}

}  // namespace dns
