#pragma once
// The helper's side of the engine's management interface, and what it learns there: the
// engine's states, its byte counts, the tunnel's addresses. The helper listens on a socket in
// its root-only attempt folder and the engine connects to it (--management-client), so no
// other process can reach the interface. From what it hears the session writes the program's
// event records (state, bytes, dns), and it restarts the engine (signal SIGUSR1) when the
// program asks (after sleep), when the link has gone silent, or when the network changed.
//
// Everything runs on the helper's one thread: the helper polls the descriptors the session
// names and calls it when one is ready or its deadline has come.

#include <poll.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/link_watch.h"
#include "helper/management.h"
#include "helper/route_monitor.h"

namespace helper {

// What is known of the tunnel, in one place: the firewall and anything else of the helper's
// that follows the tunnel reads it here.
struct TunnelFacts {
  bool up = false;      // between CONNECTED and the next other state
  bool everUp = false;  // it was up at least once
  std::string device;   // from the DNS hook, or the device holding the tunnel's address
  int ifindex = 0;
  std::string localIpv4;  // as the engine reported them at CONNECTED
  std::string localIpv6;
  std::string remoteAddress;
  int remotePort = 0;
  std::vector<std::string> dnsServers;  // applied and in use
};

// Records for the program: kind, payload, and whether it may be dropped when the program does
// not read (the byte counts, which the next ones replace).
using RecordSink =
    std::function<void(std::string_view kind, std::string_view payload, bool droppable)>;

class TunnelSession {
 public:
  explicit TunnelSession(RecordSink sink);
  ~TunnelSession();
  TunnelSession(const TunnelSession&) = delete;
  TunnelSession& operator=(const TunnelSession&) = delete;

  // Listens at `path` (in a folder only root can enter) for the engine; false with the reason.
  bool Listen(const std::string& path, std::string* error);
  // Hears the routing table from now on, with what it is now as the first baseline. False with
  // the reason when there is no netlink (the network-change restart is then off).
  bool WatchRoutes(std::string* error);
  // The engine's own options for this socket.
  std::vector<std::string> EngineOptions() const;

  // The descriptors to poll now, and what to do with them.
  void PollFds(std::vector<pollfd>* fds) const;
  void Handle(const pollfd& ready, Millis now);
  // When OnTime wants to run; -1: no deadline.
  Millis Deadline() const;
  void OnTime(Millis now);

  // Engine output as it comes (for the ping interval it logs).
  void OnEngineOutput(std::string_view bytes);
  // The program's commands: "restart", "figures on", "figures off"; false for anything else.
  bool OnCommand(std::string_view command, Millis now);
  // The DNS the helper applied for the tunnel (`device` as the hook named it).
  void OnDnsApplied(const std::string& device, const std::vector<std::string>& servers);

  // Restarts the engine's tunnel (signal SIGUSR1); its RECONNECTING is then reported with
  // `reason`. Nothing when no engine is connected to the interface or a restart is under way.
  void Restart(const std::string& reason, Millis now);

  const TunnelFacts& Facts() const { return facts_; }
  bool EngineConnected() const { return connection_ >= 0; }

 private:
  void Accept();
  void ReadEngine(Millis now);
  void TakeLine(const std::string& line, Millis now);
  void TakeState(tunnel::EngineState state, Millis now);
  void SendToEngine(std::string_view text);
  void FlushToEngine();
  void CloseListener();
  void SendBytes();
  void Rebaseline();

  RecordSink sink_;
  std::string path_;
  int listener_ = -1;
  int connection_ = -1;
  std::string toEngine_;
  ManagementLines lines_;
  std::string logLine_;
  bool logLineOverlong_ = false;
  bool firstHoldSeen_ = false;

  DeadLinkWatch deadLink_;
  RouteMonitor routes_;
  bool watchingRoutes_ = false;
  RouteChangeWatch routeChange_;

  TunnelFacts facts_;
  bool figures_ = false;
  std::optional<std::pair<uint64_t, uint64_t>> bytes_;
  // The reason of a restart the helper asked for, until the engine reports it.
  std::string restartReason_;
  Millis restartAskedAt_ = 0;
};

}  // namespace helper
