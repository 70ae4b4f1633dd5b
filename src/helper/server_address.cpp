/*
 * Turns the VPN server's host into a list of distinct address strings, either in the calling
 * process or in a forked child that answers over a pipe. The child resolves with ResolveServer and
 * writes ResolutionText. The parent rebuilds the list with ParseResolution, which accepts only
 * text shaped as ResolutionText writes it. Anything from the host or the resolver passes through
 * Printable before it enters an error message.
 */
#include "helper/server_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "dns/pushed_dns.h"

namespace helper {
namespace {

using Clock = std::chrono::steady_clock;

// What the resolver says, made printable and short: it reaches the dialog.
std::string Printable(const std::string& text) {
  // Stops at 200 characters and turns every byte outside 0x20..0x7e into '?': "a\tb\n" becomes
  // "a?b?". Newlines therefore never survive, which keeps a reason on one line.
  std::string shown;
  for (const char c : text) {
    if (shown.size() >= 200) break;
    const auto u = static_cast<unsigned char>(c);
    shown += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  return shown;
}

// Keeps the resolver's order. Entries of other families, or ones inet_ntop cannot print, are
// skipped, as is text already in the list. The walk stops once the list holds kMaxServerAddresses.
void Collect(const addrinfo* found, std::vector<std::string>* addresses) {
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    char text[INET6_ADDRSTRLEN] = "";
    const void* raw = nullptr;
    if (at->ai_family == AF_INET)
      raw = &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr;
    else if (at->ai_family == AF_INET6)
      raw = &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr;
    if (raw == nullptr || ::inet_ntop(at->ai_family, raw, text, sizeof text) == nullptr) continue;
    if (std::find(addresses->begin(), addresses->end(), text) != addresses->end()) continue;
    addresses->push_back(text);
    if (addresses->size() == kMaxServerAddresses) return;
  }
}

}  // namespace

bool ResolveServer(const std::string& host, std::vector<std::string>* addresses,
                   std::string* error) {
  addresses->clear();
  // A host that CanonicalAddress accepts comes back as that single canonical text, with no lookup.
  if (const std::string address = dns::CanonicalAddress(host, true, true); !address.empty()) {
    addresses->push_back(address);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status == 0) {
    Collect(found, addresses);
    ::freeaddrinfo(found);
  }
  if (!addresses->empty()) return true;
  // A lookup that succeeded but yielded nothing usable reads "it has no address". EAI_SYSTEM puts
  // the real cause in errno, so errno's text is used. Any other code uses gai_strerror.
  const std::string why = status == 0            ? "it has no address"
                          : status == EAI_SYSTEM ? std::strerror(errno)
                                                 : ::gai_strerror(status);
  *error = "the server's name " + Printable(host) + " could not be resolved: " + Printable(why);
  return false;
}

std::string ResolutionText(bool resolved, const std::vector<std::string>& addresses,
                           const std::string& error) {
  // The reason is made Printable, so the error always stays a single line, as ParseResolution
  // requires.
  if (!resolved) return "error " + Printable(error) + "\n";
  std::string text;
  for (const std::string& address : addresses) text += "address " + address + "\n";
  return text;
}

bool ParseResolution(const std::string& text, std::vector<std::string>* addresses,
                     std::string* error) {
  addresses->clear();
  // A child that died mid-write leaves text without a final newline, and that is refused.
  if (text.empty() || text.back() != '\n') {
    *error = "the resolver gave no answer";
    return false;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // An error line counts only when it is the whole text: "error x\n" has 8 bytes, the line
    // "error x" 7 plus its newline.
    if (line.starts_with("error ") && addresses->empty() && text.size() == line.size() + 1) {
      *error = Printable(line.substr(6));
      return false;
    }
    const std::string address =
        line.starts_with("address ") ? dns::CanonicalAddress(line.substr(8), true, true) : "";
    // The text after "address " must already equal its canonical form, be new, and fit under the
    // cap. Any breach clears the list, so no partial answer comes back.
    if (address.empty() || address != line.substr(8) || addresses->size() == kMaxServerAddresses ||
        std::find(addresses->begin(), addresses->end(), address) != addresses->end()) {
      addresses->clear();
      *error = "the resolver's answer was malformed";
      return false;
    }
    addresses->push_back(address);
  }
  return true;
}

Resolution ResolveServerAside(const std::string& host, int milliseconds,
                              const std::function<bool(int)>& stopRequested,
                              std::vector<std::string>* addresses, std::string* error) {
  addresses->clear();
  // An address needs no resolver.
  if (const std::string address = dns::CanonicalAddress(host, true, true); !address.empty()) {
    addresses->push_back(address);
    return Resolution::kResolved;
  }
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) {
    *error = std::string("no pipe for the resolver: ") + std::strerror(errno);
    return Resolution::kFailed;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    *error = std::string("cannot start the resolver: ") + std::strerror(errno);
    ::close(answer[0]);
    ::close(answer[1]);
    return Resolution::kFailed;
  }
  // The child writes the whole text or exits with 1. It leaves through _exit, so the parent's
  // atexit handlers and stdio buffers are not run a second time.
  if (child == 0) {
    ::close(answer[0]);
    // It goes with the helper, however the helper ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::string> found;
    std::string why;
    const bool resolved = ResolveServer(host, &found, &why);
    const std::string text = ResolutionText(resolved, found, why);
    for (size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::write(answer[1], text.data() + sent, text.size() - sent);
      if (n <= 0) ::_exit(1);
      sent += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  bool stopped = false;
  bool timedOut = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    // Each round waits at most 100 ms. With a stop callback, poll does not block and the callback
    // does the waiting, so stops are seen between reads.
    const int wait = static_cast<int>(std::min<long long>(left, 100));
    pollfd ready{answer[0], POLLIN, 0};
    if (::poll(&ready, 1, stopRequested ? 0 : wait) == 0) {
      // Nothing yet: the caller's stop is looked for while waiting a little.
      if (stopRequested && stopRequested(wait)) {
        stopped = true;
        break;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(answer[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Reading ends at end of file, which comes once the child has written and exited, or on an
    // error, or once more than 64 KiB has arrived.
    if (n <= 0 || text.size() > 64 * 1024) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(answer[0]);
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (stopped) return Resolution::kStopped;
  if (timedOut) {
    *error = "the server's name " + Printable(host) + " could not be resolved: no answer in time";
    return Resolution::kFailed;
  }
  return ParseResolution(text, addresses, error) ? Resolution::kResolved : Resolution::kFailed;
}

}  // namespace helper
