#include "helper/leak_guard.h"

namespace helper {

bool LeakGuard::RemoveLeftover(std::string* note) { return firewall::RemoveLeftover(nft_, note); }

bool LeakGuard::Block(const std::vector<std::string>& addresses, unsigned port,
                      const std::vector<unsigned>& engineUids, bool allowLocalNetwork,
                      std::string* error) {
  firewall::Plan plan;
  for (const std::string& address : addresses) plan.servers.push_back({address, port, "udp"});
  plan.engineUids = engineUids;
  plan.tunnelDevice = kTunnelDevice;
  plan.allowLocalNetwork = allowLocalNetwork;
  std::string why;
  if (addresses.empty()) {
    why = "no address for the server";
  } else if (firewall::Apply(plan, nft_, &why)) {
    plan_ = std::move(plan);
    blocking_ = true;
    return true;
  }
  *error = kBlockFailed + why;
  return false;
}

bool LeakGuard::TunnelUp(const std::vector<std::string>& addresses, bool carriesIpv6,
                         const std::vector<std::string>& dnsServers, std::string* error) {
  if (!blocking_) return true;
  // A restart that brought nothing new leaves the table as it is.
  if (plan_.tunnelAddresses == addresses && plan_.tunnelCarriesIpv6 == carriesIpv6 &&
      plan_.dnsServers == dnsServers) {
    return true;
  }
  firewall::Plan plan = plan_;
  plan.tunnelAddresses = addresses;
  plan.tunnelCarriesIpv6 = carriesIpv6;
  plan.dnsServers = dnsServers;
  if (!firewall::Apply(plan, nft_, error)) return false;
  plan_ = std::move(plan);
  return true;
}

bool LeakGuard::Lift(std::string* error) {
  if (!blocking_) return true;
  if (!firewall::Lift(nft_, error)) return false;
  blocking_ = false;
  return true;
}

}  // namespace helper
