#pragma once
// The helper's two reasons to restart an engine on its own, as decisions on a clock that the
// caller passes in (milliseconds of a steady clock), so that tests run them on a fake one:
//
// - A dead link. A server pings its client at the interval it pushes (`ping N`), so a link
//   that brings no byte for 2N + 2 seconds has lost its server; the engine's own ping-restart
//   (often 60 or 120 s) comes far later. A server that pushes no interval gets no watch: the
//   engine's own keep-alive stays the only one, and it stays the backstop for every server.
// - A changed network. When the machine's default route outside the tunnel (its gateway and
//   device) differs once the routing table has been quiet for a second, the engine's socket
//   leads nowhere or the wrong way; a restart finds the new path at once instead of after the
//   keep-alive.

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

using Millis = int64_t;

class DeadLinkWatch {
 public:
  // The server's ping interval in seconds (0: none pushed). The engine logs it just after it
  // reports CONNECTED, so it takes effect at once.
  void SetPingInterval(int seconds) { pingSeconds_ = seconds; }
  // CONNECTED arms the watch from `now`; any other state disarms it.
  void OnState(const std::string& name, Millis now);
  // The engine's count of bytes received so far; any growth is a sign of life.
  void OnBytesIn(uint64_t in, Millis now);
  // When the link counts as dead; -1 while unarmed.
  Millis Deadline() const;
  // True once `now` has reached the deadline; the watch is then disarmed until the next
  // CONNECTED, so one silence restarts the engine once.
  bool Expired(Millis now);

  Millis ThresholdMillis() const { return (2LL * pingSeconds_ + 2) * 1000; }

 private:
  int pingSeconds_ = 0;
  bool connected_ = false;
  bool fired_ = false;
  Millis lastSign_ = 0;
  uint64_t lastIn_ = 0;
};

// A default route: its family (AF_INET, AF_INET6), gateway (inet_ntop's text, empty for a
// device route) and outgoing device.
struct DefaultRoute {
  int family = 0;
  std::string gateway;
  int ifindex = 0;

  bool operator==(const DefaultRoute&) const = default;
};
// The best default route of each family outside the tunnel, IPv4 first.
using RouteSnapshot = std::vector<DefaultRoute>;

class RouteChangeWatch {
 public:
  explicit RouteChangeWatch(Millis quiet = 1000) : quiet_(quiet) {}

  // What counts as unchanged from now on (taken when the tunnel is up, after the engine's own
  // routes went in); a change waiting for quiet is forgotten.
  void SetBaseline(RouteSnapshot snapshot);
  // Something in the routing table or the links changed: the quiet period starts again.
  void OnChange(Millis now);
  // When to look at the routes again; -1 when no change is waiting.
  Millis Deadline() const { return pending_ ? lastChange_ + quiet_ : -1; }
  // At the deadline, with the routes as they are then: true when they differ from the baseline,
  // which they become.
  bool Settle(const RouteSnapshot& now);

 private:
  Millis quiet_;
  bool pending_ = false;
  Millis lastChange_ = 0;
  RouteSnapshot baseline_;
};

}  // namespace helper
