// Leak protection (the helper's firewall library): how long applying Tesmira's nftables table
// takes, replacing it with the connected tunnel's version, and lifting it, each a whole run of
// nft. Measured in a network namespace of this program's own (unshare), never the machine's.
//
// Needs root. Run: bench_firewall [rounds]   (default 50; each prints its median and worst)
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "firewall/firewall.h"

namespace {

using Clock = std::chrono::steady_clock;

ino_t NetNamespace() {
  struct stat info {};
  return stat("/proc/self/ns/net", &info) == 0 ? info.st_ino : 0;
}

firewall::Plan Connecting() {
  firewall::Plan plan;
  plan.servers = {{"203.0.113.1", 1194, "udp"}, {"2001:db8::1", 1194, "udp"}};
  plan.engineUids = {0, 65534};
  plan.tunnelDevice = "tesmira0";
  return plan;
}

firewall::Plan Connected() {
  firewall::Plan plan = Connecting();
  plan.tunnelAddresses = {"100.64.0.2", "fd00::2"};
  plan.dnsServers = {"100.64.0.1", "fd00::1"};
  plan.tunnelCarriesIpv6 = true;
  plan.allowLocalNetwork = true;
  return plan;
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s median %7.2f ms   worst %7.2f ms   (%zu runs)\n", what, ms[ms.size() / 2],
              ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  if (geteuid() != 0) {
    std::printf(
        "bench_firewall: skipped: a firewall table needs root (and a network namespace "
        "of its own), running as uid %u\n",
        geteuid());
    return 0;
  }
  const ino_t machine = NetNamespace();
  // The whole process is one thread here, so all of it moves.
  if (unshare(CLONE_NEWNET) != 0 || NetNamespace() == machine || NetNamespace() == 0) {
    std::printf("bench_firewall: no network namespace of its own; nothing was applied\n");
    return 1;
  }
  dns::PosixCommandRunner runner;
  const firewall::Nft nft = firewall::Nft::Installed(&runner);
  if (nft.program.empty()) {
    std::printf("bench_firewall: skipped: nft (nftables) is not installed\n");
    return 0;
  }

  std::vector<double> text, apply, replace, lift;
  std::string error;
  auto timed = [&](std::vector<double>& into, const std::function<bool()>& step) {
    const auto start = Clock::now();
    const bool done = step();
    into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!done) {
      std::printf("bench_firewall: %s\n", error.c_str());
      std::exit(1);
    }
  };
  for (int i = 0; i < rounds; ++i) {
    std::string ruleset;
    timed(text, [&] { return firewall::RulesetText(Connected(), &ruleset, &error); });
    timed(apply, [&] { return firewall::Apply(Connecting(), nft, &error); });
    timed(replace, [&] { return firewall::Apply(Connected(), nft, &error); });
    timed(lift, [&] { return firewall::Lift(nft, &error); });
  }
  Print("ruleset text (connected)", text);
  Print("apply (no table before)", apply);
  Print("replace (tunnel up: addresses, DNS)", replace);
  Print("lift", lift);
  return 0;
}
