#include "helper/tunnel_session.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tunnel/helper_stream.h"

namespace helper {
namespace {

// A restart the engine has not reported within this time is taken as not happening, so that
// the next cause may ask again.
constexpr Millis kRestartAnswer = 10000;

// The device that holds `address` (the tunnel's own, as the engine reported it).
std::string DeviceWithAddress(const std::string& address, bool v6) {
  if (address.empty()) return {};
  unsigned char wanted[16];
  if (::inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), wanted) != 1) return {};
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return {};
  std::string device;
  for (const ifaddrs* entry = all; entry != nullptr && device.empty(); entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    if (!v6 && entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (std::memcmp(&in->sin_addr, wanted, 4) == 0) device = entry->ifa_name;
    } else if (v6 && entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      if (std::memcmp(&in->sin6_addr, wanted, 16) == 0) device = entry->ifa_name;
    }
  }
  ::freeifaddrs(all);
  return device;
}

}  // namespace

TunnelSession::TunnelSession(RecordSink sink) : sink_(std::move(sink)) {}

TunnelSession::~TunnelSession() {
  CloseListener();
  if (connection_ >= 0) ::close(connection_);
}

bool TunnelSession::Listen(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *error = "the management socket's path is too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 1) != 0) {
    *error = std::string("no management socket: ") + std::strerror(errno);
    CloseListener();
    return false;
  }
  path_ = path;
  return true;
}

bool TunnelSession::WatchRoutes(std::string* error) {
  RouteSnapshot now;
  if (!routes_.Open(error) || !RouteMonitor::DefaultRoutes(0, &now, error)) return false;
  routeChange_.SetBaseline(now);
  watchingRoutes_ = true;
  return true;
}

std::vector<std::string> TunnelSession::EngineOptions() const {
  // The engine connects to us; it holds before its first connection until we have asked for
  // its states, so none goes by unheard.
  return {"--management", path_, "unix", "--management-client", "--management-hold"};
}

void TunnelSession::CloseListener() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void TunnelSession::PollFds(std::vector<pollfd>* fds) const {
  if (listener_ >= 0) fds->push_back({listener_, POLLIN, 0});
  if (connection_ >= 0) {
    fds->push_back(
        {connection_, static_cast<short>(POLLIN | (toEngine_.empty() ? 0 : POLLOUT)), 0});
  }
  if (watchingRoutes_) fds->push_back({routes_.Descriptor(), POLLIN, 0});
}

void TunnelSession::Handle(const pollfd& ready, Millis now) {
  if (ready.revents == 0) return;
  if (ready.fd == listener_) {
    Accept();
  } else if (ready.fd == connection_) {
    if (ready.revents & POLLOUT) FlushToEngine();
    if (ready.revents & (POLLIN | POLLHUP | POLLERR)) ReadEngine(now);
  } else if (watchingRoutes_ && ready.fd == routes_.Descriptor()) {
    if (routes_.Drain()) routeChange_.OnChange(now);
  }
}

// Only the engine can reach the socket (its folder is root's alone); the peer is checked all
// the same, and the first one is the only one.
void TunnelSession::Accept() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  connection_ = fd;
  CloseListener();
  SendToEngine(kManagementGreeting);
}

void TunnelSession::ReadEngine(Millis now) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(connection_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The engine has gone (or is going): it says so itself in its end.
      ::close(connection_);
      connection_ = -1;
      toEngine_.clear();
      return;
    }
    std::vector<std::string> lines;
    lines_.Feed(std::string_view(buffer, static_cast<size_t>(n)), &lines);
    for (const std::string& line : lines) TakeLine(line, now);
  }
}

void TunnelSession::TakeLine(const std::string& line, Millis now) {
  const ManagementMessage message = ParseManagementLine(line);
  switch (message.kind) {
    case ManagementMessage::Kind::kState:
      TakeState(message.state, now);
      break;
    case ManagementMessage::Kind::kByteCount:
      deadLink_.OnBytesIn(message.bytesIn, now);
      bytes_ = {message.bytesIn, message.bytesOut};
      if (figures_) SendBytes();
      break;
    case ManagementMessage::Kind::kHold:
      // The first hold is the greeting's to release; a later one came before "hold off" took.
      if (firstHoldSeen_) SendToEngine("hold release\n");
      firstHoldSeen_ = true;
      break;
    default:
      break;
  }
}

void TunnelSession::TakeState(tunnel::EngineState state, Millis now) {
  deadLink_.OnState(state.name, now);
  facts_.up = state.name == "CONNECTED";
  if (state.name == "RECONNECTING" && !restartReason_.empty()) {
    // The engine calls every restart of ours SIGUSR1; the program hears why we asked for it.
    if (state.reason == "SIGUSR1") state.reason = restartReason_;
    restartReason_.clear();
  }
  if (state.name == "CONNECTED") {
    facts_.everUp = true;
    facts_.localIpv4 = state.localIpv4;
    facts_.localIpv6 = state.localIpv6;
    facts_.remoteAddress = state.remoteAddress;
    facts_.remotePort = state.remotePort;
    if (facts_.device.empty()) {
      facts_.device = DeviceWithAddress(facts_.localIpv4, false);
      if (facts_.device.empty()) facts_.device = DeviceWithAddress(facts_.localIpv6, true);
    }
    if (!facts_.device.empty()) {
      facts_.ifindex = static_cast<int>(::if_nametoindex(facts_.device.c_str()));
    }
    // The engine's own routes are in place now: they are not a change of network.
    Rebaseline();
  }
  sink_("state", tunnel::EncodeEngineState(state), false);
}

void TunnelSession::Rebaseline() {
  if (!watchingRoutes_) return;
  RouteSnapshot now;
  std::string error;
  if (RouteMonitor::DefaultRoutes(facts_.ifindex, &now, &error)) routeChange_.SetBaseline(now);
}

Millis TunnelSession::Deadline() const {
  const Millis deadLink = deadLink_.Deadline();
  const Millis route = routeChange_.Deadline();
  if (deadLink < 0) return route;
  if (route < 0) return deadLink;
  return std::min(deadLink, route);
}

void TunnelSession::OnTime(Millis now) {
  if (deadLink_.Expired(now)) Restart("dead-link", now);
  const Millis route = routeChange_.Deadline();
  if (route >= 0 && now >= route) {
    RouteSnapshot snapshot;
    std::string error;
    if (!RouteMonitor::DefaultRoutes(facts_.ifindex, &snapshot, &error)) {
      routeChange_.OnChange(now);  // look again after the next quiet second
    } else if (routeChange_.Settle(snapshot) && facts_.everUp) {
      Restart("network-changed", now);
    }
  }
}

void TunnelSession::OnEngineOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!logLineOverlong_) {
      if (logLine_.size() + piece.size() > kMaxManagementLine) {
        logLineOverlong_ = true;
        logLine_.clear();
      } else {
        logLine_.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    if (!logLineOverlong_) {
      if (!logLine_.empty() && logLine_.back() == '\r') logLine_.pop_back();
      if (const int ping = PingIntervalFromLogLine(logLine_); ping >= 0) {
        deadLink_.SetPingInterval(ping);
      }
    }
    logLine_.clear();
    logLineOverlong_ = false;
  }
}

bool TunnelSession::OnCommand(std::string_view command, Millis now) {
  if (command == "restart") {
    Restart("resumed", now);
  } else if (command == "figures on") {
    figures_ = true;
    if (bytes_) SendBytes();  // what is known now, without waiting for the next count
  } else if (command == "figures off") {
    figures_ = false;
  } else {
    return false;
  }
  return true;
}

void TunnelSession::OnDnsApplied(const std::string& device,
                                 const std::vector<std::string>& servers) {
  if (!device.empty()) facts_.device = device;
  facts_.dnsServers = servers;
  sink_("dns", tunnel::EncodeDnsServers(servers), false);
}

void TunnelSession::Restart(const std::string& reason, Millis now) {
  if (connection_ < 0) return;
  if (!restartReason_.empty() && now - restartAskedAt_ < kRestartAnswer) return;
  restartReason_ = reason;
  restartAskedAt_ = now;
  SendToEngine("signal SIGUSR1\n");
}

void TunnelSession::SendBytes() {
  sink_("bytes", tunnel::EncodeByteCounts(bytes_->first, bytes_->second), true);
}

void TunnelSession::SendToEngine(std::string_view text) {
  if (connection_ < 0) return;
  // Commands are a few bytes; a buffer that does not take them is kept for the next POLLOUT.
  if (toEngine_.size() + text.size() > 4096) return;
  toEngine_.append(text);
  FlushToEngine();
}

void TunnelSession::FlushToEngine() {
  while (!toEngine_.empty()) {
    const ssize_t n = ::send(connection_, toEngine_.data(), toEngine_.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    toEngine_.erase(0, static_cast<size_t>(n));
  }
}

}  // namespace helper
