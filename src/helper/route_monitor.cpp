/*
 * Watches the kernel's routing over netlink and finds the best default route for each address
 * family. Open binds a non-blocking socket to the link and IPv4/IPv6 route groups, and Drain
 * empties that socket and reports only whether anything may have changed. DefaultRoutes uses its
 * own socket to dump every route and keeps, per family, the main-table unicast default route with
 * the lowest metric that is not on the tunnel's interface. Drain can thus serve as the trigger and
 * DefaultRoutes as the re-read.
 */
#include "helper/route_monitor.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace helper {
namespace {

// Room for a good many messages at once; a burst beyond it is an overrun, reported as a change.
constexpr size_t kBuffer = 32768;

// metric is used only to choose between routes of one family and is not returned.
struct Candidate {
  DefaultRoute route;
  uint32_t metric = 0;
};

// A default route that may carry traffic, from an RTM_NEWROUTE message; false for any other.
bool ReadDefaultRoute(const nlmsghdr* header, int tunnelIfindex, Candidate* out) {
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  // The length test comes first in the ||, so the rtmsg fields are read only when the message
  // holds one. A default route has destination length 0, and routes marked link-down or dead are
  // skipped.
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)) || route->rtm_dst_len != 0 ||
      route->rtm_type != RTN_UNICAST || (route->rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)) ||
      (route->rtm_family != AF_INET && route->rtm_family != AF_INET6)) {
    return false;
  }
  // rtm_table has only 8 bits. RTA_TABLE, when present, replaces it with the full 32-bit table id.
  uint32_t table = route->rtm_table;
  Candidate candidate;
  candidate.route.family = route->rtm_family;
  int length = static_cast<int>(RTM_PAYLOAD(header));
  for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    const size_t size = RTA_PAYLOAD(attribute);
    const void* data = RTA_DATA(attribute);
    // Each attribute is copied only when its size is exactly what the field holds; a wrong size
    // leaves the field at its default.
    switch (attribute->rta_type) {
      case RTA_TABLE:
        if (size == sizeof(uint32_t)) std::memcpy(&table, data, size);
        break;
      case RTA_OIF:
        if (size == sizeof(int)) std::memcpy(&candidate.route.ifindex, data, size);
        break;
      case RTA_PRIORITY:
        if (size == sizeof(uint32_t)) std::memcpy(&candidate.metric, data, size);
        break;
      case RTA_GATEWAY: {
        char text[INET6_ADDRSTRLEN] = {};
        // A gateway must be 4 bytes for IPv4 or 16 bytes for IPv6 before inet_ntop turns it into
        // text.
        const size_t wanted = route->rtm_family == AF_INET ? 4 : 16;
        if (size == wanted && ::inet_ntop(route->rtm_family, data, text, sizeof text)) {
          candidate.route.gateway = text;
        }
        break;
      }
      default:
        break;
    }
  }
  if (table != RT_TABLE_MAIN) return false;
  // A tunnelIfindex of 0 means there is no tunnel interface to exclude.
  if (tunnelIfindex != 0 && candidate.route.ifindex == tunnelIfindex) return false;
  *out = candidate;
  return true;
}

}  // namespace

RouteMonitor::~RouteMonitor() {
  if (socket_ >= 0) ::close(socket_);
}

bool RouteMonitor::Open(std::string* error) {
  // The socket is non-blocking so that Drain stops once the queue is empty instead of waiting.
  socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (socket_ < 0) {
    *error = std::string("no netlink socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = std::string("netlink: ") + std::strerror(errno);
    ::close(socket_);
    socket_ = -1;
    return false;
  }
  return true;
}

// Reads until the socket has nothing more. Any route or link message counts as a change without
// its content being looked at, so a spurious true is possible but a missed change is not.
bool RouteMonitor::Drain() {
  bool changed = false;
  alignas(nlmsghdr) char buffer[kBuffer];
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Lost messages may have said anything.
      if (errno == ENOBUFS) changed = true;
      return changed;
    }
    if (n == 0) return changed;
    // Only the kernel speaks for the routing table.
    if (from.nl_pid != 0) continue;
    int length = static_cast<int>(n);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      switch (header->nlmsg_type) {
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
        case RTM_NEWLINK:
        case RTM_DELLINK:
          changed = true;
          break;
        default:
          break;
      }
    }
  }
}

// Sends one dump request and reads the parts of the reply until NLMSG_DONE. On any failure it
// returns false with `error` set and without touching `snapshot`.
bool RouteMonitor::DefaultRoutes(int tunnelIfindex, RouteSnapshot* snapshot, std::string* error) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    *error = std::string("no netlink socket: ") + std::strerror(errno);
    return false;
  }
  // The kernel answers at once; the bound only keeps a broken one from holding the helper.
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  struct {
    nlmsghdr header;
    rtmsg route;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // Sequence 1 marks this request, and reply messages with any other sequence are skipped below.
  request.header.nlmsg_seq = 1;
  // AF_UNSPEC asks for both IPv4 and IPv6 routes in one dump.
  request.route.rtm_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    *error = std::string("netlink: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  std::map<int, Candidate> best;
  alignas(nlmsghdr) char buffer[kBuffer];
  bool done = false;
  while (!done) {
    sockaddr_nl from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0 && errno == EINTR) continue;
    // When the receive timeout passes, recvfrom fails here instead of waiting.
    if (n <= 0) {
      *error = std::string("netlink: ") + (n < 0 ? std::strerror(errno) : "no answer");
      ::close(fd);
      return false;
    }
    // Messages from any sender other than the kernel are skipped.
    if (from.nl_pid != 0) continue;
    int length = static_cast<int>(n);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_seq != 1) continue;
      if (header->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        *error = "netlink refused the route dump";
        ::close(fd);
        return false;
      }
      Candidate candidate;
      if (header->nlmsg_type != RTM_NEWROUTE ||
          !ReadDefaultRoute(header, tunnelIfindex, &candidate)) {
        continue;
      }
      const auto it = best.find(candidate.route.family);
      // A lower metric wins, and on a tie the first route seen is kept. For example, IPv4 metrics
      // 100, 50 and 50 keep the second route.
      if (it == best.end() || candidate.metric < it->second.metric) {
        best[candidate.route.family] = candidate;
      }
    }
  }
  ::close(fd);
  // The snapshot is cleared only after a complete dump, so a failed call leaves the previous one
  // as it was.
  snapshot->clear();
  // The result has at most two entries: IPv4 first, then IPv6.
  for (const int family : {AF_INET, AF_INET6}) {
    if (const auto it = best.find(family); it != best.end()) snapshot->push_back(it->second.route);
  }
  return true;
}

}  // namespace helper
