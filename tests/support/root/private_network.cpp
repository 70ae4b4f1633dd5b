// For programs that make tunnels, routes and devices (the real engine end to end, the timing
// harnesses): a network namespace of the program's own, made before any thread exists, with its
// loopback up, so that nothing of the machine's own network is ever touched.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support/root/root_support.h"

namespace testsupport {
namespace {

const char* privateNetworkFailure = "the program does not run as root";

[[gnu::constructor]] void PrivateNetworkAtStart() {
  if (::geteuid() != 0) return;
  if (::unshare(CLONE_NEWNET) != 0) {
    privateNetworkFailure = "no network namespace of its own (unshare failed)";
    return;
  }
  privateNetworkFailure = "its loopback cannot be brought up";
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  if (fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP;
    if (::ioctl(fd, SIOCSIFFLAGS, &request) == 0) privateNetworkFailure = nullptr;
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

const char* PrivateNetworkFailure() { return privateNetworkFailure; }

}  // namespace testsupport
