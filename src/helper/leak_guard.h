#pragma once
// The helper's leak protection for one connection, over the firewall table: from the moment the
// request is accepted (and the server's addresses are known) until the tunnel is no longer
// wanted, nothing leaves the computer outside the tunnel but the engine's own way to its server.
// The table is replaced in one step as the tunnel comes up (its addresses and DNS servers), and
// lifted only when the caller says stop, its input ends or a stop signal comes: an engine that
// ended keeps it in place, so nothing leaks while the program tells the user why.

#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "helper/helper_rules.h"

namespace helper {

// The helper's line when blocking was asked for and the table could not go in.
inline constexpr char kBlockFailed[] = "the traffic outside the VPN could not be blocked: ";

class LeakGuard {
 public:
  explicit LeakGuard(firewall::Nft nft) : nft_(std::move(nft)) {}

  // A table that a helper which died left behind goes, whatever this connection wants: its owner
  // is gone, and it would refuse this helper's own lookup of the server's name. `note` says what
  // was done (empty: there was none); false when it is still there.
  bool RemoveLeftover(std::string* note);

  // From now on only the engine (its accounts `engineUids`) reaches the server's `addresses` on
  // `port` over UDP outside the tunnel; with `allowLocalNetwork` the local network too. False,
  // with the helper's line (kBlockFailed and the reason), when the table could not go in.
  bool Block(const std::vector<std::string>& addresses, unsigned port,
             const std::vector<unsigned>& engineUids, bool allowLocalNetwork, std::string* error);

  // The tunnel is up (again, after a restart): the table is replaced by one that knows its own
  // addresses, whether it carries IPv6 and the DNS servers it was given. Nothing to do unless
  // blocking. On failure the earlier table stays in place.
  bool TunnelUp(const std::vector<std::string>& addresses, bool carriesIpv6,
                const std::vector<std::string>& dnsServers, std::string* error);

  // Traffic flows normally again. True also when nothing was blocked.
  bool Lift(std::string* error);

  bool Blocking() const { return blocking_; }
  const firewall::Plan& CurrentPlan() const { return plan_; }

 private:
  firewall::Nft nft_;
  firewall::Plan plan_;
  bool blocking_ = false;
};

}  // namespace helper
