/*
 * Builds two network namespaces joined by a veth pair by running ip, sysctl, nft and dnsmasq as
 * child commands, then runs probes and programs inside them. Start chains every setup command
 * through Step, which stops at the first failure and records the command line and its output in
 * error_. The destructor kills started processes and deletes whichever namespaces were made, so a
 * half-made lab is still removed. Namespace names carry the process id and its start time, which
 * lets RemoveStale recognise leftovers of dead processes. Counting is an nftables table in the
 * internet namespace that Count reads back by parsing nft's listing text.
 */
#include "support/netlab/netlab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "dns/command_runner.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr char kIp[] = "/usr/sbin/ip";
constexpr char kNft[] = "/usr/sbin/nft";
constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";
constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr char kPrefix[] = "tesmira-lab-";
constexpr char kRunNetns[] = "/run/netns";

// When the process started, in clock ticks since boot: with the process id it names a process
// once, even after the id is reused.
std::string StartTime(const std::string& pid) {
  // The name in field 2 is in parentheses and may itself hold spaces or ')', so parsing starts
  // after the last ')'; close + 2 skips it and the space after it.
  const std::string stat = ReadFileBytes("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // After the name: state is field 3; starttime is field 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    // Field 3 is the first word read, so the twentieth word is starttime; an unreadable or short
    // stat file yields an empty string.
    if (i == 22) return field;
  }
  return {};
}

// Namespaces of test processes that are gone: "tesmira-lab-<pid>-<start>-<n>-...".
void RemoveStale() {
  std::error_code error;
  // The error_code overload keeps a missing /run/netns from throwing; the loop then sees no
  // entries.
  for (const auto& entry : fs::directory_iterator(kRunNetns, error)) {
    const std::string name = entry.path().filename();
    if (name.rfind(kPrefix, 0) != 0) continue;
    // sizeof kPrefix - 1 is the prefix's length without its terminating zero.
    std::istringstream parts(name.substr(sizeof kPrefix - 1));
    std::string pid, start;
    if (!std::getline(parts, pid, '-') || !std::getline(parts, start, '-')) continue;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A live pid with the same start time belongs to a running process, this one included, and is
    // kept; a reused pid has a different start time, so its old namespaces are deleted.
    if (StartTime(pid) == start) continue;
    dns::PosixCommandRunner runner;
    std::string ignored;
    // Status and output are ignored, so one namespace that cannot be deleted stops neither the
    // others nor Start.
    runner.Run({kIp, "netns", "delete", name}, "", &ignored);
  }
}

ino_t Inode(const std::string& path, dev_t* device) {
  struct stat info {};
  // Zero means failure, and device is left untouched then; Identity turns it into an empty string.
  if (::stat(path.c_str(), &info) != 0) return 0;
  *device = info.st_dev;
  return info.st_ino;
}

std::string CountingTable() {
  // The first two lines create the table if absent and then delete it, so the script works whether
  // or not the table exists and always rebuilds it with zeroed counters and empty sets. Only
  // packets entering on lan0 are looked at: traffic to the VPN endpoint, DHCP, DHCPv6 and the
  // listed ICMPv6 types returns uncounted, LAN destinations count as lan, and everything else is
  // added to seen4 or seen6 by destination and protocol and counted as outside.
  return std::string(
             "table inet lab {}\n"
             "delete table inet lab\n"
             "table inet lab {\n"
             "  counter lan {}\n"
             "  counter outside {}\n"
             "  set seen4 { type ipv4_addr . inet_proto; flags dynamic; size 4096; }\n"
             "  set seen6 { type ipv6_addr . inet_proto; flags dynamic; size 4096; }\n"
             "  chain count {\n"
             "    type filter hook prerouting priority raw; policy accept;\n"
             "    iifname != \"lan0\" return\n"
             "    ip daddr ") +
         Netlab::kServer4 + " udp dport " + std::to_string(Netlab::kServerPort) +
         " return\n"
         "    udp sport 68 udp dport 67 return\n"
         "    udp sport 546 udp dport 547 return\n"
         "    icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert,"
         " mld-listener-report, mld2-listener-report } return\n"
         "    ip daddr 192.168.77.0/24 counter name lan return\n"
         "    ip6 daddr fd77::/64 counter name lan return\n"
         "    meta nfproto ipv4 add @seen4 { ip daddr . meta l4proto }\n"
         "    meta nfproto ipv6 add @seen6 { ip6 daddr . meta l4proto }\n"
         "    counter name outside\n"
         "  }\n"
         "}\n";
}

long Packets(const std::string& listing, const std::string& counter) {
  // Finds the counter's block in nft's listing and reads the number after the next "packets "; 8
  // is that word's length with its space. For "counter lan {\n packets 5 bytes 420\n}" it returns
  // 5; it returns -1 when either part is absent.
  const size_t at = listing.find("counter " + counter + " {");
  if (at == std::string::npos) return -1;
  const size_t packets = listing.find("packets ", at);
  return packets == std::string::npos ? -1 : std::atol(listing.c_str() + packets + 8);
}

std::string Elements(const std::string& listing, const std::string& set) {
  // The first '}' after the set header closes its elements block when one exists; when "elements =
  // {" lies beyond it, that match belongs to a later set and the result is empty. 12 is the length
  // of "elements = {".
  const size_t at = listing.find("set " + set + " {");
  if (at == std::string::npos) return {};
  const size_t end = listing.find('}', at);
  const size_t elements = listing.find("elements = {", at);
  if (elements == std::string::npos || elements > end) return {};
  const size_t close = listing.find('}', elements);
  return listing.substr(elements + 12, close - elements - 12);
}

}  // namespace

std::string Netlab::ProbeProgram() { return TESMIRA_NETLAB_PROBE; }

std::string Netlab::Unavailable() {
  if (::geteuid() != 0)
    return "the network lab needs root for namespaces of its own (running as uid " +
           std::to_string(::geteuid()) + ")";
  for (const char* tool : {kIp, kNft, kDnsmasq, kSetpriv}) {
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing";
  }
  if (::access(TESMIRA_NETLAB_PROBE, X_OK) != 0)
    return std::string("the probe ") + TESMIRA_NETLAB_PROBE + " has not been built";
  return {};
}

Netlab::~Netlab() {
  // Returns the calling thread to its original namespace before the client namespace's name is
  // deleted.
  LeaveClient();
  for (auto& process : processes_) process->Stop(SIGKILL);
  processes_.clear();
  dns::PosixCommandRunner runner;
  std::string ignored;
  // Start clears a name whose creation failed, so only namespaces that were made are deleted.
  for (const std::string* ns : {&client_, &internet_}) {
    if (!ns->empty()) runner.Run({kIp, "netns", "delete", *ns}, "", &ignored);
  }
}

bool Netlab::Step(const std::vector<std::string>& argv) {
  // Each step may take up to 30 seconds; any nonzero status records the space-joined command line
  // and its output in error_.
  dns::PosixCommandRunner runner(std::chrono::seconds(30));
  std::string output;
  const int status = runner.Run(argv, "", &output);
  if (status == 0) return true;
  std::string command;
  for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
  error_ = command + " failed (" + std::to_string(status) + "): " + output;
  return false;
}

bool Netlab::Start(bool serverEcho) {
  error_ = Unavailable();
  if (!error_.empty()) return false;
  RemoveStale();
  // made counts this process's labs, across threads, so two labs in one process get different
  // names; for pid 1234 the first lab's client is kPrefix followed by "1234-", the start time,
  // "-0-client".
  static std::atomic<int> made{0};
  const std::string pid = std::to_string(::getpid());
  const std::string base =
      kPrefix + pid + "-" + StartTime(pid) + "-" + std::to_string(made++) + "-";
  client_ = base + "client";
  if (!Step({kIp, "netns", "add", client_})) {
    client_.clear();
    return false;
  }
  internet_ = base + "inet";
  if (!Step({kIp, "netns", "add", internet_})) {
    internet_.clear();
    return false;
  }
  const std::string& c = client_;
  const std::string& i = internet_;
  // Runs sysctl inside the namespace through ip netns exec, since these settings belong to each
  // network namespace.
  auto sysctl = [&](const std::string& ns, const std::string& setting) {
    return Step({kIp, "netns", "exec", ns, "/usr/sbin/sysctl", "-qw", setting});
  };
  // Addresses are usable at once, without duplicate address detection.
  const bool linked =
      sysctl(c, "net.ipv6.conf.default.accept_dad=0") &&
      sysctl(i, "net.ipv6.conf.default.accept_dad=0") &&
      sysctl(c, "net.ipv4.ping_group_range=0 2147483647") &&
      Step({kIp, "-n", c, "link", "set", "lo", "up"}) &&
      Step({kIp, "-n", i, "link", "set", "lo", "up"}) &&
      // Made inside the client's namespace, its peer moved straight into the other.
      Step({kIp, "-n", c, "link", "add", kPhysical, "type", "veth", "peer", "name", "lan0", "netns",
            i}) &&
      Step({kIp, "-n", c, "addr", "add", std::string(kClient4) + "/24", "dev", kPhysical}) &&
      Step({kIp, "-n", c, "addr", "add", "fd77::2/64", "dev", kPhysical, "nodad"}) &&
      Step({kIp, "-n", c, "addr", "add", "2001:db8:77::2/64", "dev", kPhysical, "nodad"}) &&
      Step({kIp, "-n", c, "link", "set", kPhysical, "up"}) &&
      Step({kIp, "-n", i, "addr", "add", std::string(kLan4) + "/24", "dev", "lan0"}) &&
      Step({kIp, "-n", i, "addr", "add", std::string(kLan6) + "/64", "dev", "lan0", "nodad"}) &&
      Step({kIp, "-n", i, "addr", "add", "2001:db8:77::1/64", "dev", "lan0", "nodad"}) &&
      Step({kIp, "-n", i, "link", "set", "lan0", "up"}) &&
      Step({kIp, "-n", i, "addr", "add", std::string(kInternet4) + "/32", "dev", "lo"}) &&
      Step({kIp, "-n", i, "addr", "add", std::string(kServer4) + "/32", "dev", "lo"}) &&
      Step({kIp, "-n", i, "addr", "add", std::string(kInternet6) + "/128", "dev", "lo"}) &&
      Step({kIp, "-n", c, "route", "add", "default", "via", kLan4}) &&
      Step({kIp, "-n", c, "-6", "route", "add", "default", "via", "2001:db8:77::1"});
  // The && chain stops at the first failing Step, whose message stays in error_; what was made so
  // far is left to the destructor.
  if (!linked) return false;
  if (!ResetCounts()) return false;

  // The echo service listens on kEchoPort and, with serverEcho, also on kServerPort; Start waits
  // for its "serving" line.
  std::vector<std::string> echo{ProbeProgram(), "serve", std::to_string(kEchoPort)};
  if (serverEcho) echo.push_back(std::to_string(kServerPort));
  ChildProcess* echoService = StartInInternet(echo, &error_);
  if (!echoService || !echoService->WaitForOutput("serving", std::chrono::seconds(30))) {
    error_ = "the echo service did not start: " + error_ +
             (echoService ? echoService->Output() : std::string());
    return false;
  }
  // dnsmasq reads no configuration file, hosts file or resolv.conf, listens on the internet and
  // gateway addresses, and answers only the two lab names; the wait below looks for "started" in
  // its captured output.
  ChildProcess* dnsServer = StartInInternet(
      {kDnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--no-hosts", "--no-resolv",
       "--user=root", "--pid-file=", "--bind-interfaces", "--log-facility=-",
       std::string("--listen-address=") + kInternet4 + "," + kLan4 + "," + kInternet6 + "," + kLan6,
       std::string("--address=/") + kProbeName + "/" + kInternet4,
       std::string("--address=/") + kServerName + "/" + kServer4},
      &error_);
  if (!dnsServer || !dnsServer->WaitForOutput("started", std::chrono::seconds(30))) {
    error_ = "dnsmasq did not start: " + error_ + (dnsServer ? dnsServer->Output() : std::string());
    return false;
  }
  return true;
}

Netlab::Finished Netlab::RunIn(const std::string& ns, const std::vector<std::string>& argv,
                               unsigned uid, int timeoutMs) const {
  std::vector<std::string> full{kIp, "netns", "exec", ns};
  // With uid 0 the command runs as root unchanged; otherwise setpriv sets the real and effective
  // uid and gid to that number and drops supplementary groups before running it.
  if (uid != 0) {
    const std::string id = std::to_string(uid);
    full.insert(full.end(), {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  full.insert(full.end(), argv.begin(), argv.end());
  dns::PosixCommandRunner runner(std::chrono::milliseconds(timeoutMs), 1024 * 1024);
  Finished run;
  const int status = runner.Run(full, "", &run.output);
  // Any negative status from the runner becomes -1.
  run.status = status >= 0 ? status : -1;
  return run;
}

Netlab::Finished Netlab::InClient(const std::vector<std::string>& argv, unsigned uid,
                                  int timeoutMs) const {
  return RunIn(client_, argv, uid, timeoutMs);
}

Netlab::Finished Netlab::InInternet(const std::vector<std::string>& argv, int timeoutMs) const {
  return RunIn(internet_, argv, 0, timeoutMs);
}

ChildProcess* Netlab::StartIn(const std::string& ns, const std::vector<std::string>& argv,
                              std::string* error) {
  auto process = std::make_unique<ChildProcess>();
  ChildOptions options;
  options.argv = {kIp, "netns", "exec", ns};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  if (!process->Start(options, error)) return nullptr;
  // The lab owns the process, and the returned pointer stays valid until the destructor kills it;
  // a process that fails to start is freed at once and nullptr is returned.
  processes_.push_back(std::move(process));
  return processes_.back().get();
}

ChildProcess* Netlab::StartInClient(const std::vector<std::string>& argv, std::string* error) {
  return StartIn(client_, argv, error);
}

ChildProcess* Netlab::StartInInternet(const std::vector<std::string>& argv, std::string* error) {
  return StartIn(internet_, argv, error);
}

Netlab::Result Netlab::ProbeFrom(unsigned uid, Probe probe, const std::string& address, int port,
                                 const std::string& device) const {
  std::vector<std::string> argv{ProbeProgram()};
  switch (probe) {
    case Probe::kIcmp:
      argv.insert(argv.end(), {"icmp", address});
      break;
    case Probe::kTcp:
    case Probe::kUdp:
      argv.insert(argv.end(), {probe == Probe::kTcp ? "tcp" : "udp", address,
                               std::to_string(port ? port : kEchoPort)});
      break;
    case Probe::kDns:
      argv.insert(argv.end(), {"dns", address, kProbeName});
      break;
  }
  if (!device.empty()) argv.insert(argv.end(), {"--device", device});
  const Finished run = InClient(argv, uid, 15000);
  Result result;
  // The uid leads the line, so that messages show which user probed.
  result.line = "as uid " + std::to_string(uid) + ": " + run.output;
  // Exit statuses 0 to 3 map onto Outcome in declaration order: 0 answered, 1 refused, 2 timed
  // out, 3 failed; anything else, -1 included, leaves kFailed.
  if (run.status >= 0 && run.status <= 3) result.outcome = static_cast<Outcome>(run.status);
  return result;
}

Netlab::Counts Netlab::Count() const {
  const Finished listing = InInternet({kNft, "list", "table", "inet", "lab"});
  Counts counts;
  counts.lan = Packets(listing.output, "lan");
  counts.outside = Packets(listing.output, "outside");
  counts.seen = Elements(listing.output, "seen4") + Elements(listing.output, "seen6");
  // When nft fails, seen carries its output, so the failure appears in test messages.
  if (listing.status != 0) counts.seen = listing.output;
  return counts;
}

bool Netlab::ResetCounts() {
  dns::PosixCommandRunner runner;
  std::string output;
  // The script is fed on stdin through "-f -"; nft applies a file as one transaction, so the table
  // is either replaced whole or left as it was.
  if (runner.Run({kIp, "netns", "exec", internet_, kNft, "-f", "-"}, CountingTable(), &output) == 0)
    return true;
  error_ = "the counting table was refused: " + output;
  return false;
}

std::string Netlab::Identity(const std::string& ns) const {
  dev_t device = 0;
  const ino_t inode = Inode(ns, &device);
  // Device and inode together identify a namespace, so the same namespace reached through /proc
  // and through its file in /run/netns compares equal.
  return inode ? std::to_string(device) + ":" + std::to_string(inode) : std::string();
}

bool Netlab::InClientNow() const {
  // /proc/thread-self names the calling thread, whose namespace can differ from the process's
  // other threads after setns.
  const std::string mine = Identity("/proc/thread-self/ns/net");
  return !client_.empty() && !mine.empty() &&
         mine == Identity(std::string(kRunNetns) + "/" + client_);
}

bool Netlab::EnterClient() {
  if (client_.empty()) return false;
  // Already inside: outerNs_ is left as it is, so a second call keeps the way back.
  if (InClientNow()) return true;
  // The current namespace is opened before switching, because this descriptor is the only handle
  // for returning to it.
  const int outer = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open((std::string(kRunNetns) + "/" + client_).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = outer >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
  if (!entered) {
    error_ = std::string("cannot enter the client namespace: ") + std::strerror(errno);
    if (outer >= 0) ::close(outer);
    return false;
  }
  outerNs_ = outer;
  // Confirms the switch by comparing identities, not only the result of setns.
  return InClientNow();
}

bool Netlab::LeaveClient() {
  // Not entered, or already left: nothing to do.
  if (outerNs_ < 0) return true;
  const bool left = ::setns(outerNs_, CLONE_NEWNET) == 0;
  ::close(outerNs_);
  outerNs_ = -1;
  return left;
}

}  // namespace testsupport
