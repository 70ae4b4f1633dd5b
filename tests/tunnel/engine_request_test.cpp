// The request is all that crosses into root: every rule of it, accepted and refused.

#include <gtest/gtest.h>

#include <string>

#include "tunnel/engine_request.h"

namespace {

// One parsed text and what parsing must answer: the exact refusal text, compared whole, so any
// rewording in the parser must be made here too.
struct RequestCase {
  const char* name;
  std::string text;
  std::string refusal;  // empty: accepted
};

// gtest prints a parameter through this overload, so a failing case is shown by its name rather
// than by texts up to thousands of bytes long.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// Builds a well-formed six-line frame in the fixed key order, each line ending in a line feed. The
// defaults are all accepted, so a case varies only the field it tests. Request("localhost") gives
// host=localhost, port=1194, user=alice, password=pw, block=1 and local=0.
std::string Request(const std::string& host, const std::string& port = "1194",
                    const std::string& user = "alice", const std::string& password = "pw",
                    const std::string& block = "1", const std::string& local = "0") {
  return "host=" + host + "\nport=" + port + "\nuser=" + user + "\npassword=" + password +
         "\nblock=" + block + "\nlocal=" + local + "\n";
}

// The first four lines of a frame, without block= and local=. As a char array it must be wrapped
// in std::string before more lines are joined to it.
const char kFourLines[] = "host=h.example\nport=1\nuser=a\npassword=p\n";

// Refusal texts shared by many host and port cases; they must match the parser's wording byte for
// byte.
const std::string kBadHost = "the host is neither an IP address nor a DNS name";
const std::string kBadPort = "the port is not a number from 1 to 65535";

// Runs the single test below once for every RequestCase listed in the instantiation at the end.
class EngineRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(EngineRequestTest, AcceptsOnlyWhatTheRulesAllow) {
  const RequestCase& c = GetParam();
  tunnel::EngineRequest request;
  // An empty expectation makes this an acceptance check too: any refusal text fails it.
  EXPECT_EQ(tunnel::ParseEngineRequest(c.text, &request), c.refusal);
  if (c.refusal.empty()) {
    // Accepted text must come back byte for byte from the parsed fields. So the parser keeps
    // values as sent, such as the blank in "p w" and the UTF-8 bytes of a user name, and the
    // writer keeps the key order and the closing line feed.
    EXPECT_EQ(tunnel::EngineRequestText(request), c.text);
  }
}

// Covers all four pairs of the two flags, which the table below only tries as strings.
TEST(EngineRequest, TheTwoChoicesArriveAsSent) {
  for (const bool block : {false, true}) {
    for (const bool local : {false, true}) {
      tunnel::EngineRequest sent{"vpn.example", "1194", "alice", "pw", block, local};
      // Filled with the opposite flags, so a parse that left either flag untouched fails the
      // checks below.
      tunnel::EngineRequest read{"x", "1", "x", "x", !block, !local};
      // ASSERT rather than EXPECT: the flags of a refused parse say nothing, so the test stops
      // there.
      ASSERT_EQ(tunnel::ParseEngineRequest(tunnel::EngineRequestText(sent), &read), "");
      EXPECT_EQ(read.blockOutside, block);
      EXPECT_EQ(read.allowLocalNetwork, local);
    }
  }
}

// Limits are tested on both sides. A 253-byte host (labels of 63, 63, 63 and 61 bytes plus three
// dots) passes and 254 bytes fail; a 63-byte label passes and 64 fails; users of 255 and passwords
// of 128 bytes pass, and one byte more fails. The oversized text is 56 frame bytes plus 4096, and
// its length refusal is reported ahead of its extra line. crlf passes the line checks and fails on
// the carriage return left in the host. Each case name becomes the test's name, so names must stay
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, EngineRequestTest,
    ::testing::Values(
        RequestCase{"ipv4", Request("192.0.2.1"), ""},
        RequestCase{"ipv6", Request("2001:db8::1"), ""},
        RequestCase{"ipv6_mapped", Request("::ffff:192.0.2.1"), ""},
        RequestCase{"dns_name", Request("vpn-1.example.com"), ""},
        RequestCase{"single_label", Request("localhost"), ""},
        RequestCase{"longest_values",
                    Request(std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd'),
                            "65535", std::string(255, 'u'), std::string(128, 'p')),
                    ""},
        RequestCase{"blanks_inside_password", Request("h.example", "1", "a b", "p w"), ""},
        RequestCase{"utf8_user", Request("h.example", "1", "j\xC3\xBCrgen", "pw"), ""},
        // Host: nothing that could be read as an option or a second directive.
        RequestCase{"host_option", Request("--plugin"), kBadHost},
        RequestCase{"host_leading_hyphen", Request("-x.example"), kBadHost},
        RequestCase{"host_label_trailing_hyphen", Request("x-.example"), kBadHost},
        RequestCase{"host_blank", Request("10.0.0.1 1195"), kBadHost},
        RequestCase{"host_empty", Request(""), "the host is empty"},
        RequestCase{"host_empty_label", Request("a..b"), kBadHost},
        RequestCase{"host_trailing_dot", Request("vpn.example."), kBadHost},
        RequestCase{"host_too_long",
                    Request(std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                            std::string(63, 'c') + "." + std::string(62, 'd')),
                    kBadHost},
        RequestCase{"host_label_too_long", Request(std::string(64, 'a') + ".example"), kBadHost},
        RequestCase{"host_numeric_last_label", Request("1.2.3.999"), kBadHost},
        RequestCase{"host_ipv4_leading_zero", Request("010.0.0.1"), kBadHost},
        RequestCase{"host_ipv6_zone", Request("fe80::1%eth0"), kBadHost},
        RequestCase{"host_zero_after_ipv6", Request(std::string("2001:db8::1\0\0", 13)), kBadHost},
        RequestCase{"host_zero_after_ipv4", Request(std::string("192.0.2.1\0", 10)), kBadHost},
        RequestCase{"host_underscore", Request("a_b.example"), kBadHost},
        RequestCase{"host_cr", Request("a.example\r"), kBadHost},
        RequestCase{"port_zero", Request("h.example", "0"), kBadPort},
        RequestCase{"port_leading_zero", Request("h.example", "01194"), kBadPort},
        RequestCase{"port_too_big", Request("h.example", "65536"), kBadPort},
        RequestCase{"port_sign", Request("h.example", "+1194"), kBadPort},
        RequestCase{"port_blank", Request("h.example", "1194 "), kBadPort},
        RequestCase{"port_empty", Request("h.example", ""), kBadPort},
        RequestCase{"user_empty", Request("h.example", "1", ""), "the user name is empty"},
        RequestCase{"user_too_long", Request("h.example", "1", std::string(256, 'u')),
                    "the user name is longer than 255 bytes"},
        RequestCase{"user_control", Request("h.example", "1", "a\tb"),
                    "the user name holds a control character"},
        RequestCase{"password_empty", Request("h.example", "1", "a", ""), "the password is empty"},
        RequestCase{"password_too_long", Request("h.example", "1", "a", std::string(129, 'p')),
                    "the password is longer than 128 bytes"},
        RequestCase{"password_delete", Request("h.example", "1", "a", "p\x7F"),
                    "the password holds a control character"},
        RequestCase{"password_zero", Request("h.example", "1", "a", std::string("p\0q", 3)),
                    "the password holds a control character"},
        RequestCase{"unblocked_with_local", Request("h.example", "1", "a", "p", "0", "1"), ""},
        // The two choices: one byte each, nothing else.
        RequestCase{"block_word", Request("h.example", "1", "a", "p", "yes"),
                    "block= is neither 0 nor 1"},
        RequestCase{"block_empty", Request("h.example", "1", "a", "p", ""),
                    "block= is neither 0 nor 1"},
        RequestCase{"block_two", Request("h.example", "1", "a", "p", "2"),
                    "block= is neither 0 nor 1"},
        RequestCase{"block_blank", Request("h.example", "1", "a", "p", "1 "),
                    "block= is neither 0 nor 1"},
        RequestCase{"local_leading_zero", Request("h.example", "1", "a", "p", "1", "01"),
                    "local= is neither 0 nor 1"},
        RequestCase{"local_cr", Request("h.example", "1", "a", "p", "1", "0\r"),
                    "local= is neither 0 nor 1"},
        // The frame: six lines, these keys, this order, nothing more.
        RequestCase{"keys_out_of_order",
                    "port=1\nhost=h.example\nuser=a\npassword=p\nblock=1\nlocal=0\n",
                    "line 1 is not host=..."},
        RequestCase{"unknown_key",
                    "host=h.example\nport=1\nuser=a\nplugin=x.so\nblock=1\nlocal=0\n",
                    "line 4 is not password=..."},
        RequestCase{"choices_swapped", std::string(kFourLines) + "local=0\nblock=1\n",
                    "line 5 is not block=..."},
        RequestCase{"key_with_blank",
                    "host =h.example\nport=1\nuser=a\npassword=p\nblock=1\nlocal=0\n",
                    "line 1 is not host=..."},
        // What an older program sends: four lines alone are not taken as "no blocking".
        RequestCase{"four_lines", kFourLines, "the request is not six lines"},
        RequestCase{"seventh_line", Request("h.example") + "config=/root/x\n",
                    "the request has more than six lines"},
        RequestCase{"no_last_line_feed",
                    "host=h.example\nport=1\nuser=a\npassword=p\nblock=1\nlocal=0",
                    "the request is not six lines"},
        RequestCase{"crlf",
                    "host=h.example\r\nport=1\r\nuser=a\r\npassword=p\r\nblock=1\r\nlocal=0\r\n",
                    kBadHost},
        RequestCase{"empty", "", "the request is not six lines"},
        RequestCase{"oversized", Request("h.example", "1", "a", "p") + std::string(4096, 'x'),
                    "the request is longer than 4096 bytes"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

}  // namespace
