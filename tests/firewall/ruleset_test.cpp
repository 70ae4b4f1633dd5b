// The table's text and how it reaches nft, without root: what each plan allows and refuses,
// in which order, hostile values refused before anything is run, and nft's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firewall/firewall.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The plan every test starts from: one UDP server, two engine accounts, a tunnel device with one
// IPv4 address and one pushed DNS server. Each case changes only what it tests.
firewall::Plan Connected() {
  firewall::Plan plan;
  plan.servers = {{"203.0.113.1", 1194, "udp"}};
  plan.engineUids = {0, 65534};
  plan.tunnelDevice = "tesmira0";
  plan.tunnelAddresses = {"100.64.0.2"};
  plan.dnsServers = {"100.64.0.1"};
  return plan;
}

// Records a failure carrying RulesetText's error when the plan is refused. It still returns
// whatever text holds, which stays empty unless the call wrote into it.
std::string Text(const firewall::Plan& plan) {
  std::string text, error;
  EXPECT_TRUE(firewall::RulesetText(plan, &text, &error)) << error;
  return text;
}

// The rules of one chain, in order, without their indentation.
std::vector<std::string> Chain(const std::string& text, const std::string& name) {
  std::vector<std::string> rules;
  // The chain is found by its exact header line, with one tab, the name and an opening brace. A
  // name with no such chain gives an empty vector.
  const size_t start = text.find("\tchain " + name + " {\n");
  if (start == std::string::npos) return rules;
  // Moves past the header line, so the first rule collected is the chain's type-and-policy line.
  size_t at = text.find('\n', start) + 1;
  while (true) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // A line that is exactly one tab and a closing brace ends the chain. Nested braces inside
    // rules, such as sets, stay on their own rule lines and never match this.
    if (line == "\t}") break;
    // Strips the leading tabs only, so "\t\tjump refuse" is kept as "jump refuse".
    rules.push_back(line.substr(line.find_first_not_of('\t')));
    at = end + 1;
  }
  return rules;
}

// Gives the index of the first exact match, or -1 when the rule is absent. Because -1 is below
// every index, an EXPECT_LT with a missing rule on its left would pass, which is why the order
// checks are paired with EXPECT_GE checks.
int Position(const std::vector<std::string>& rules, const std::string& rule) {
  for (size_t i = 0; i < rules.size(); ++i)
    if (rules[i] == rule) return static_cast<int>(i);
  return -1;
}

TEST(FirewallRuleset, ReplacesTheTableInOneInputAndRefusesByDefault) {
  const std::string text = Text(Connected());
  // rfind at position 0 tests for a prefix. The empty table declaration lets the delete succeed
  // even when no table exists, and the full table follows in the same input.
  EXPECT_EQ(text.rfind("table inet tesmira {}\n"
                       "delete table inet tesmira\n"
                       "table inet tesmira {\n",
                       0),
            0u);
  EXPECT_TRUE(text.ends_with("}\n"));
  // Index 0 of each base chain is its header, and all three drop by default.
  EXPECT_EQ(Chain(text, "input")[0], "type filter hook input priority filter; policy drop;");
  EXPECT_EQ(Chain(text, "output")[0], "type filter hook output priority filter; policy drop;");
  EXPECT_EQ(Chain(text, "forward")[0], "type filter hook forward priority filter; policy drop;");
  // Output and forward end by handing over to the refuse chain, so what reaches the end is
  // actively refused rather than left to the silent drop policy.
  EXPECT_EQ(Chain(text, "output").back(), "jump refuse");
  EXPECT_EQ(Chain(text, "forward").back(), "jump refuse");
  // The refuse chain answers TCP with a reset and everything else with an ICMP admin-prohibited
  // reject.
  EXPECT_EQ(Chain(text, "refuse"),
            (std::vector<std::string>{"meta l4proto tcp reject with tcp reset",
                                      "reject with icmpx type admin-prohibited"}));
}

// Each rule that matters, and what must come before what: a later accept never undoes an
// earlier refusal.
TEST(FirewallRuleset, RulesOfAConnectionInTheirOrder) {
  const std::string text = Text(Connected());
  const auto output = Chain(text, "output");
  const auto input = Chain(text, "input");
  // The account set is printed sorted, and the server is matched by exact address, protocol and
  // port.
  const std::string engine = "meta skuid { 0, 65534 } ip daddr 203.0.113.1 udp dport 1194 accept";
  const std::string pushedDns =
      "oifname \"tesmira0\" ip daddr { 100.64.0.1 } meta l4proto { tcp, udp } th dport { 53, 853 } "
      "accept";
  // Refuses DNS and DNS-over-TLS ports to any address the earlier accepts did not allow.
  const std::string otherDns = "meta l4proto { tcp, udp } th dport { 53, 853 } jump refuse";
  const std::string tunnel = "oifname \"tesmira0\" meta nfproto ipv4 accept";
  // Loopback is accepted right after the header, at index 1.
  EXPECT_EQ(Position(output, "oif \"lo\" accept"), 1);
  // A server on port 53 is still reachable by the engine.
  EXPECT_LT(Position(output, engine), Position(output, otherDns));
  EXPECT_GE(Position(output, engine), 0);
  EXPECT_LT(Position(output, pushedDns), Position(output, otherDns));
  EXPECT_GE(Position(output, pushedDns), 0);
  // The DNS refusal must come before the general tunnel accept, or DNS to any address would leave
  // through the tunnel.
  EXPECT_LT(Position(output, otherDns), Position(output, tunnel));
  // Traffic carrying the tunnel's source address on any other device is refused before DHCP is
  // accepted, and after the tunnel accept.
  EXPECT_LT(Position(output, "oifname != \"tesmira0\" ip saddr { 100.64.0.2 } jump refuse"),
            Position(output, "udp sport 68 udp dport 67 accept"));
  EXPECT_GE(Position(output, "oifname != \"tesmira0\" ip saddr { 100.64.0.2 } jump refuse"),
            Position(output, tunnel));
  // Replies are taken on input only: output has no conntrack rule at all, so a connection
  // made before the table keeps no way out.
  EXPECT_THAT(Chain(text, "output"), Not(testing::Contains(HasSubstr("ct state"))));
  EXPECT_EQ(Position(input, "iif \"lo\" accept"), 1);
  // Packets addressed to the tunnel address that arrive on another interface are dropped before
  // the conntrack accept could let them in.
  EXPECT_LT(Position(input, "iifname != \"tesmira0\" ip daddr { 100.64.0.2 } drop"),
            Position(input, "ct state established,related accept"));
  EXPECT_GE(Position(input, "iifname \"tesmira0\" meta nfproto ipv4 accept"), 0);
  // Input refuses by dropping only; it has no reject rules.
  EXPECT_THAT(input, Not(testing::Contains(HasSubstr("reject"))));
}

TEST(FirewallRuleset, WhatEachChoiceAdds) {
  // present entries must appear as whole lines of the text. absent entries must not appear
  // anywhere, even as part of a line.
  struct Case {
    const char* name;
    void (*change)(firewall::Plan&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"before the tunnel is known",
       [](firewall::Plan& plan) {
         // With no device, no rule may name an interface at all.
         plan.tunnelDevice.clear();
         plan.tunnelAddresses.clear();
         plan.dnsServers.clear();
       },
       {"meta l4proto { tcp, udp } th dport { 53, 853 } jump refuse"},
       {"tesmira0", "oifname \"", "iifname \""}},
      {"no DNS pushed: DNS through the tunnel to any address",
       [](firewall::Plan& plan) { plan.dnsServers.clear(); },
       {"oifname \"tesmira0\" meta nfproto ipv4 meta l4proto { tcp, udp } th dport { 53, 853 } "
        "accept"},
       {"ip daddr { 100.64.0.1 }"}},
      {"IPv6 through the tunnel",
       [](firewall::Plan& plan) {
         plan.tunnelCarriesIpv6 = true;
         // The uppercase, zero-padded address is expected back as "fd00::2", so addresses are
         // printed in normalized form.
         plan.tunnelAddresses.push_back("FD00:0:0::2");
         plan.dnsServers.push_back("fd00::1");
       },
       {"oifname \"tesmira0\" accept", "iifname \"tesmira0\" accept",
        "oifname \"tesmira0\" ip6 daddr { fd00::1 } meta l4proto { tcp, udp } th dport { 53, 853 } "
        "accept",
        "iifname != \"tesmira0\" ip6 daddr { fd00::2 } drop"},
       {"meta nfproto ipv4"}},
      {"IPv6 DNS of a tunnel without IPv6 is not used",
       [](firewall::Plan& plan) { plan.dnsServers = {"fd00::1"}; },
       {},
       {"fd00::1", "th dport { 53, 853 } accept"}},
      {"the local network",
       [](firewall::Plan& plan) { plan.allowLocalNetwork = true; },
       {"ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, "
        "255.255.255.255 } accept",
        "ip6 daddr { fe80::/10, fc00::/7, ff00::/8 } accept",
        "ip saddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept"},
       {}},
      {"no local network by default",
       [](firewall::Plan&) {},
       {},
       {"10.0.0.0/8", "fc00::/7", "ff00::/8", "224.0.0.0/4"}},
      {"a TCP server on IPv6, accounts sorted once",
       [](firewall::Plan& plan) {
         // "2001:DB8::0:1" is expected to come back as "2001:db8::1".
         plan.servers = {{"2001:DB8::0:1", 443, "tcp"}};
         // The unsorted list with a duplicate, {65534, 0, 65534}, becomes the set { 0, 65534 }.
         plan.engineUids = {65534, 0, 65534};
       },
       {"meta skuid { 0, 65534 } ip6 daddr 2001:db8::1 tcp dport 443 accept"},
       {"203.0.113.1"}},
      {"every resolved address of a server",
       [](firewall::Plan& plan) {
         // Each server address gets its own engine rule with the same accounts.
         plan.servers.push_back({"203.0.113.2", 1194, "udp"});
       },
       {"meta skuid { 0, 65534 } ip daddr 203.0.113.1 udp dport 1194 accept",
        "meta skuid { 0, 65534 } ip daddr 203.0.113.2 udp dport 1194 accept"},
       {}},
      {"no server: nothing for the engine",
       [](firewall::Plan& plan) {
         // Servers and accounts are cleared together, because clearing only the accounts is
         // refused by the hostile-values test.
         plan.servers.clear();
         plan.engineUids.clear();
       },
       {},
       {"skuid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firewall::Plan plan = Connected();
    c.change(plan);
    const std::string text = Text(plan);
    // Wrapping the rule in a tab and a newline keeps a longer rule from matching as a substring.
    for (const std::string& rule : c.present) EXPECT_THAT(text, HasSubstr("\t" + rule + "\n"));
    for (const std::string& rule : c.absent) EXPECT_THAT(text, Not(HasSubstr(rule)));
  }
}

TEST(FirewallRuleset, HostileOrMalformedValuesAreRefusedWhole) {
  struct Case {
    void (*change)(firewall::Plan&);
    const char* error;
  };
  const Case cases[] = {
      {[](firewall::Plan& p) { p.servers[0].address = "203.0.113.1 accept; flush ruleset"; },
       "not a server address: \"203.0.113.1 accept; flush ruleset\""},
      {[](firewall::Plan& p) { p.servers[0].address = "203.0.113.1\n"; }, "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = std::string("203.0.113.1\0x", 13); },
       "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = "fe80::1%eth0"; }, "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = "vpn.example.test"; },
       "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = "0.0.0.0"; }, "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = "::"; }, "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = "224.0.0.1"; }, "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = "255.255.255.255"; }, "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].address = "ff02::1"; }, "not a server address"},
      {[](firewall::Plan& p) { p.servers[0].port = 0; }, "not a port: 0"},
      {[](firewall::Plan& p) { p.servers[0].port = 65536; }, "not a port: 65536"},
      {[](firewall::Plan& p) { p.servers[0].protocol = "icmp"; }, "not a protocol: \"icmp\""},
      {[](firewall::Plan& p) { p.servers[0].protocol = "udp dport 1-65535"; }, "not a protocol"},
      {[](firewall::Plan& p) { p.servers.resize(33, p.servers[0]); }, "more than 32 server"},
      {[](firewall::Plan& p) { p.engineUids = {4294967295u}; }, "not an account: 4294967295"},
      {[](firewall::Plan& p) { p.engineUids.clear(); }, "without the engine's accounts"},
      {[](firewall::Plan& p) { p.engineUids.assign(9, 7); }, "more than 8 accounts"},
      {[](firewall::Plan& p) { p.tunnelDevice = "tun0\" accept"; },
       "not a device name: \"tun0\" accept\""},
      {[](firewall::Plan& p) { p.tunnelDevice = "tun*"; }, "not a device name"},
      {[](firewall::Plan& p) { p.tunnelDevice = "a-very-long-name0"; }, "not a device name"},
      {[](firewall::Plan& p) { p.tunnelDevice = "-tun"; }, "not a device name"},
      {[](firewall::Plan& p) { p.tunnelDevice = "tun\x01"; }, "not a device name: \"tun?\""},
      {[](firewall::Plan& p) { p.tunnelAddresses = {"100.64.0.2/28"}; },
       "not an address among the tunnel addresses: \"100.64.0.2/28\""},
      {[](firewall::Plan& p) { p.dnsServers = {"100.64.0.1 } accept"}; },
       "not an address among the DNS servers"},
      {[](firewall::Plan& p) { p.dnsServers.assign(17, "100.64.0.1"); }, "more than 16 DNS"},
      {[](firewall::Plan& p) {
         // The device is cleared while the DNS server stays. The before-the-tunnel case, which
         // clears the DNS servers too, is accepted.
         p.tunnelDevice.clear();
         p.tunnelAddresses.clear();
       },
       "without a tunnel device"},
  };
  for (const Case& c : cases) {
    firewall::Plan plan = Connected();
    c.change(plan);
    // The preset "untouched" proves that a refusal leaves the output string as it was.
    std::string text = "untouched", error;
    EXPECT_FALSE(firewall::RulesetText(plan, &text, &error)) << c.error;
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_EQ(text, "untouched");
    // Nothing is run for such a plan.
    dns::RecordingRunner runner;
    // Apply refuses the same plan, and the recording runner shows it does so before any command is
    // run.
    EXPECT_FALSE(firewall::Apply(plan, {"/usr/sbin/nft", &runner}, &error));
    EXPECT_TRUE(runner.calls.empty());
  }
}

TEST(FirewallNft, ApplyAndLiftFeedNftOneTransactionEach) {
  dns::RecordingRunner runner;
  // The nft path and the runner that stands in for running it.
  const firewall::Nft nft{"/usr/sbin/nft", &runner};
  std::string error;
  ASSERT_TRUE(firewall::Apply(Connected(), nft, &error)) << error;
  ASSERT_TRUE(firewall::Lift(nft, &error)) << error;
  ASSERT_EQ(runner.calls.size(), 2u);
  // Both calls read their input from stdin through "-f -".
  const std::vector<std::string> fromInput{"/usr/sbin/nft", "-f", "-"};
  EXPECT_EQ(runner.calls[0].argv, fromInput);
  // Apply feeds exactly the text RulesetText produces.
  EXPECT_EQ(runner.calls[0].input, Text(Connected()));
  EXPECT_EQ(runner.calls[1].argv, fromInput);
  // An empty table first, so that deleting one that is not there is no error.
  EXPECT_EQ(runner.calls[1].input, "table inet tesmira {}\ndelete table inet tesmira\n");
}

TEST(FirewallNft, FailuresAreOneLineForTheDialog) {
  dns::RecordingRunner runner;
  // The answer is exit status 1 with nft's three-line diagnostic. The expected error keeps only
  // the first line after its "/dev/stdin:5:3-46: " location, and drops the echoed rule and the
  // caret line.
  runner.answer = [](const dns::RecordingRunner::Call&) {
    return dns::RecordingRunner::Answer{
        1,
        "/dev/stdin:5:3-46: Error: Could not process rule: Operation not supported\n"
        "\t\tct state established,related accept\n\t\t^^^^^^^^\n"};
  };
  std::string error;
  EXPECT_FALSE(firewall::Apply(Connected(), {"/usr/sbin/nft", &runner}, &error));
  EXPECT_EQ(error, "nft failed: Error: Could not process rule: Operation not supported");
  EXPECT_FALSE(firewall::Lift({"/usr/sbin/nft", &runner}, &error));
  EXPECT_EQ(error, "nft failed: Error: Could not process rule: Operation not supported");

  // For a timed-out run, the runner's own message is passed on after the "nft failed: " prefix.
  runner.answer = [](const dns::RecordingRunner::Call&) {
    return dns::RecordingRunner::Answer{dns::kRunTimedOut,
                                        "/usr/sbin/nft did not finish within 5 s and was stopped"};
  };
  EXPECT_FALSE(firewall::Apply(Connected(), {"/usr/sbin/nft", &runner}, &error));
  EXPECT_EQ(error, "nft failed: /usr/sbin/nft did not finish within 5 s and was stopped");
  // With empty output, the error falls back to the exit status, here "exit status 1".
  runner.answer = [](const dns::RecordingRunner::Call&) {
    return dns::RecordingRunner::Answer{1, ""};
  };
  EXPECT_FALSE(firewall::Lift({"/usr/sbin/nft", &runner}, &error));
  EXPECT_EQ(error, "nft failed: exit status 1");

  // Without nft nothing is run, and blocking is not pretended.
  runner.calls.clear();
  // An empty nft path means nft is missing: Apply fails with a message of its own, and Lift fails
  // too.
  EXPECT_FALSE(firewall::Apply(Connected(), {"", &runner}, &error));
  EXPECT_EQ(error, "nft (nftables) is not installed");
  EXPECT_FALSE(firewall::Lift({"", &runner}, &error));
  // Neither call runs anything, since calls was emptied just above.
  EXPECT_TRUE(runner.calls.empty());
}

TEST(FirewallNft, LeftoverTableIsRemovedOnlyWhenThere) {
  // The list answer goes to "nft list tables", and the delete answer goes to any other call. The
  // last three fields are the expected return value, the note and the number of calls.
  struct Case {
    int listStatus;
    std::string tables;
    int deleteStatus;
    bool result;
    std::string note;
    size_t calls;
  };
  const Case cases[] = {
      {0, "table inet filter\ntable ip nat\n", 0, true, "", 1},
      // A table of another family or a longer name is not ours.
      {0, "table ip tesmira\ntable inet tesmira2\n", 0, true, "", 1},
      {0, "table inet filter\ntable inet tesmira\n", 0, true,
       "removed the firewall table of an earlier connection (inet tesmira)", 2},
      {1, "Error: Could not receive tables from kernel: Operation not permitted\n", 0, false,
       "nft failed: Error: Could not receive tables from kernel: Operation not permitted", 1},
      {0, "table inet tesmira\n", 1, false,
       "the firewall table of an earlier connection could not be removed: nft failed: Error: "
       "busy",
       2},
  };
  for (const Case& c : cases) {
    dns::RecordingRunner runner;
    // The listing call is recognized by its three-word argv with "list" second.
    runner.answer = [&c](const dns::RecordingRunner::Call& call) {
      if (call.argv.size() == 3 && call.argv[1] == "list")
        return dns::RecordingRunner::Answer{c.listStatus, c.tables};
      // A failed delete's output, "Error: busy", appears in the note after the "nft failed: "
      // prefix.
      return dns::RecordingRunner::Answer{c.deleteStatus, "Error: busy\n"};
    };
    // Starting from "stale" shows that the note is always overwritten, even with an empty string.
    std::string note = "stale";
    EXPECT_EQ(firewall::RemoveLeftover({"/usr/sbin/nft", &runner}, &note), c.result) << c.tables;
    EXPECT_EQ(note, c.note);
    ASSERT_EQ(runner.calls.size(), c.calls);
    EXPECT_EQ(runner.calls[0].argv, (std::vector<std::string>{"/usr/sbin/nft", "list", "tables"}));
    if (c.calls == 2) {
      EXPECT_EQ(runner.calls[1].input, "table inet tesmira {}\ndelete table inet tesmira\n");
    }
  }
  dns::RecordingRunner runner;
  std::string note;
  // With no nft there is nothing to remove, so the call succeeds with an empty note.
  EXPECT_TRUE(firewall::RemoveLeftover({"", &runner}, &note));
  EXPECT_EQ(note, "");
}

}  // namespace
