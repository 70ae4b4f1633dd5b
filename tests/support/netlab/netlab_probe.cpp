// The network lab's probe: one attempt to reach an address, or the echo service that answers
// such attempts.
//
//   netlab-probe tcp|udp ADDRESS PORT [--device DEV]   a line sent, the same line back
//   netlab-probe icmp ADDRESS [--device DEV]           an echo request (ICMP or ICMPv6)
//   netlab-probe dns ADDRESS NAME [--device DEV]       a query for NAME's A record over UDP
//   netlab-probe serve PORT...                         echoes TCP and UDP on every address
//
// A probe prints one line and exits 0 when answered, 1 when refused (a reset, an ICMP error, or
// the kernel's refusal to send), 2 when nothing came back within two seconds, 3 on any other
// failure. ICMP goes through an unprivileged ping socket, so the client namespace's
// net.ipv4.ping_group_range must include the caller's group.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The values double as the process exit codes and as indexes into Report's word table, so their
// order must match kWords.
enum Outcome { kAnswered = 0, kRefused = 1, kTimedOut = 2, kFailed = 3 };
// Each poll waits this long, and TCP waits twice (connect, then echo), so a TCP timeout can take
// up to about four seconds.
constexpr int kWaitMs = 2000;
// sizeof counts the terminating NUL, so every send uses sizeof kLine - 1 bytes, and Udp compares
// the reply to the line without that NUL.
constexpr char kLine[] = "tesmira-probe\n";

using Clock = std::chrono::steady_clock;
// Set first thing in main, so each reported time includes argument parsing and socket setup.
Clock::time_point started;

// ElapsedMs gives the whole milliseconds since started, for Report's closing figure.
long ElapsedMs() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

int Report(Outcome outcome, const std::string& what, const std::string& detail = {}) {
  static const char* const kWords[] = {"answered", "refused", "timed out", "failed"};
  std::printf("%s %s%s%s (%ld ms)\n", what.c_str(), kWords[outcome], detail.empty() ? "" : ": ",
              detail.c_str(), ElapsedMs());
  return outcome;
}

// The errors that mean the packet was refused on its way, by the firewall or an ICMP error.
bool IsRefusal(int error) {
  // ECONNREFUSED, EHOSTUNREACH and ENETUNREACH come from resets or ICMP errors; EACCES and EPERM
  // are what a send gets when the local firewall rejects it.
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
         error == EACCES || error == EPERM;
}

// address holds a sockaddr_in or sockaddr_in6, length is the size that connect needs for it, and
// family is what socket() is given.
struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

// Tries IPv4 first, then IPv6, both written into the same zeroed storage; nothing is resolved, so
// a host name fails and main prints the usage text. ICMP passes port 0.
bool ParseTarget(const char* text, int port, Target* out) {
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out->address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out->address);
  if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    out->length = sizeof *v4;
  } else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    out->length = sizeof *v6;
  } else {
    return false;
  }
  out->family = out->address.ss_family;
  return true;
}

// Returns -1 on failure, closing the socket if binding to the device failed. SO_BINDTODEVICE takes
// the name's length without a NUL.
int Socket(const Target& target, int type, int protocol, const std::string& device) {
  const int fd = socket(target.family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return -1;
  if (!device.empty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                                    static_cast<socklen_t>(device.size())) != 0) {
    close(fd);
    return -1;
  }
  // ICMP errors are kept for reading, so a refusal can be told from silence.
  const int on = 1;
  // ParseTarget only yields AF_INET or AF_INET6, so every other case here is IPv6. Failure is not
  // checked; without the option, errors simply are not queued.
  if (target.family == AF_INET) {
    setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  } else {
    setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  }
  return fd;
}

// The ICMP error waiting on the socket, as "icmp TYPE/CODE (strerror)".
std::string QueuedError(int fd) {
  char data[512];
  char control[512];
  iovec io{data, sizeof data};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // A nonblocking read of the error queue: with nothing queued the result is an empty string, so a
  // refusal's detail can be empty.
  if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return {};
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
        (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
      sock_extended_err error{};
      // Copied rather than cast, because CMSG_DATA need not be aligned for the struct.
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      // ee_type and ee_code are the ICMP message's type and code; ee_errno is the error the kernel
      // mapped it to, such as ECONNREFUSED.
      return "icmp " + std::to_string(error.ee_type) + "/" + std::to_string(error.ee_code) + " (" +
             std::strerror(static_cast<int>(error.ee_errno)) + ")";
    }
  }
  return {};
}

// Waits for an answer on a connected datagram socket: POLLIN is an answer, POLLERR a refusal.
Outcome AwaitDatagram(int fd, std::string* detail, std::string* reply) {
  // Only POLLIN is asked for; poll reports POLLERR anyway, which is how a queued ICMP error shows
  // up.
  pollfd watched{fd, POLLIN, 0};
  const int ready = poll(&watched, 1, kWaitMs);
  if (ready == 0) return kTimedOut;
  if (ready < 0) {
    *detail = std::strerror(errno);
    return kFailed;
  }
  // The error is checked first, so a queued ICMP error wins even if a datagram arrived as well.
  if (watched.revents & POLLERR) {
    *detail = QueuedError(fd);
    return kRefused;
  }
  char buffer[1500];
  // recv can still fail with a pending socket error; IsRefusal decides whether that counts as a
  // refusal.
  const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got < 0) {
    *detail = std::strerror(errno);
    return IsRefusal(errno) ? kRefused : kFailed;
  }
  reply->assign(buffer, static_cast<size_t>(got));
  return kAnswered;
}

// A nonblocking connect, so the two-second limit applies; the steps are connect, wait for
// writable, read SO_ERROR, send the line, wait for data. Any bytes back count as answered; their
// content is not compared.
int Tcp(const Target& target, const std::string& device, const std::string& what) {
  const int fd = Socket(target, SOCK_STREAM | SOCK_NONBLOCK, 0, device);
  if (fd < 0) return Report(kFailed, what, std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0 &&
      errno != EINPROGRESS) {
    return Report(IsRefusal(errno) ? kRefused : kFailed, what, std::strerror(errno));
  }
  pollfd watched{fd, POLLOUT, 0};
  // Writable or errored alike, the connect result is then read from SO_ERROR.
  if (poll(&watched, 1, kWaitMs) == 0) return Report(kTimedOut, what);
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) return Report(IsRefusal(error) ? kRefused : kFailed, what, std::strerror(error));
  // MSG_NOSIGNAL turns a reset peer into EPIPE instead of a SIGPIPE that would end the process.
  if (send(fd, kLine, sizeof kLine - 1, MSG_NOSIGNAL) < 0)
    return Report(IsRefusal(errno) ? kRefused : kFailed, what, std::strerror(errno));
  watched = {fd, POLLIN, 0};
  if (poll(&watched, 1, kWaitMs) == 0) return Report(kTimedOut, what, "connected, no echo");
  char buffer[64];
  const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  // Zero bytes means an orderly close before any echo and counts as failed; a negative result,
  // such as ECONNRESET, counts as refused.
  if (got <= 0) return Report(got == 0 ? kFailed : kRefused, what, "connected, then reset");
  return Report(kAnswered, what);
}

// The datagram socket is connected so that the peer's ICMP errors reach it and only the peer's
// datagrams are received.
int Udp(const Target& target, const std::string& device, const std::string& what) {
  const int fd = Socket(target, SOCK_DGRAM, 0, device);
  if (fd < 0) return Report(kFailed, what, std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0)
    return Report(IsRefusal(errno) ? kRefused : kFailed, what, std::strerror(errno));
  if (send(fd, kLine, sizeof kLine - 1, 0) < 0)
    return Report(IsRefusal(errno) ? kRefused : kFailed, what, std::strerror(errno));
  std::string detail, reply;
  const Outcome outcome = AwaitDatagram(fd, &detail, &reply);
  // The echo must equal the line exactly; a truncated or altered datagram is reported as failed.
  if (outcome == kAnswered && reply != kLine) return Report(kFailed, what, "a wrong echo");
  return Report(outcome, what, detail);
}

// A ping socket: SOCK_DGRAM with the ICMP protocol, needing no raw-socket privilege.
int Icmp(const Target& target, const std::string& device, const std::string& what) {
  const bool v6 = target.family == AF_INET6;
  const int protocol = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  const int fd = Socket(target, SOCK_DGRAM, protocol, device);
  if (fd < 0) return Report(kFailed, what, std::string("ping socket: ") + std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0)
    return Report(IsRefusal(errno) ? kRefused : kFailed, what, std::strerror(errno));
  // The kernel fills in the identifier and the checksum of a ping socket's request.
  unsigned char request[16] = {};
  // Byte 0 is the type, byte 1 the code (0), bytes 2 to 5 the checksum and identifier that the
  // kernel fills in, and bytes 6 and 7 the sequence, set to 1 in network order; an 8-byte zero
  // payload follows.
  request[0] = v6 ? unsigned{ICMP6_ECHO_REQUEST} : unsigned{ICMP_ECHO};
  request[7] = 1;
  if (send(fd, request, sizeof request, 0) < 0)
    return Report(IsRefusal(errno) ? kRefused : kFailed, what, std::strerror(errno));
  std::string detail, reply;
  const Outcome outcome = AwaitDatagram(fd, &detail, &reply);
  const unsigned char echoReply = v6 ? unsigned{ICMP6_ECHO_REPLY} : unsigned{ICMP_ECHOREPLY};
  // A ping socket delivers the ICMP message from its header on, so byte 0 of the reply is its
  // type.
  if (outcome == kAnswered && (reply.empty() || static_cast<unsigned char>(reply[0]) != echoReply))
    return Report(kFailed, what, "not an echo reply");
  return Report(outcome, what, detail);
}

int Dns(const Target& target, const std::string& name, const std::string& device,
        const std::string& what) {
  // The 12-byte header; its first two bytes are what the reply is matched on.
  std::string query("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  // Each dot-separated part becomes a length byte followed by its bytes. E.g. "a.bc" (size 4):
  // start 0 finds the dot at 1 and adds 1 "a"; start 2 finds none, so dot becomes 4 and it adds 2
  // "bc"; start 5 ends the loop.
  for (size_t start = 0; start <= name.size();) {
    const size_t dot = std::min(name.find('.', start), name.size());
    query += static_cast<char>(dot - start);
    query += name.substr(start, dot - start);
    start = dot + 1;
  }
  // The zero byte ends the name; the four bytes after it are the question's type and class fields.
  query += std::string("\x00\x00\x01\x00\x01", 5);
  const int fd = Socket(target, SOCK_DGRAM, 0, device);
  if (fd < 0) return Report(kFailed, what, std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0 ||
      send(fd, query.data(), query.size(), 0) < 0)
    return Report(IsRefusal(errno) ? kRefused : kFailed, what, std::strerror(errno));
  std::string detail, reply;
  const Outcome outcome = AwaitDatagram(fd, &detail, &reply);
  // Only the length and the first two bytes are checked; whether the reply carries a record is
  // not.
  if (outcome == kAnswered && (reply.size() < 12 || reply.compare(0, 2, "\x12\x34") != 0))
    return Report(kFailed, what, "not an answer to the query");
  return Report(outcome, what, detail);
}

// Every port on every address, IPv4 and IPv6: UDP answered from the address it was sent to.
[[noreturn]] void Serve(const std::vector<int>& ports) {
  std::vector<pollfd> watched;
  std::vector<bool> isTcp;
  for (const int port : ports) {
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
      // One dual-stack IPv6 socket per port and type: with V6ONLY off, IPv4 traffic arrives on it
      // as mapped addresses.
      const int fd = socket(AF_INET6, type | SOCK_CLOEXEC, 0);
      const int on = 1, off = 0;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      // SO_REUSEADDR lets a new server bind the port while old TCP connections linger in
      // TIME_WAIT.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      // Each datagram then carries the address it was sent to, which is reused below as the source
      // of the answer.
      setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
      sockaddr_in6 any{};
      any.sin6_family = AF_INET6;
      any.sin6_port = htons(static_cast<uint16_t>(port));
      // Any port that cannot be bound or listened on ends the whole server with kFailed.
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
          (type == SOCK_STREAM && listen(fd, 64) != 0)) {
        std::printf("cannot serve port %d: %s\n", port, std::strerror(errno));
        std::exit(kFailed);
      }
      watched.push_back({fd, POLLIN, 0});
      isTcp.push_back(type == SOCK_STREAM);
    }
  }
  // Flushed at once so that a parent reading the output knows every socket is bound.
  std::printf("serving\n");
  std::fflush(stdout);
  for (;;) {
    // The wait has no limit; a failed poll, such as one interrupted by a signal, is simply
    // retried.
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      // TCP clients are handled inline, one at a time, so a silent client holds up the loop for up
      // to kWaitMs.
      if (isTcp[i]) {
        // One line back, then closed: each probe is one connection.
        const int client = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        pollfd line{client, POLLIN, 0};
        char buffer[256];
        ssize_t got = 0;
        // Only the first read, up to 256 bytes, is echoed.
        if (poll(&line, 1, kWaitMs) == 1 && (got = recv(client, buffer, sizeof buffer, 0)) > 0)
          send(client, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
        close(client);
        continue;
      }
      char buffer[1500];
      char control[256];
      sockaddr_in6 from{};
      iovec io{buffer, sizeof buffer};
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      // Nonblocking, so a wakeup with no datagram waiting cannot stall the loop.
      const ssize_t got = recvmsg(watched[i].fd, &message, MSG_DONTWAIT);
      if (got < 0) continue;
      in6_pktinfo to{};
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
          std::memcpy(&to, CMSG_DATA(c), sizeof to);
      // With the interface index cleared, the kernel routes the answer itself but keeps the chosen
      // source address.
      to.ipi6_ifindex = 0;
      // The msghdr is reused: msg_name still holds the sender, now the destination, and iov_len is
      // trimmed to the bytes received.
      alignas(cmsghdr) char answerControl[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
      io.iov_len = static_cast<size_t>(got);
      message.msg_control = answerControl;
      message.msg_controllen = sizeof answerControl;
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = IPPROTO_IPV6;
      c->cmsg_type = IPV6_PKTINFO;
      c->cmsg_len = CMSG_LEN(sizeof to);
      std::memcpy(CMSG_DATA(c), &to, sizeof to);
      // Send errors are ignored; the probe will see a timeout.
      sendmsg(watched[i].fd, &message, 0);
    }
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: netlab-probe tcp|udp ADDRESS PORT [--device DEV]\n"
               "       netlab-probe icmp ADDRESS [--device DEV]\n"
               "       netlab-probe dns ADDRESS NAME [--device DEV]\n"
               "       netlab-probe serve PORT...\n");
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  started = Clock::now();
  // Line buffering makes each Report line reach a pipe as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Needs a mode and at least one argument, which also rejects serve without ports.
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (mode == "serve") {
    std::vector<int> ports;
    for (const std::string& port : args) ports.push_back(std::atoi(port.c_str()));
    // Serve never returns, so the code below handles only the probe modes.
    Serve(ports);
  }
  std::string device;
  // --device is recognized only as the last two arguments.
  if (args.size() >= 2 && args[args.size() - 2] == "--device") {
    device = args.back();
    args.resize(args.size() - 2);
  }
  const bool withPort = mode == "tcp" || mode == "udp";
  Target target;
  // DNS always uses port 53; tcp or udp without a port get 0 here and are rejected by the count
  // check below.
  const int port = mode == "dns"                 ? 53
                   : withPort && args.size() > 1 ? std::atoi(args[1].c_str())
                                                 : 0;
  if (!ParseTarget(args[0].c_str(), port, &target)) return Usage();
  std::string what = mode + " " + args[0] + (withPort && args.size() > 1 ? " port " + args[1] : "");
  if (!device.empty()) what += " on " + device;
  // Each mode needs an exact argument count; anything else prints the usage text.
  if (withPort && args.size() == 2)
    return mode == "tcp" ? Tcp(target, device, what) : Udp(target, device, what);
  if (mode == "icmp" && args.size() == 1) return Icmp(target, device, what);
  if (mode == "dns" && args.size() == 2) return Dns(target, args[1], device, what + " " + args[1]);
  return Usage();
}
