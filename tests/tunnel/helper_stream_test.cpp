#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tunnel/helper_stream.h"

namespace {

using tunnel::EngineState;
using tunnel::HelperRecord;
using tunnel::HelperStreamReader;

std::vector<HelperRecord> ReadAll(std::string_view bytes, bool* ok = nullptr) {
  HelperStreamReader reader;
  std::vector<HelperRecord> records;
  const bool fed = reader.Feed(bytes, &records);
  if (ok) *ok = fed;
  return records;
}

TEST(HelperStream, RecordsSurviveAnySplitOfTheStream) {
  const std::string stream = tunnel::EncodeHelperRecord("log", "engine says\nstate 5\nhello") +
                             tunnel::EncodeHelperRecord("state", "") +
                             tunnel::EncodeHelperRecord("say", std::string("a\0b", 3)) +
                             tunnel::EncodeHelperRecord("newkind", "x");
  EXPECT_EQ(stream.substr(0, 7), "log 25\n");
  // Byte by byte, and cut at every point in two pieces: the same four records.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    HelperStreamReader reader;
    std::vector<HelperRecord> records;
    ASSERT_TRUE(reader.Feed(std::string_view(stream).substr(0, cut), &records));
    ASSERT_TRUE(reader.Feed(std::string_view(stream).substr(cut), &records));
    ASSERT_EQ(records.size(), 4u) << "cut at " << cut;
    EXPECT_EQ(records[0].payload, "engine says\nstate 5\nhello");
    EXPECT_EQ(records[1].kind, "state");
    EXPECT_EQ(records[1].payload, "");
    EXPECT_EQ(records[2].payload, std::string("a\0b", 3));
    EXPECT_EQ(records[3].kind, "newkind");
    EXPECT_TRUE(reader.AtBoundary());
  }
  HelperStreamReader reader;
  std::vector<HelperRecord> records;
  for (char c : stream.substr(0, stream.size() - 1)) reader.Feed(std::string_view(&c, 1), &records);
  EXPECT_EQ(records.size(), 3u);
  EXPECT_FALSE(reader.AtBoundary());
}

// Text that is not a header ends the stream's trust for good: what follows cannot be told
// apart from record bytes any more.
TEST(HelperStream, MalformedHeadersBreakTheStream) {
  const char* const broken[] = {
      "Initialization Sequence Completed\n",  // loose text, as the helper never writes
      "log\n",
      "log 5x\n",
      "log -1\n",
      "log 05\nhello",
      "log  5\nhello",
      "Log 5\nhello",
      "l0g 5\nhello",
      " 5\nhello",
      "log 65537\n",
      "log 99999999999999999999999\n",
      "abcdefghijklmnopq 1\nx",  // a kind of 17 letters
      "log 1",                   // fine so far...
  };
  for (const char* text : broken) {
    bool ok = true;
    const std::vector<HelperRecord> records = ReadAll(text, &ok);
    if (std::string_view(text) == "log 1") {
      EXPECT_TRUE(ok);  // ...a header may still be on its way
      continue;
    }
    EXPECT_FALSE(ok) << text;
    EXPECT_TRUE(records.empty()) << text;
  }
  // A header that never ends is broken once it is longer than any header can be.
  bool ok = true;
  ReadAll(std::string(40, 'a'), &ok);
  EXPECT_FALSE(ok);
  HelperStreamReader reader;
  std::vector<HelperRecord> records;
  EXPECT_FALSE(reader.Feed("bad\n", &records));
  EXPECT_FALSE(reader.Feed(tunnel::EncodeHelperRecord("log", "x"), &records));
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(ReadAll(tunnel::EncodeHelperRecord("log", std::string(65536, 'x'))).size(), 1u);
}

TEST(HelperStream, EngineStatesAreReadAsStrictlyAsTheyAreWritten) {
  const EngineState up{"CONNECTED", "SUCCESS", "10.8.0.6", "2001:db8::1", 1194, "fd00::6"};
  EXPECT_EQ(tunnel::EncodeEngineState(up),
            "CONNECTED\nSUCCESS\n10.8.0.6\n2001:db8::1\n1194\nfd00::6");
  EngineState read;
  ASSERT_TRUE(tunnel::DecodeEngineState(tunnel::EncodeEngineState(up), &read));
  EXPECT_EQ(read, up);
  const EngineState bare{"RECONNECTING", "ping-restart", "", "", 0, ""};
  ASSERT_TRUE(tunnel::DecodeEngineState("RECONNECTING\nping-restart\n\n\n\n", &read));
  EXPECT_EQ(read, bare);

  const char* const refused[] = {
      "CONNECTED\nSUCCESS\n10.8.0.6\n127.0.0.1\n1194",      // five fields
      "CONNECTED\nSUCCESS\n10.8.0.6\n127.0.0.1\n1194\n\n",  // seven
      "HACKED\n\n\n\n\n",                                   // not a state
      "connected\n\n\n\n\n",                                // names are exact
      "CONNECTED\nbad\x01\n\n\n\n",                         // control byte in reason
      "CONNECTED\n\n010.8.0.6\n\n\n",                       // not inet_ntop's text
      "CONNECTED\n\nfd00::6\n\n\n",                         // IPv6 where IPv4 goes
      "CONNECTED\n\n\n\n\n10.8.0.6",                        // and the other way
      "CONNECTED\n\n\nfe80::1%eth0\n\n",                    // a zone
      "CONNECTED\n\n\n\n65536\n",                           // port out of range
      "CONNECTED\n\n\n\n0\n",                               // port 0 is written empty
      "CONNECTED\n\n\n\n01194\n",
      "CONNECTED\n\n\n\n+1\n",
  };
  for (const char* text : refused) EXPECT_FALSE(tunnel::DecodeEngineState(text, &read)) << text;
  EXPECT_FALSE(tunnel::DecodeEngineState(
      "RECONNECTING\n" + std::string(tunnel::kMaxStateReason + 1, 'r') + "\n\n\n\n", &read));
  EXPECT_EQ(tunnel::ShortReason(std::string("tls\terror\xff") + std::string(100, 'x')).size(),
            tunnel::kMaxStateReason);
  EXPECT_EQ(tunnel::ShortReason("tls\terror\xff"), "tls?error?");
}

TEST(HelperStream, ByteCountsAndDnsServers) {
  uint64_t in = 0, out = 0;
  ASSERT_TRUE(
      tunnel::DecodeByteCounts(tunnel::EncodeByteCounts(18446744073709551615u, 0), &in, &out));
  EXPECT_EQ(in, 18446744073709551615u);
  EXPECT_EQ(out, 0u);
  for (const char* bad :
       {"", "1", "1 ", " 1", "1  2", "1 2 3", "18446744073709551616 1", "-1 2", "1 0x2"}) {
    EXPECT_FALSE(tunnel::DecodeByteCounts(bad, &in, &out)) << bad;
  }
  std::vector<std::string> servers;
  ASSERT_TRUE(
      tunnel::DecodeDnsServers(tunnel::EncodeDnsServers({"10.8.0.1", "fd00::53"}), &servers));
  EXPECT_EQ(servers, (std::vector<std::string>{"10.8.0.1", "fd00::53"}));
  ASSERT_TRUE(tunnel::DecodeDnsServers("", &servers));
  EXPECT_TRUE(servers.empty());
  for (const char* bad : {"10.8.0.1\n", "name.example", "10.8.0.1 10.8.0.2",
                          "1.1.1.1\n1.1.1.2\n1.1.1.3\n1.1.1.4\n1.1.1.5\n1.1.1.6\n1.1.1.7\n1.1.1."
                          "8\n1.1.1.9"}) {
    EXPECT_FALSE(tunnel::DecodeDnsServers(bad, &servers)) << bad;
  }
}

}  // namespace
