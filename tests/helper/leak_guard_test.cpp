// The helper's side of leak protection: the server's addresses as it finds them (through its
// resolver child, whose answer it checks again), and its table put in, replaced as the tunnel
// comes up and lifted. The real nft runs only in this program's own network namespace, where
// nothing but loopback exists (support/root); nft's failures come from a recording runner.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dns/command_runner.h"
#include "helper/leak_guard.h"
#include "helper/server_address.h"
#include "support/refservice/child_process.h"
#include "support/root/root_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The macro skips the test instead of failing it when this program has no private network
// namespace, no private run folders or no nft program, and it reports the first of these that is
// missing. It expands to several statements in a row, so it is used only as a whole statement at
// the top of a test body.
#define SKIP_UNLESS_PRIVATE_NETWORK()                                                              \
  if (const char* why = testsupport::PrivateNetworkFailure(); why != nullptr) GTEST_SKIP() << why; \
  if (const char* why = testsupport::PrivateRunFoldersFailure(); why != nullptr)                   \
    GTEST_SKIP() << why;                                                                           \
  if (firewall::Nft::Installed(nullptr).program.empty()) GTEST_SKIP() << "nft is missing"

// The system's name lookup, as this case wants it, bound over the machine's files in this
// program's own mount namespace.
class Resolver {
 public:
  // Each file is written into the temporary folder and bind-mounted over its system path, so
  // lookups in this process see only the given hosts table and resolver settings, searched in
  // files-then-DNS order. A bind that fails is recorded as a test failure rather than thrown, and
  // the remaining binds are still tried.
  explicit Resolver(const std::string& hosts, const std::string& resolvConf) {
    Bind("hosts", hosts, "/etc/hosts");
    Bind("resolv.conf", resolvConf, "/etc/resolv.conf");
    Bind("nsswitch.conf", "hosts: files dns\n", "/etc/nsswitch.conf");
  }
  // bound_ holds only the targets whose mount succeeded, and each is detached lazily. dir_ is
  // destroyed after this body runs, so its files outlive the unmounts.
  ~Resolver() {
    for (const std::string& target : bound_) ::umount2(target.c_str(), MNT_DETACH);
  }

 private:
  void Bind(const char* name, const std::string& bytes, const std::string& target) {
    const auto file = dir_.Write(name, bytes);
    if (::mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0)
      bound_.push_back(target);
    else
      ADD_FAILURE() << "cannot bind " << target;
  }
  testsupport::TempDir dir_{"tesmira-resolver"};
  std::vector<std::string> bound_;
};

// The name resolves from the hosts file alone, to one IPv4 and one IPv6 address, so no DNS server
// is needed for it.
constexpr char kHosts[] =
    "127.0.0.1 localhost\n203.0.113.7 vpn.tesmira.test\n2001:db8::7 vpn.tesmira.test\n";
// Nothing listens on port 53 in this namespace: a lookup there is refused at once.
constexpr char kNoServer[] = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

// Each host goes through both the in-process ResolveServer and the child-based ResolveServerAside,
// and the two must agree on addresses and error. A literal address comes back in canonical form
// without a lookup ("2001:DB8:0::1" gives "2001:db8::1"). A name found in hosts yields both
// families. A missing name fails with the fixed prefix, because the only DNS server refuses at
// once.
TEST(ServerAddress, AnAddressIsTakenAsItIsAndANameThroughTheResolver) {
  SKIP_UNLESS_PRIVATE_NETWORK();
  Resolver resolver(kHosts, kNoServer);
  struct Case {
    const char* host;
    std::vector<std::string> addresses;  // empty: not resolved
  };
  for (const Case& c : {Case{"192.0.2.1", {"192.0.2.1"}}, Case{"2001:DB8:0::1", {"2001:db8::1"}},
                        Case{"vpn.tesmira.test", {"203.0.113.7", "2001:db8::7"}},
                        Case{"missing.tesmira.test", {}}}) {
    SCOPED_TRACE(c.host);
    std::vector<std::string> direct, aside;
    std::string directError, asideError;
    const bool resolved = helper::ResolveServer(c.host, &direct, &directError);
    const helper::Resolution outcome =
        helper::ResolveServerAside(c.host, 10000, nullptr, &aside, &asideError);
    EXPECT_EQ(resolved, !c.addresses.empty());
    EXPECT_EQ(outcome,
              c.addresses.empty() ? helper::Resolution::kFailed : helper::Resolution::kResolved);
    EXPECT_THAT(direct, ::testing::UnorderedElementsAreArray(c.addresses));
    // The child's list is compared in order with the in-process one, so it must also keep the same
    // order.
    EXPECT_EQ(aside, direct);
    EXPECT_EQ(asideError, directError);
    if (c.addresses.empty()) {
      EXPECT_THAT(directError, StartsWith(std::string("the server's name ") + c.host +
                                          " could not be resolved: "));
    }
  }
}

// A resolver that never answers holds neither the helper nor its caller's stop.
TEST(ServerAddress, AResolverThatHangsIsGivenUpOrStopped) {
  SKIP_UNLESS_PRIVATE_NETWORK();
  // A DNS server that takes every question and answers none.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  ::inet_pton(AF_INET, "127.0.0.53", &at.sin_addr);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // The resolver's own timeout of 30 is far above the limit of 500 given below and above the 10 s
  // bound checked. A pass therefore shows that the helper gave up, not the resolver.
  Resolver resolver(kHosts, "nameserver 127.0.0.53\noptions timeout:30 attempts:1\n");
  std::vector<std::string> addresses;
  std::string error;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(helper::ResolveServerAside("slow.tesmira.test", 500, nullptr, &addresses, &error),
            helper::Resolution::kFailed);
  EXPECT_EQ(error, "the server's name slow.tesmira.test could not be resolved: no answer in time");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The stop callback answers true on its third call. With a limit of 30000, a kStopped result
  // within 10 s shows that the stop, not the limit, ended the wait, and the list stays empty.
  int asked = 0;
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(helper::ResolveServerAside(
                "slow.tesmira.test", 30000, [&](int) { return ++asked == 3; }, &addresses, &error),
            helper::Resolution::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(addresses.empty());
  ::close(silent);
}

// ParseResolution reads the child's text. It accepts newline-ended "address X" lines in canonical
// form, or a single "error" line whose text becomes the error. A mixed, repeated, non-canonical,
// zoned or overlong answer is refused as malformed, and an empty or unterminated text counts as no
// answer.
TEST(ServerAddress, TheResolversAnswerIsReadStrictly) {
  const std::vector<std::string> many = [] {
    std::vector<std::string> all;
    for (int i = 1; i <= 33; ++i) all.push_back("10.0.0." + std::to_string(i));
    return all;
  }();
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> addresses;  // empty: refused
    std::string error;
  };
  for (const Case& c : {
           Case{"both_families",
                "address 10.0.0.1\naddress 2001:db8::1\n",
                {"10.0.0.1", "2001:db8::1"},
                ""},
           Case{"error",
                "error the server's name x could not be resolved: gone\n",
                {},
                "the server's name x could not be resolved: gone"},
           Case{"error_after_address",
                "address 10.0.0.1\nerror x\n",
                {},
                "the resolver's answer was malformed"},
           Case{
               "not_canonical", "address 2001:DB8::1\n", {}, "the resolver's answer was malformed"},
           Case{"zone", "address fe80::1%eth0\n", {}, "the resolver's answer was malformed"},
           Case{"repeated",
                "address 10.0.0.1\naddress 10.0.0.1\n",
                {},
                "the resolver's answer was malformed"},
           Case{"cut_short", "address 10.0.0.1", {}, "the resolver gave no answer"},
           Case{"nothing", "", {}, "the resolver gave no answer"},
           Case{"too_many",
                helper::ResolutionText(true, many, ""),
                {},
                "the resolver's answer was malformed"},
       }) {
    SCOPED_TRACE(c.name);
    // The list starts with a stale entry to show that the output is replaced, not appended to:
    // after the call it must equal the expected list exactly, which is empty on failure.
    std::vector<std::string> addresses{"stale"};
    std::string error;
    EXPECT_EQ(helper::ParseResolution(c.text, &addresses, &error), !c.addresses.empty());
    EXPECT_EQ(addresses, c.addresses);
    if (c.addresses.empty()) {
      EXPECT_EQ(error, c.error);
    }
  }
}

firewall::Nft RealNft(dns::CommandRunner* runner) { return firewall::Nft::Installed(runner); }

// The whole ruleset is listed by nft with a fresh runner, so the checks read what the kernel
// holds, not what the guard believes. nft's exit status is ignored.
std::string Ruleset() {
  dns::PosixCommandRunner runner;
  std::string output;
  runner.Run({RealNft(nullptr).program, "list", "ruleset"}, "", &output);
  return output;
}

// For real, in this program's own network namespace.
TEST(LeakGuard, BlocksThenKnowsTheTunnelThenLifts) {
  SKIP_UNLESS_PRIVATE_NETWORK();
  dns::PosixCommandRunner runner;
  helper::LeakGuard guard(RealNft(&runner));
  std::string note, error;
  // On a namespace with no table, removing a leftover succeeds and leaves the note empty.
  EXPECT_TRUE(guard.RemoveLeftover(&note)) << note;
  EXPECT_EQ(note, "");

  // Both families of server address each get their own accept rule carrying the port. No tunnel
  // address may appear before TunnelUp.
  ASSERT_TRUE(guard.Block({"203.0.113.1", "2001:db8::1"}, 1194, {0, 65534}, false, &error))
      << error;
  EXPECT_TRUE(guard.Blocking());
  std::string rules = Ruleset();
  EXPECT_THAT(rules, HasSubstr("table inet tesmira"));
  EXPECT_THAT(rules, HasSubstr("ip daddr 203.0.113.1 udp dport 1194 accept"));
  EXPECT_THAT(rules, HasSubstr("ip6 daddr 2001:db8::1 udp dport 1194 accept"));
  EXPECT_THAT(rules, HasSubstr("\"tesmira0\""));
  EXPECT_THAT(rules, Not(HasSubstr("10.8.0.6")));

  // TunnelUp puts the tunnel address and the address given third into the table. The next call,
  // with another set, replaces the old tunnel address instead of adding to it.
  ASSERT_TRUE(guard.TunnelUp({"10.8.0.6"}, false, {"10.8.0.1"}, &error)) << error;
  rules = Ruleset();
  EXPECT_THAT(rules, HasSubstr("10.8.0.6"));
  EXPECT_THAT(rules, HasSubstr("ip daddr 10.8.0.1"));
  // A restart brings another address: the table follows.
  ASSERT_TRUE(guard.TunnelUp({"10.8.0.10", "fd00::1000"}, true, {"10.8.0.1"}, &error)) << error;
  rules = Ruleset();
  EXPECT_THAT(rules, HasSubstr("10.8.0.10"));
  EXPECT_THAT(rules, Not(HasSubstr("10.8.0.6")));
  // The two server addresses from Block survive both TunnelUp calls in the plan.
  EXPECT_EQ(guard.CurrentPlan().servers.size(), 2u);

  // A helper that died left this table: the next one removes it before anything else.
  dns::PosixCommandRunner nextRunner;
  // A second guard with its own runner plays a new helper. The first guard's table is still in
  // place, and RemoveLeftover deletes it although another object made it.
  helper::LeakGuard next(RealNft(&nextRunner));
  EXPECT_TRUE(next.RemoveLeftover(&note)) << note;
  EXPECT_THAT(note, HasSubstr("removed the firewall table of an earlier connection"));
  EXPECT_THAT(Ruleset(), Not(HasSubstr("tesmira")));

  ASSERT_TRUE(guard.Block({"203.0.113.1"}, 1194, {0, 65534}, true, &error)) << error;
  EXPECT_THAT(Ruleset(), HasSubstr("192.168.0.0/16"));
  EXPECT_TRUE(guard.Lift(&error)) << error;
  EXPECT_FALSE(guard.Blocking());
  EXPECT_THAT(Ruleset(), Not(HasSubstr("tesmira")));
  // A second Lift succeeds with nothing left to remove.
  EXPECT_TRUE(guard.Lift(&error)) << error;
}

TEST(LeakGuard, SaysWhyBlockingFailedAndKeepsAnEarlierTableOnAFailedUpdate) {
  dns::RecordingRunner runner;
  std::string error;
  {
    // An empty program path means nft is missing. Block fails with that reason before any call,
    // and TunnelUp and Lift succeed as no-ops since nothing was applied; the empty call list below
    // confirms no command ran.
    helper::LeakGuard guard(firewall::Nft{"", &runner});
    EXPECT_FALSE(guard.Block({"203.0.113.1"}, 1194, {0, 999}, false, &error));
    EXPECT_EQ(error,
              "the traffic outside the VPN could not be blocked: nft (nftables) is not installed");
    EXPECT_FALSE(guard.Blocking());
    // Nothing to update or lift when nothing was applied.
    EXPECT_TRUE(guard.TunnelUp({"10.8.0.6"}, false, {}, &error));
    EXPECT_TRUE(guard.Lift(&error));
  }
  EXPECT_TRUE(runner.calls.empty());

  helper::LeakGuard guard(firewall::Nft{"/usr/sbin/nft", &runner});
  // Each call exits with status 1. The error keeps nft's message but drops the position prefix
  // before "Error" and the trailing newline.
  runner.answer = [](const dns::RecordingRunner::Call&) {
    return dns::RecordingRunner::Answer{1,
                                        "/dev/stdin:9:3-40: Error: Could not process rule: No "
                                        "such file or directory\n"};
  };
  EXPECT_FALSE(guard.Block({"203.0.113.1"}, 1194, {0, 999}, false, &error));
  EXPECT_EQ(error,
            "the traffic outside the VPN could not be blocked: nft failed: Error: Could not "
            "process rule: No such file or directory");
  EXPECT_FALSE(guard.Blocking());
  // An empty server list is refused with its own reason.
  EXPECT_FALSE(guard.Block({}, 1194, {0, 999}, false, &error));
  EXPECT_EQ(error, "the traffic outside the VPN could not be blocked: no address for the server");

  runner.answer = nullptr;
  ASSERT_TRUE(guard.Block({"203.0.113.1"}, 1194, {0, 999}, false, &error)) << error;
  // Two calls in all: the failed Block and this one, since the empty-list Block ran nothing. The
  // rules go to nft on standard input through "-f -".
  ASSERT_EQ(runner.calls.size(), 2u);
  EXPECT_EQ(runner.calls.back().argv, (std::vector<std::string>{"/usr/sbin/nft", "-f", "-"}));
  // An address no host has never reaches nft, and the table in place stays.
  EXPECT_FALSE(guard.TunnelUp({"10.8.0.6;drop"}, false, {}, &error));
  // The call count is unchanged, so the malformed address was refused before nft ran.
  EXPECT_EQ(runner.calls.size(), 2u);
  runner.answer = [](const dns::RecordingRunner::Call&) {
    return dns::RecordingRunner::Answer{1, "Error: busy\n"};
  };
  EXPECT_FALSE(guard.TunnelUp({"10.8.0.6"}, false, {"10.8.0.1"}, &error));
  // A failed update reports nft's message without the "could not be blocked" prefix that Block
  // adds.
  EXPECT_EQ(error, "nft failed: Error: busy");
  EXPECT_TRUE(guard.Blocking());
  // The failed update leaves the earlier table and plan in place: still blocking, with no tunnel
  // address recorded.
  EXPECT_TRUE(guard.CurrentPlan().tunnelAddresses.empty());
  // While nft keeps failing, Lift fails too and the guard still counts as blocking, so the applied
  // table is not forgotten.
  EXPECT_FALSE(guard.Lift(&error));
  EXPECT_TRUE(guard.Blocking());
}

}  // namespace
