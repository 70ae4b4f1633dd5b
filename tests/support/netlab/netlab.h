#pragma once
// A network lab of the test's own, for everything that changes a firewall or routes: rules
// applied in the machine's own network namespace would cut off this machine and CI.
//
// Two network namespaces, named after the test process (so that runs side by side never meet,
// and the next start removes those of a process that died), joined by a veth pair:
//
//   client   (phys0) 192.168.77.2/24, fd77::2/64, 2001:db8:77::2/64, routes by default to
//     |              the internet namespace. Later the program, the helper and the engine run
//     |              here; a test process may move into it (EnterClient).
//   internet (lan0)  192.168.77.1, fd77::1 and 2001:db8:77::1: the gateway, which is also a
//                    host of the local network. On its loopback it holds the addresses that
//                    play the internet: 198.51.100.1 and 2001:db8:1::1 answer ICMP, TCP and UDP
//                    echo on kEchoPort and DNS (dnsmasq, which also listens on the LAN
//                    addresses), and 203.0.113.1 is where the VPN server listens (kServerPort),
//                    also by name (kServerName).
//
// In the internet namespace nftables counts every packet that arrives from the client, except
// those to the VPN server's endpoint and what the link itself needs (DHCP, DHCPv6, neighbour
// discovery, multicast listener reports), apart for the local network and the rest.
//
//   TEST(Firewall, Blocks) {
//     TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
//     testsupport::Netlab lab;
//     ASSERT_TRUE(lab.Start()) << lab.Error();
//     ... apply rules in lab.Client() ...
//     EXPECT_EQ(lab.Probe(Probe::kTcp, Netlab::kInternet4, 4242).outcome, Outcome::kRefused);
//     EXPECT_EQ(lab.Count().outside, 0);
//   }

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/refservice/child_process.h"

#define TESMIRA_SKIP_UNLESS_NETLAB_USABLE()                                   \
  do {                                                                        \
    if (const std::string tesmira_why = ::testsupport::Netlab::Unavailable(); \
        !tesmira_why.empty())                                                 \
      GTEST_SKIP() << tesmira_why;                                            \
  } while (0)

namespace testsupport {

class Netlab {
 public:
  static constexpr char kPhysical[] = "phys0";  // the client's link
  static constexpr char kClient4[] = "192.168.77.2";
  static constexpr char kLan4[] = "192.168.77.1";  // the gateway, a host of the LAN
  static constexpr char kLan6[] = "fd77::1";
  static constexpr char kInternet4[] = "198.51.100.1";
  static constexpr char kInternet6[] = "2001:db8:1::1";
  static constexpr char kServer4[] = "203.0.113.1";  // the VPN server's address
  static constexpr int kServerPort = 1194;           // and its UDP port
  static constexpr int kEchoPort = 7;
  // The name every DNS server of the lab answers, with kInternet4.
  static constexpr char kProbeName[] = "probe.tesmira.test";
  // The VPN server's name, which the lab's DNS servers answer with kServer4.
  static constexpr char kServerName[] = "vpn.tesmira.test";

  enum class Probe { kIcmp, kTcp, kUdp, kDns };
  enum class Outcome { kAnswered, kRefused, kTimedOut, kFailed };
  struct Result {
    Outcome outcome = Outcome::kFailed;
    std::string line;  // the probe's own account
  };
  struct Counts {
    long lan = 0;      // to the local network's addresses
    long outside = 0;  // everything else
    std::string seen;  // destinations and protocols of the latter, for messages
  };

  Netlab() = default;
  ~Netlab();  // ends the lab's processes and deletes its namespaces
  Netlab(const Netlab&) = delete;
  Netlab& operator=(const Netlab&) = delete;

  // Why no lab can be made here (not root, a tool missing); empty when one can.
  static std::string Unavailable();

  // Removes the namespaces that dead test processes left, then makes this lab. With
  // `serverEcho` the echo service also answers UDP on the server's endpoint, standing in for a
  // VPN server; leave it off when a real one will listen there.
  bool Start(bool serverEcho = true);
  const std::string& Error() const { return error_; }

  const std::string& Client() const { return client_; }  // namespace names, for ip netns
  const std::string& Internet() const { return internet_; }

  // Runs argv in a namespace of the lab as `uid` (and a group of the same number, no others),
  // root when 0; its output and exit status. Bounded by `timeoutMs`.
  struct Finished {
    int status = -1;  // exit status, or -1 when it did not end normally
    std::string output;
  };
  Finished InClient(const std::vector<std::string>& argv, unsigned uid = 0,
                    int timeoutMs = 30000) const;
  Finished InInternet(const std::vector<std::string>& argv, int timeoutMs = 30000) const;
  // Starts a long-running program in a namespace of the lab, as root; the lab ends it.
  ChildProcess* StartInClient(const std::vector<std::string>& argv, std::string* error);
  ChildProcess* StartInInternet(const std::vector<std::string>& argv, std::string* error);

  // One probe from the client, as `uid`, optionally bound to a device (root only). The port is
  // kEchoPort unless given; kDns asks for kProbeName on port 53.
  Result ProbeFrom(unsigned uid, Probe probe, const std::string& address, int port = 0,
                   const std::string& device = {}) const;

  Counts Count() const;
  // Forgets what was counted so far; false (see Error()) when the counters could not be set.
  bool ResetCounts();

  // Moves the calling thread into the client namespace: what it starts from then on (and the
  // threads it makes) lives there. A program that must run in the lab calls this before it
  // starts anything. LeaveClient goes back.
  bool EnterClient();
  bool LeaveClient();
  // Whether the calling thread is in the client namespace now.
  bool InClientNow() const;

  static std::string ProbeProgram();

 private:
  bool Step(const std::vector<std::string>& argv);
  Finished RunIn(const std::string& ns, const std::vector<std::string>& argv, unsigned uid,
                 int timeoutMs) const;
  ChildProcess* StartIn(const std::string& ns, const std::vector<std::string>& argv,
                        std::string* error);
  std::string Identity(const std::string& ns) const;

  std::string client_, internet_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
  int outerNs_ = -1;  // the namespace this thread came from, while in the client's
  std::string error_;
};

}  // namespace testsupport
