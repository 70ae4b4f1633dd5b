// Reading what the server pushed from openvpn's script environment: every value is network
// input, so the table holds the shapes a hostile server can send next to the ordinary ones.
#include "dns/pushed_dns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using Env = std::map<std::string, std::string>;

// Adapts a map to the name-lookup callback ReadPushedDns takes. With refused left null, notes are
// not collected.
dns::PushedDns Read(const Env& env, std::vector<std::string>* refused = nullptr) {
  return dns::ReadPushedDns(
      [&env](const char* name) -> const char* {
        const auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
      },
      refused);
}

// Always sets dev to tun0 and numbers the options from 1 without gaps, so every option given is
// within reach of the reader.
Env WithOptions(const std::vector<std::string>& options) {
  Env env{{"dev", "tun0"}};
  for (std::size_t i = 0; i < options.size(); ++i)
    env["foreign_option_" + std::to_string(i + 1)] = options[i];
  return env;
}

// One row of the table. The three lists are the exact results expected in order, and refusedCount
// is the number of notes expected, one per refused option.
struct OptionCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> servers;
  std::vector<std::string> domains;
  std::vector<std::string> searchDomains;
  std::size_t refusedCount;
};

// Lets gtest show the case's name in failure output instead of the struct's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class ReadPushedDnsTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ReadPushedDnsTable, KeepsValidValuesAndRefusesTheRest) {
  const OptionCase& c = GetParam();
  std::vector<std::string> refused;
  const dns::PushedDns pushed = Read(WithOptions(c.options), &refused);
  EXPECT_EQ(pushed.device, "tun0");
  EXPECT_THAT(pushed.servers, ElementsAreArray(c.servers));
  EXPECT_THAT(pushed.domains, ElementsAreArray(c.domains));
  EXPECT_THAT(pushed.searchDomains, ElementsAreArray(c.searchDomains));
  EXPECT_EQ(refused.size(), c.refusedCount) << ::testing::PrintToString(refused);
}

// 63 characters is the longest label kept. The same run plus one more 'a' is refused as a
// 64-character label in malformed_domains.
const std::string k63(63, 'a');

// Rows to note: DNS takes IPv6 too, but DNS6 refuses IPv4. Uppercase, uncompressed IPv6 comes out
// compressed and lowercase. Repeats are dropped silently, keeping first-seen order. A trailing dot
// is removed from a domain. Options other than DNS, DNS6, DOMAIN and DOMAIN-SEARCH are ignored
// with no note. Each malformed value, such as the 11 addresses and 12 domains, gives exactly one
// note. In the last row, 63+1+63+1+63+1+61 = 253 characters is kept, while the same name with 62
// 'b's (254) is refused.
INSTANTIATE_TEST_SUITE_P(
    Options, ReadPushedDnsTable,
    ::testing::Values(
        OptionCase{"ipv4", {"dhcp-option DNS 10.8.0.1"}, {"10.8.0.1"}, {}, {}, 0},
        OptionCase{"ipv6_as_dns6", {"dhcp-option DNS6 fd00::1"}, {"fd00::1"}, {}, {}, 0},
        OptionCase{"ipv6_after_dns", {"dhcp-option DNS fd00::1"}, {"fd00::1"}, {}, {}, 0},
        OptionCase{"ipv6_made_canonical",
                   {"dhcp-option DNS6 FD00:0:0:0:0:0:0:0001"},
                   {"fd00::1"},
                   {},
                   {},
                   0},
        OptionCase{"several_servers_in_order_once",
                   {"dhcp-option DNS 10.8.0.1", "dhcp-option DNS 10.8.0.2",
                    "dhcp-option DNS 10.8.0.1", "dhcp-option DNS6 fd00::53"},
                   {"10.8.0.1", "10.8.0.2", "fd00::53"},
                   {},
                   {},
                   0},
        OptionCase{"domains_and_search_domains",
                   {"dhcp-option DOMAIN vpn.example.test", "dhcp-option DOMAIN-SEARCH a.test",
                    "dhcp-option DOMAIN-SEARCH b-c.test.", "dhcp-option DOMAIN vpn.example.test"},
                   {},
                   {"vpn.example.test"},
                   {"a.test", "b-c.test"},
                   0},
        OptionCase{"other_options_ignored_silently",
                   {"dhcp-option WINS 10.8.0.9", "dhcp-option NTP 10.8.0.9",
                    "route-gateway 10.8.0.1", "dhcp-option DNS 10.8.0.1"},
                   {"10.8.0.1"},
                   {},
                   {},
                   0},
        OptionCase{"malformed_addresses",
                   {"dhcp-option DNS 10.8.0.256", "dhcp-option DNS 010.8.0.1",
                    "dhcp-option DNS 10.8.0", "dhcp-option DNS fe80::1%tun0",
                    "dhcp-option DNS6 10.8.0.1", "dhcp-option DNS ns.example.test",
                    "dhcp-option DNS 10.8.0.1;reboot", "dhcp-option DNS -h",
                    "dhcp-option DNS 10.8.0.1 10.8.0.2", "dhcp-option DNS", "dhcp-option DNS "},
                   {},
                   {},
                   {},
                   11},
        OptionCase{
            "malformed_domains",
            {"dhcp-option DOMAIN -a.test", "dhcp-option DOMAIN a-.test",
             "dhcp-option DOMAIN a..test", "dhcp-option DOMAIN .test",
             "dhcp-option DOMAIN a.test..", "dhcp-option DOMAIN a_b.test",
             "dhcp-option DOMAIN 10.8.0.1", "dhcp-option DOMAIN a.123",
             "dhcp-option DOMAIN " + k63 + "a.test", "dhcp-option DOMAIN a\nnameserver 1.2.3.4",
             "dhcp-option DOMAIN ~.", "dhcp-option DOMAIN-SEARCH a test"},
            {},
            {},
            {},
            12},
        OptionCase{
            "longest_valid_label_and_name",
            {"dhcp-option DOMAIN " + k63 + ".test",
             "dhcp-option DOMAIN " + k63 + "." + k63 + "." + k63 + "." + std::string(61, 'b'),
             "dhcp-option DOMAIN " + k63 + "." + k63 + "." + k63 + "." + std::string(62, 'b')},
            {},
            {k63 + ".test", k63 + "." + k63 + "." + k63 + "." + std::string(61, 'b')},
            {},
            1}),
    [](const auto& info) { return std::string(info.param.name); });

// Twelve servers and twenty domains, both past their bounds.
TEST(ReadPushedDns, BoundsServersDomainsAndOptions) {
  std::vector<std::string> options;
  for (int i = 1; i <= 12; ++i) options.push_back("dhcp-option DNS 10.8.0." + std::to_string(i));
  for (int i = 1; i <= 20; ++i)
    options.push_back("dhcp-option DOMAIN d" + std::to_string(i) + ".test");
  std::vector<std::string> refused;
  const dns::PushedDns pushed = Read(WithOptions(options), &refused);
  EXPECT_EQ(pushed.servers.size(), dns::kMaxServers);
  EXPECT_EQ(pushed.servers.back(), "10.8.0.8");
  EXPECT_EQ(pushed.domains.size(), dns::kMaxDomains);
  // 4 servers and 4 domains too many: 8 notes, within the notes' own bound.
  EXPECT_EQ(refused.size(), 8u);
  EXPECT_THAT(refused.front(), HasSubstr("more than 8 DNS servers"));

  // A flood of options: reading stops at the bound, and the notes stay bounded too.
  options.clear();
  // A thousand invalid options, far past kMaxForeignOptions.
  for (int i = 0; i < 1000; ++i) options.push_back("dhcp-option DNS bad" + std::to_string(i));
  refused.clear();
  Read(WithOptions(options), &refused);
  // Only kMaxRefused detailed notes are kept, plus one summary.
  ASSERT_EQ(refused.size(), dns::kMaxRefused + 1);
  // The summary counts the refusals beyond the first kMaxRefused out of kMaxForeignOptions + 1 in
  // all. The options after the bound add nothing to it, so the 1000 does not appear.
  EXPECT_EQ(
      refused.back(),
      "and " + std::to_string(dns::kMaxForeignOptions + 1 - dns::kMaxRefused) + " more refused");
  // Notes follow option order, so the last detailed note names bad15, the sixteenth option.
  EXPECT_THAT(refused[dns::kMaxRefused - 1], HasSubstr("dhcp-option DNS bad15"));
}

// foreign_option_2 is missing, so foreign_option_3 is never read, even though it is valid.
TEST(ReadPushedDns, StopsAtTheFirstMissingOption) {
  Env env = WithOptions({"dhcp-option DNS 10.8.0.1"});
  env["foreign_option_3"] = "dhcp-option DNS 10.8.0.3";
  EXPECT_THAT(Read(env).servers, ElementsAre("10.8.0.1"));
}

// An escape sequence, DEL and 500 more bytes in a value. The note about it keeps only printable
// ASCII and stays under 120 characters.
TEST(ReadPushedDns, RefusedNotesArePrintableAndShort) {
  std::vector<std::string> refused;
  Read(WithOptions({"dhcp-option DNS \x1b[31m\x7f" + std::string(500, 'x')}), &refused);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_LT(refused[0].size(), 120u);
  for (const char c : refused[0]) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << refused[0];
}

// Up to 15 of [A-Za-z0-9_.-] are kept, while 16 characters are refused. ".", "..", an empty name,
// a leading '-', '/', a space and non-ASCII are refused too.
TEST(ReadPushedDns, Device) {
  struct {
    const char* dev;
    const char* kept;
  } cases[] = {{"tun0", "tun0"},
               {"tap_vpn.1-a", "tap_vpn.1-a"},
               {"123456789012345", "123456789012345"},
               {"1234567890123456", ""},
               {".", ""},
               {"..", ""},
               {"", ""},
               {"-h", ""},
               {"tun/0", ""},
               {"tun 0", ""},
               {"tün0", ""}};
  for (const auto& c : cases) {
    std::vector<std::string> refused;
    const dns::PushedDns pushed = Read({{"dev", c.dev}}, &refused);
    EXPECT_EQ(pushed.device, c.kept) << c.dev;
    // An empty kept value means the device was refused, which must give exactly one note.
    EXPECT_EQ(refused.size(), *c.kept ? 0u : 1u) << c.dev;
  }
  std::vector<std::string> refused;
  EXPECT_EQ(Read({}, &refused).device, "");
  // With no dev at all, the device is empty and the one note says so.
  EXPECT_THAT(refused, ElementsAre(HasSubstr("no device name")));
}

TEST(ReadPushedDns, DefaultRoute) {
  struct {
    const char* name;
    Env extra;
    bool expected;
  } cases[] = {
      {"nothing", {}, false},
      // What openvpn 2.6 sets in --route-up for redirect-gateway def1, and for none.
      {"redirect_gateway_1", {{"redirect_gateway", "1"}}, true},
      {"redirect_gateway_0", {{"redirect_gateway", "0"}}, false},
      {"pushed_default_route",
       {{"route_network_1", "10.9.0.0"},
        {"route_netmask_1", "255.255.0.0"},
        {"route_network_2", "0.0.0.0"},
        {"route_netmask_2", "0.0.0.0"}},
       true},
      {"pushed_ordinary_route",
       {{"route_network_1", "0.0.0.0"}, {"route_netmask_1", "255.0.0.0"}},
       false},
      {"ipv6_redirect",
       {{"route_ipv6_network_1", "::/3"}, {"route_ipv6_network_2", "2000::/4"}},
       true},
      {"ipv6_default", {{"route_ipv6_network_1", "::/0"}}, true},
      {"ipv6_ordinary", {{"route_ipv6_network_1", "fd00::/64"}}, false},
  };
  for (const auto& c : cases) {
    Env env = WithOptions({"dhcp-option DNS 10.8.0.1"});
    // insert adds only the case's keys; dev and foreign_option_1 are left as WithOptions set them.
    env.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(Read(env).defaultRoute, c.expected) << c.name;
  }
}

// The tunnel's own addresses, for the firewall table: from the server, so checked like the rest.
TEST(ReadPushedDns, TunnelAddressesAreReadByFamily) {
  // Each address is checked against its own variable's family. A swapped pair gives two notes, an
  // uppercase IPv6 comes back lowercase, and a value holding a newline is refused.
  struct Case {
    const char* name;
    Env extra;
    std::string v4, v6;
    std::size_t refused;
  };
  for (const Case& c : {
           Case{"both",
                {{"ifconfig_local", "10.8.0.6"}, {"ifconfig_ipv6_local", "FD00::1000"}},
                "10.8.0.6",
                "fd00::1000",
                0},
           Case{"v4_only", {{"ifconfig_local", "10.8.0.6"}}, "10.8.0.6", "", 0},
           Case{"none", {}, "", "", 0},
           Case{"swapped_families",
                {{"ifconfig_local", "fd00::2"}, {"ifconfig_ipv6_local", "10.8.0.6"}},
                "",
                "",
                2},
           Case{"injection", {{"ifconfig_local", "10.8.0.6\nserver 1.2.3.4"}}, "", "", 1},
       }) {
    std::vector<std::string> refused;
    // No options, only dev, so the refused count comes from the addresses alone.
    Env env = WithOptions({});
    env.insert(c.extra.begin(), c.extra.end());
    const dns::PushedDns pushed = Read(env, &refused);
    EXPECT_EQ(pushed.tunnelAddress4, c.v4) << c.name;
    EXPECT_EQ(pushed.tunnelAddress6, c.v6) << c.name;
    EXPECT_EQ(refused.size(), c.refused) << c.name;
  }
}

// Encodes a fully filled PushedDns and decodes it back. The bad texts then check that every
// failure sets an error.
TEST(PushedDnsText, RoundTripsAndRefusesWhatBreaksARule) {
  dns::PushedDns pushed;
  pushed.device = "tun3";
  pushed.servers = {"10.8.0.1", "fd00::1"};
  pushed.domains = {"vpn.test"};
  pushed.searchDomains = {"a.test", "b.test"};
  pushed.defaultRoute = true;
  pushed.tunnelAddress4 = "10.8.0.6";
  pushed.tunnelAddress6 = "fd00::1000";
  dns::PushedDns decoded;
  std::string error;
  ASSERT_TRUE(dns::DecodePushedDns(dns::EncodePushedDns(pushed), &decoded, &error)) << error;
  EXPECT_EQ(decoded.device, pushed.device);
  EXPECT_EQ(decoded.servers, pushed.servers);
  EXPECT_EQ(decoded.domains, pushed.domains);
  EXPECT_EQ(decoded.searchDomains, pushed.searchDomains);
  EXPECT_TRUE(decoded.defaultRoute);
  EXPECT_EQ(decoded.tunnelAddress4, "10.8.0.6");
  EXPECT_EQ(decoded.tunnelAddress6, "fd00::1000");

  for (const char* bad : {"server 10.8.0.1\n",                   // no device
                          "device tun0\ndevice tun1\n",          // two devices
                          "device tun0\nserver 10.8.0.1",        // cut short
                          "device tun0\nserver 10.8.0.1 x\n",    // extra word
                          "device tun0\ndomain a.test.\n",       // not canonical
                          "device tun0\nsearch -a.test\n",       // breaks the rule
                          "device tun0\nnameserver 10.8.0.1\n",  // unknown line
                          "device tun0\ndefault-route yes\n", "device -tun0\n",
                          "device tun0\nlocal fd00::1\n",   // wrong family
                          "device tun0\nlocal6 FD00::1\n",  // not canonical
                          "device tun0\nlocal 10.8.0.6\nlocal 10.8.0.7\n"}) {
    EXPECT_FALSE(dns::DecodePushedDns(bad, &decoded, &error)) << bad;
    EXPECT_FALSE(error.empty());
    // decoded still holds the round-tripped values from above, so an empty device shows that a
    // failed decode clears its output.
    EXPECT_TRUE(decoded.device.empty()) << bad;
  }
  std::string many = "device tun0\n";
  // With i from 0 to 8, this writes nine server lines, one more than the eight the reader keeps.
  for (int i = 0; i <= 8; ++i) many += "server 10.8.0." + std::to_string(i + 1) + "\n";
  EXPECT_FALSE(dns::DecodePushedDns(many, &decoded, &error));
}

// The two flags choose which of IPv4 and IPv6 are accepted. An IPv4-mapped IPv6 address passes as
// IPv6 and keeps its dotted form.
TEST(CanonicalAddress, FamiliesAreChosenByTheCaller) {
  EXPECT_EQ(dns::CanonicalAddress("10.0.0.1", true, false), "10.0.0.1");
  EXPECT_EQ(dns::CanonicalAddress("10.0.0.1", false, true), "");
  EXPECT_EQ(dns::CanonicalAddress("::ffff:10.0.0.1", false, true), "::ffff:10.0.0.1");
  // The explicit length 10 puts the NUL and the 'x' inside the input, which is refused rather than
  // cut at the NUL.
  EXPECT_EQ(dns::CanonicalAddress(std::string_view("10.0.0.1\0x", 10), true, true), "");
  EXPECT_THAT(dns::CanonicalAddress(std::string(100, '1'), true, true), IsEmpty());
}

}  // namespace
