#pragma once
// The kernel's routing table as the helper watches it: a netlink socket that hears of every
// route (IPv4, IPv6) and link change, and a dump of the default routes when asked.

#include <string>

#include "helper/link_watch.h"

namespace helper {

class RouteMonitor {
 public:
  RouteMonitor() = default;
  ~RouteMonitor();
  RouteMonitor(const RouteMonitor&) = delete;
  RouteMonitor& operator=(const RouteMonitor&) = delete;

  // Joins the route and link groups; false with the reason when netlink is not there.
  bool Open(std::string* error);
  // Readable when something changed; -1 before Open.
  int Descriptor() const { return socket_; }
  // Reads everything waiting without blocking; true when any of it was a change (or so much
  // arrived that some was lost, which may have been one).
  bool Drain();

  // The best (lowest metric) usable default route of each family in the main table, leaving
  // out those through `tunnelIfindex` (0: none) and those whose link is down. False with the
  // reason when the kernel could not be asked.
  static bool DefaultRoutes(int tunnelIfindex, RouteSnapshot* snapshot, std::string* error);

 private:
  int socket_ = -1;
};

}  // namespace helper
