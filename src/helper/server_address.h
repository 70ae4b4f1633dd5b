#pragma once
// The VPN server's addresses, found by the helper itself before its firewall table goes in: the
// table allows the engine to reach exactly these, and the engine is given one of them, so it
// never needs a lookup of its own that the table would refuse.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace helper {

// As many as the firewall table takes.
inline constexpr std::size_t kMaxServerAddresses = 32;
// A resolver that has not answered by then is given up.
inline constexpr int kResolveMilliseconds = 30000;

// The addresses `host` stands for, in the system's order of preference (the first is the one
// the engine gets): an IP address as it is, in its canonical text; a name through the system's
// resolver (getaddrinfo, either family, datagram). No repeats, at most kMaxServerAddresses.
// False, with a one-line reason, when there is none.
bool ResolveServer(const std::string& host, std::vector<std::string>* addresses,
                   std::string* error);

enum class Resolution { kResolved, kFailed, kStopped };

// ResolveServer in a child process, so that a resolver that hangs never holds the helper: the
// answer is awaited for at most `milliseconds`, and `stopRequested(wait)`, which may wait up to
// `wait` ms for the caller's stop, is asked meanwhile. The child's answer is checked again.
Resolution ResolveServerAside(const std::string& host, int milliseconds,
                              const std::function<bool(int)>& stopRequested,
                              std::vector<std::string>* addresses, std::string* error);

// How the child hands over its answer, and the strict reading of it: "address <a>" lines, or
// one "error <reason>" line.
std::string ResolutionText(bool resolved, const std::vector<std::string>& addresses,
                           const std::string& error);
bool ParseResolution(const std::string& text, std::vector<std::string>* addresses,
                     std::string* error);

}  // namespace helper
