/*
 * Checks a Plan and turns it into an nftables table whose input, output and forward chains drop by
 * default. The only traffic they admit is loopback, the tunnel, the VPN server for the engine's
 * accounts, DHCP and neighbor discovery, and optionally the local network. Check validates each
 * field into a CheckedPlan, and Build writes the script from that alone. Apply runs both and pipes
 * the text to `nft -f -`. Lift deletes the table, and RemoveLeftover removes one that an earlier
 * run left. Installed picks the nft binary, and Run starts every nft command.
 */
#include "firewall/firewall.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "dns/pushed_dns.h"

namespace firewall {
namespace {

// Private and link-local ranges, used only when the plan allows the local network.
constexpr const char* kLocal4[] = {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                                   "169.254.0.0/16"};
constexpr const char* kMulticast4[] = {"224.0.0.0/4", "255.255.255.255"};
constexpr const char* kLocal6[] = {"fe80::/10", "fc00::/7"};
constexpr const char* kMulticast6[] = {"ff00::/8"};

// DNS and DNS over TLS.
constexpr char kDnsPorts[] = "meta l4proto { tcp, udp } th dport { 53, 853 }";

struct Address {
  bool v6 = false;
  std::string text;  // as inet_ntop writes it
};

// inet_pton's reading, given back canonically; refuses what is no host's address.
bool ParseAddress(const std::string& text, Address* out) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string::npos)
    return false;
  char canonical[INET6_ADDRSTRLEN];
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    const uint32_t host = ntohl(v4.s_addr);
    if (host == 0 || host == 0xffffffffu || (host >> 28) == 0xe) return false;
    if (!inet_ntop(AF_INET, &v4, canonical, sizeof canonical)) return false;
    *out = {false, canonical};
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_MULTICAST(&v6)) return false;
    if (!inet_ntop(AF_INET6, &v6, canonical, sizeof canonical)) return false;
    *out = {true, canonical};
    return true;
  }
  return false;
}

// Only printable ASCII of a refused value reaches the message, cut short.
std::string Shown(const std::string& value) {
  std::string shown;
  for (const char c : value) {
    // The test comes before each character is added, so a 48-character value is shown whole and
    // only a 49th character adds "...".
    if (shown.size() >= 48) return shown + "...";
    const unsigned char u = static_cast<unsigned char>(c);
    shown += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  return shown;
}

struct Addresses {
  std::vector<std::string> v4, v6;
  bool empty() const { return v4.empty() && v6.empty(); }
};

// The bound counts the values as given, before duplicates are merged. The first bad value fails
// the whole list.
bool ParseList(const std::vector<std::string>& values, std::size_t limit, const char* what,
               Addresses* out, std::string* error) {
  if (values.size() > limit) {
    *error = std::string("more than ") + std::to_string(limit) + " " + what;
    return false;
  }
  for (const std::string& value : values) {
    Address address;
    if (!ParseAddress(value, &address)) {
      *error = std::string("not an address among the ") + what + ": \"" + Shown(value) + "\"";
      return false;
    }
    std::vector<std::string>& list = address.v6 ? out->v6 : out->v4;
    if (std::find(list.begin(), list.end(), address.text) == list.end())
      list.push_back(address.text);
  }
  return true;
}

std::string Set(const std::vector<std::string>& items) {
  std::string set = "{ ";
  for (std::size_t i = 0; i < items.size(); ++i) set += (i ? ", " : "") + items[i];
  return set + " }";
}

template <std::size_t N, std::size_t M>
std::string Set(const char* const (&first)[N], const char* const (&second)[M]) {
  std::vector<std::string> items(std::begin(first), std::end(first));
  items.insert(items.end(), std::begin(second), std::end(second));
  return Set(items);
}

template <std::size_t N>
std::string Set(const char* const (&items)[N]) {
  return Set(std::vector<std::string>(std::begin(items), std::end(items)));
}

struct CheckedPlan {
  struct Server {
    Address address;
    unsigned port;
    std::string protocol;
  };
  std::vector<Server> servers;
  std::vector<std::string> uids;
  std::string device;  // quoted
  Addresses tunnel, dns;
  bool ipv6 = false;
  bool local = false;
};

bool Check(const Plan& plan, CheckedPlan* out, std::string* error) {
  if (plan.servers.size() > kMaxServers) {
    *error = "more than " + std::to_string(kMaxServers) + " server addresses";
    return false;
  }
  for (const Endpoint& server : plan.servers) {
    CheckedPlan::Server checked;
    if (!ParseAddress(server.address, &checked.address)) {
      *error = "not a server address: \"" + Shown(server.address) + "\"";
      return false;
    }
    if (server.port < 1 || server.port > 65535) {
      *error = "not a port: " + std::to_string(server.port);
      return false;
    }
    if (server.protocol != "udp" && server.protocol != "tcp") {
      *error = "not a protocol: \"" + Shown(server.protocol) + "\"";
      return false;
    }
    checked.port = server.port;
    checked.protocol = server.protocol;
    out->servers.push_back(std::move(checked));
  }
  if (plan.engineUids.size() > kMaxEngineUids) {
    *error = "more than " + std::to_string(kMaxEngineUids) + " accounts for the engine";
    return false;
  }
  std::vector<unsigned> uids = plan.engineUids;
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  for (const unsigned uid : uids) {
    // (uid_t)-1 is "no user" to the kernel.
    if (uid == static_cast<unsigned>(-1)) {
      *error = "not an account: " + std::to_string(uid);
      return false;
    }
    out->uids.push_back(std::to_string(uid));
  }
  // The server rules match the socket's owner against these accounts, so a server with none could
  // never be reached.
  if (!out->servers.empty() && out->uids.empty()) {
    *error = "a server without the engine's accounts";
    return false;
  }
  if (!plan.tunnelDevice.empty()) {
    if (!dns::IsValidDevice(plan.tunnelDevice)) {
      *error = "not a device name: \"" + Shown(plan.tunnelDevice) + "\"";
      return false;
    }
    // IsValidDevice admits no quote character, so the name stays one quoted string in the script.
    out->device = "\"" + plan.tunnelDevice + "\"";
  }
  if (!ParseList(plan.tunnelAddresses, kMaxTunnelAddresses, "tunnel addresses", &out->tunnel,
                 error) ||
      !ParseList(plan.dnsServers, kMaxDnsServers, "DNS servers", &out->dns, error)) {
    return false;
  }
  // The tunnel-address and DNS rules name the device, so they need one.
  if (out->device.empty() && !(out->tunnel.empty() && out->dns.empty())) {
    *error = "tunnel addresses or DNS servers without a tunnel device";
    return false;
  }
  out->ipv6 = plan.tunnelCarriesIpv6;
  out->local = plan.allowLocalNetwork;
  return true;
}

// The constructor opens a chain and, when a hook is given, adds the base-chain line with its
// policy; the destructor closes the brace. Build therefore puts each Chain in its own block, so
// one chain ends before the next begins. With a null hook the chain is reached only by jump.
class Chain {
 public:
  Chain(std::ostringstream& out, const char* name, const char* hook, const char* policy)
      : out_(out) {
    out_ << "\tchain " << name << " {\n";
    if (hook)
      Rule(std::string("type filter hook ") + hook + " priority filter; policy " + policy + ";");
  }
  ~Chain() { out_ << "\t}\n"; }
  void Rule(const std::string& rule) { out_ << "\t\t" << rule << "\n"; }

 private:
  std::ostringstream& out_;
};

// The tunnel device's own rule: only IPv4 when the tunnel carries no IPv6.
std::string OnTunnel(const CheckedPlan& plan, const char* direction) {
  // For "tun0" without IPv6 this gives `oifname "tun0" meta nfproto ipv4`, so the tunnel's IPv6
  // traffic falls through to later rules and is refused.
  return std::string(direction) + " " + plan.device + (plan.ipv6 ? "" : " meta nfproto ipv4");
}

// DNS leaves through the tunnel to the pushed servers (any, when none were pushed), and
// nowhere else.
void DnsRules(Chain& chain, const CheckedPlan& plan) {
  // Without a device, no accept rule is written, and every DNS packet that reaches the final rule
  // is refused. Pushed IPv6 servers are let through only when the tunnel carries IPv6.
  if (!plan.device.empty()) {
    if (plan.dns.empty()) {
      chain.Rule(OnTunnel(plan, "oifname") + " " + kDnsPorts + " accept");
    } else {
      if (!plan.dns.v4.empty())
        chain.Rule("oifname " + plan.device + " ip daddr " + Set(plan.dns.v4) + " " + kDnsPorts +
                   " accept");
      if (!plan.dns.v6.empty() && plan.ipv6)
        chain.Rule("oifname " + plan.device + " ip6 daddr " + Set(plan.dns.v6) + " " + kDnsPorts +
                   " accept");
    }
  }
  chain.Rule(std::string(kDnsPorts) + " jump refuse");
}

// Packets with the tunnel's own addresses belong to the tunnel alone.
void TunnelAddressRules(Chain& chain, const CheckedPlan& plan, const char* direction,
                        const char* field, const char* verdict) {
  if (!plan.tunnel.v4.empty())
    chain.Rule(std::string(direction) + " != " + plan.device + " ip " + field + " " +
               Set(plan.tunnel.v4) + " " + verdict);
  if (!plan.tunnel.v6.empty())
    chain.Rule(std::string(direction) + " != " + plan.device + " ip6 " + field + " " +
               Set(plan.tunnel.v6) + " " + verdict);
}

std::string Build(const CheckedPlan& plan) {
  std::ostringstream out;
  // The empty table that is created first lets the delete succeed even when no table exists. nft
  // -f applies the whole file as one transaction, so the old rules never vanish before the new
  // ones are in place.
  out << "table inet " << kTableName << " {}\n";
  out << "delete table inet " << kTableName << "\n";
  out << "table inet " << kTableName << " {\n";
  {
    Chain input(out, "input", "input", "drop");
    input.Rule("iif \"lo\" accept");
    // Comes before the established rule, so even an established flow to a tunnel address on
    // another interface is dropped.
    TunnelAddressRules(input, plan, "iifname", "daddr", "drop");
    input.Rule("ct state established,related accept");
    if (!plan.device.empty()) input.Rule(OnTunnel(plan, "iifname") + " accept");
    // DHCP and DHCPv6 replies, and neighbor discovery and MLD with the hop limits those protocols
    // use, keep the physical link working.
    input.Rule("udp sport 67 udp dport 68 accept");
    input.Rule("ip6 saddr fe80::/10 udp sport 547 udp dport 546 accept");
    input.Rule(
        "icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } "
        "ip6 hoplimit 255 accept");
    input.Rule("icmpv6 type mld-listener-query ip6 hoplimit 1 accept");
    if (plan.local) {
      input.Rule("ip saddr " + Set(kLocal4) + " accept");
      input.Rule("ip daddr " + Set(kMulticast4) + " accept");
      input.Rule("ip6 saddr " + Set(kLocal6) + " accept");
      input.Rule("ip6 daddr " + Set(kMulticast6) + " accept");
    }
  }
  out << "\n";
  {
    Chain output(out, "output", "output", "drop");
    output.Rule("oif \"lo\" accept");
    // Before the DNS rule: a server may listen on port 53.
    if (!plan.servers.empty()) {
      // Only sockets owned by the engine's accounts may reach a VPN server, and only at its exact
      // address, protocol and port.
      const std::string owners = "meta skuid " + Set(plan.uids);
      for (const CheckedPlan::Server& server : plan.servers)
        output.Rule(owners + (server.address.v6 ? " ip6" : " ip") + " daddr " +
                    server.address.text + " " + server.protocol + " dport " +
                    std::to_string(server.port) + " accept");
    }
    DnsRules(output, plan);
    if (!plan.device.empty()) {
      output.Rule(OnTunnel(plan, "oifname") + " accept");
      // Only packets that are not leaving on the tunnel get here, so a tunnel source address on
      // any other interface is refused.
      TunnelAddressRules(output, plan, "oifname", "saddr", "jump refuse");
    }
    output.Rule("udp sport 68 udp dport 67 accept");
    output.Rule("ip6 saddr fe80::/10 udp sport 546 ip6 daddr ff02::1:2 udp dport 547 accept");
    output.Rule(
        "icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } "
        "ip6 hoplimit 255 accept");
    output.Rule("icmpv6 type { mld-listener-report, mld2-listener-report } ip6 hoplimit 1 accept");
    if (plan.local) {
      output.Rule("ip daddr " + Set(kLocal4, kMulticast4) + " accept");
      output.Rule("ip6 daddr " + Set(kLocal6, kMulticast6) + " accept");
    }
    output.Rule("jump refuse");
  }
  out << "\n";
  {
    Chain forward(out, "forward", "forward", "drop");
    DnsRules(forward, plan);
    if (!plan.device.empty()) {
      forward.Rule(OnTunnel(plan, "oifname") + " accept");
      // Only flows that are already known may come back in through the tunnel.
      forward.Rule(OnTunnel(plan, "iifname") + " ct state established,related accept");
    }
    if (plan.local) {
      forward.Rule("ip saddr " + Set(kLocal4) + " ip daddr " + Set(kLocal4, kMulticast4) +
                   " accept");
      forward.Rule("ip6 saddr " + Set(kLocal6) + " ip6 daddr " + Set(kLocal6, kMulticast6) +
                   " accept");
    }
    forward.Rule("jump refuse");
  }
  out << "\n";
  {
    Chain refuse(out, "refuse", nullptr, nullptr);
    // TCP gets a reset and everything else an ICMP admin-prohibited, so a refused connection fails
    // at once rather than timing out.
    refuse.Rule("meta l4proto tcp reject with tcp reset");
    refuse.Rule("reject with icmpx type admin-prohibited");
  }
  out << "}\n";
  return out.str();
}

// Checks each parent up to the root: for /usr/sbin/nft that is /usr/sbin, /usr and /. Each must be
// a root-owned folder that group and others cannot write, unless its sticky bit is set. stat
// follows symlinks, so the folders where links lead are what gets checked.
bool SafeFolders(const std::string& path) {
  for (std::string folder = path; folder.size() > 1;) {
    folder.erase(folder.rfind('/'));
    if (folder.empty()) folder = "/";
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0)
      return false;
    if ((info.st_mode & 0022) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
  }
  return true;
}

bool SafeProgram(const std::string& path) {
  struct stat info {};
  // A regular, root-owned file with some execute bit, not writable by group or others, in folders
  // that SafeFolders accepts.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
         (info.st_mode & 0111) != 0 && (info.st_mode & 0022) == 0 && SafeFolders(path);
}

// nft's first line of complaint, without the "/dev/stdin:3:1-20: " place before "Error:".
std::string Complaint(const std::string& output, int status) {
  std::istringstream in(output);
  // Returns the first line that is not blank once control characters become spaces, cut to start
  // at "Error:" when it holds that word. Only output with no such line gives the exit status.
  for (std::string line; std::getline(in, line);) {
    std::string shown;
    for (const char c : line) {
      if (shown.size() >= 160) break;
      const unsigned char u = static_cast<unsigned char>(c);
      shown += (u >= 0x20 && u < 0x7f) ? c : ' ';
    }
    if (const std::size_t error = shown.find("Error:"); error != std::string::npos)
      return shown.substr(error);
    if (shown.find_first_not_of(' ') != std::string::npos)
      return shown.substr(shown.find_first_not_of(' '));
  }
  return "exit status " + std::to_string(status);
}

bool Run(const Nft& nft, const std::vector<std::string>& arguments, const std::string& input,
         std::string* output, std::string* error) {
  // Nothing is started when Installed found no nft or no runner was set. `output` is filled only
  // on success; on failure the collected text becomes the one-line complaint.
  if (nft.program.empty() || !nft.runner) {
    *error = "nft (nftables) is not installed";
    return false;
  }
  std::vector<std::string> argv{nft.program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string collected;
  const int status = nft.runner->Run(argv, input, &collected);
  if (status == 0) {
    if (output) *output = std::move(collected);
    return true;
  }
  *error = "nft failed: " + Complaint(collected, status);
  return false;
}

// The same create-then-delete pair that opens Build's script, so it succeeds whether or not the
// table exists.
std::string DeletionText() {
  return std::string("table inet ") + kTableName + " {}\ndelete table inet " + kTableName + "\n";
}

}  // namespace

// Takes the first of the two paths that SafeProgram accepts. When neither passes, program stays
// empty, which Run and RemoveLeftover treat as nft not being installed.
Nft Nft::Installed(dns::CommandRunner* runner) {
  Nft nft;
  for (const char* path : {"/usr/sbin/nft", "/sbin/nft"}) {
    if (SafeProgram(path)) {
      nft.program = path;
      break;
    }
  }
  nft.runner = runner;
  return nft;
}

bool RulesetText(const Plan& plan, std::string* text, std::string* error) {
  CheckedPlan checked;
  if (!Check(plan, &checked, error)) return false;
  *text = Build(checked);
  return true;
}

bool Apply(const Plan& plan, const Nft& nft, std::string* error) {
  std::string text;
  if (!RulesetText(plan, &text, error)) return false;
  return Run(nft, {"-f", "-"}, text, nullptr, error);
}

bool Lift(const Nft& nft, std::string* error) {
  return Run(nft, {"-f", "-"}, DeletionText(), nullptr, error);
}

// Lifts the table only when a listed line reads exactly `table inet <name>`; `note` stays empty
// when there is none.
bool RemoveLeftover(const Nft& nft, std::string* note) {
  std::string ignored;
  std::string* said = note ? note : &ignored;
  said->clear();
  // Without nft there is no table of ours: the package that brings the helper needs it.
  if (nft.program.empty()) return true;
  std::string tables, error;
  if (!Run(nft, {"list", "tables"}, "", &tables, &error)) {
    *said = error;
    return false;
  }
  std::istringstream lines(tables);
  bool found = false;
  for (std::string line; std::getline(lines, line);)
    found = found || line == std::string("table inet ") + kTableName;
  if (!found) return true;
  if (!Lift(nft, &error)) {
    *said = "the firewall table of an earlier connection could not be removed: " + error;
    return false;
  }
  *said =
      std::string("removed the firewall table of an earlier connection (inet ") + kTableName + ")";
  return true;
}

}  // namespace firewall
