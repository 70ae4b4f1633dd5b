// For test programs that run the engine helper or apply its firewall table: the whole program
// moves into a network namespace of its own, with nothing but loopback, before any thread
// exists. What it and everything it starts (the helper, through sudo too) does to the firewall
// or to routes stays there, and the machine's own network is never touched.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/root/root_support.h"

namespace testsupport {
namespace {

const char* privateNetworkFailure = "the tests do not run as root";

const char* MakePrivate() {
  if (::geteuid() != 0) return "the tests do not run as root";
  if (::unshare(CLONE_NEWNET) != 0) return "no network namespace of its own (unshare failed)";
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no socket to bring loopback up";
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up ? nullptr : "loopback could not be brought up";
}

[[gnu::constructor]] void PrivateNetworkAtStart() {
  privateNetworkFailure = MakePrivate();
  if (privateNetworkFailure != nullptr && ::geteuid() == 0) {
    std::fprintf(stderr, "private network: %s: %s\n", privateNetworkFailure, std::strerror(errno));
  }
}

}  // namespace

const char* PrivateNetworkFailure() { return privateNetworkFailure; }

}  // namespace testsupport
