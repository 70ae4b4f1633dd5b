#pragma once
// Leak protection for the root helper: Tesmira's own nftables table, `inet tesmira`, put in
// place and replaced in one transaction of `nft -f -`, so the machine is never without it
// between two versions, and deleted whole when the connection is no longer wanted.
//
// While the table is in place, nothing leaves the computer but:
//  - loopback;
//  - the engine's packets to its server's address, port and protocol, and only from the
//    engine's accounts (root, which makes the first socket, and the account it drops to, which
//    makes the next one after a restart), so no other program can use the hole;
//  - everything through the tunnel device, except DNS to other servers than the pushed ones;
//  - DHCP, DHCPv6, neighbour and router discovery (and the multicast listener reports the
//    link's switches need to deliver them), which the physical link needs to keep its address;
//  - with "Allow local network", the private, link-local and multicast ranges, but never from
//    or to the tunnel's own addresses on another interface.
// Everything else is refused at once: a TCP reset or an ICMP "administratively prohibited",
// not a silent drop that leaves programs hanging. DNS (ports 53 and 853) goes nowhere but to
// the pushed servers through the tunnel; when the server pushed none, DNS through the tunnel
// goes to any address (the machine's own resolvers then stay reachable, and only through the
// tunnel). Incoming packets are dropped unless they answer allowed traffic, come through the
// tunnel, or are DHCP or neighbour discovery. Forwarded traffic (virtual machines, containers)
// follows the outgoing rules.
//
// Every value of a Plan is checked again here and written back in its canonical form; a value
// that breaks its rule fails the whole call, so no text of the caller's reaches nft's input.

#include <string>
#include <vector>

#include "dns/command_runner.h"

namespace firewall {

inline constexpr char kTableName[] = "tesmira";  // of the family inet

// Bounds, so no caller can grow the ruleset without end.
inline constexpr std::size_t kMaxServers = 32;
inline constexpr std::size_t kMaxEngineUids = 8;
inline constexpr std::size_t kMaxTunnelAddresses = 16;
inline constexpr std::size_t kMaxDnsServers = 16;

struct Endpoint {
  std::string address;           // IPv4 or IPv6, without a zone
  unsigned port = 0;             // 1 to 65535
  std::string protocol = "udp";  // "udp" or "tcp"
};

// What the table allows.
struct Plan {
  std::vector<Endpoint> servers;             // the VPN server's addresses, as resolved
  std::vector<unsigned> engineUids;          // root and the account the engine drops to
  std::string tunnelDevice;                  // e.g. "tesmira0"; empty: no tunnel rules
  std::vector<std::string> tunnelAddresses;  // the tunnel's own addresses, once known
  std::vector<std::string> dnsServers;       // the pushed DNS servers, once known
  bool tunnelCarriesIpv6 = false;            // otherwise IPv6 is refused on the tunnel too
  bool allowLocalNetwork = false;
};

// The nft program and how to run it.
struct Nft {
  std::string program;  // absolute path; empty when not installed
  dns::CommandRunner* runner = nullptr;

  // /usr/sbin/nft or /sbin/nft, only when the file and every folder above it belong to root
  // and no one else may change them.
  static Nft Installed(dns::CommandRunner* runner);
};

// The exact input for `nft -f -`: an empty table (so the deletion that follows never fails),
// its deletion, and the new table, which the kernel takes in one transaction. False, with a
// one-line reason, when a value of the plan breaks its rule.
bool RulesetText(const Plan& plan, std::string* text, std::string* error);

// Puts the table in place, replacing any earlier one in the same step. On failure the earlier
// table (or none) stays as it was, and `error` says why in one line.
bool Apply(const Plan& plan, const Nft& nft, std::string* error);

// Deletes the table; a table that is not there is success.
bool Lift(const Nft& nft, std::string* error);

// At the helper's start: deletes a table that a helper which died left behind. `note` (may be
// null) says what was done, empty when there was nothing to do; false, with the reason in
// `note`, when a table is there and could not be deleted.
bool RemoveLeftover(const Nft& nft, std::string* note);

}  // namespace firewall
