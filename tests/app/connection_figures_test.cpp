// The status tip's figures: what it says while connected or reconnecting, in the tooltip's
// markup and as sentences, and that nothing from the server list or the engine is read as
// markup.

#include <gtest/gtest.h>

#include <QImage>

#include "app/connection_figures.h"
#include "platform/gdi/dc.h"
#include "widgets/tooltip/markup_drawer.h"

namespace {

// Builds a fully known connected state that the tests below change one field at a time; since is
// 1000 and each test passes its own now.
ConnectionFigures Connected() {
  ConnectionFigures f;
  f.serverName = "e2e.local";
  f.serverDescription = "End to end";
  f.serverIp = "127.0.0.1";
  f.serverPort = "1194";
  f.since = 1000;
  f.bytesIn = 1536;
  // This is 3670016 bytes, 3.5 times 1024 times 1024, so the tip shows "3.50 MB". The 1536
  // received is 1.5 times 1024, shown as "1.50 KB".
  f.bytesOut = 3 * 1024 * 1024 + 512 * 1024;
  f.tunnelIpv4 = "10.8.0.6";
  f.dnsServers = {"10.8.0.1", "fd00::53"};
  return f;
}

TEST(ConnectionFigures, TipAndDescriptionSayTheSame) {
  const ConnectionFigures f = Connected();
  // Connected for 3725 s, which is 1 h 2 min 5 s. Above an hour the seconds are dropped and the
  // minutes take two digits, giving "1 h 02 min".
  EXPECT_EQ(FiguresTipMarkup(f, "2026-12-13 12:00:00", 1000 + 3725),
            "<table cellspacing=0 cellpadding=1>"
            "<tr><td><b>Server</b></td><td>e2e.local (End to end)</td></tr>"
            "<tr><td><b>Address</b></td><td>127.0.0.1 port 1194</td></tr>"
            "<tr><td><b>Connected since</b></td><td>2026-12-13 12:00:00, for 1 h 02 min</td></tr>"
            "<tr><td><b>Received</b></td><td>1.50 KB</td></tr>"
            "<tr><td><b>Sent</b></td><td>3.50 MB</td></tr>"
            "<tr><td><b>Tunnel address</b></td><td>10.8.0.6</td></tr>"
            "<tr><td><b>DNS servers</b></td><td>10.8.0.1, fd00::53</td></tr></table>");
  // The description reads the same rows as the tip, each as "label: value." with no markup.
  EXPECT_EQ(FiguresDescription(f, "2026-12-13 12:00:00", 1000 + 3725),
            "Server: e2e.local (End to end). Address: 127.0.0.1 port 1194. Connected since: "
            "2026-12-13 12:00:00, for 1 h 02 min. Received: 1.50 KB. Sent: 3.50 MB. Tunnel "
            "address: 10.8.0.6. DNS servers: 10.8.0.1, fd00::53.");
}

// Reconnecting puts why first; figures not known yet are left out; no tip before the first up.
TEST(ConnectionFigures, ReconnectingAndWhatIsNotKnownYet) {
  ConnectionFigures f = Connected();
  f.reconnecting = true;
  f.reconnectReason = "the network changed";
  f.bytesIn.reset();
  f.tunnelIpv4.clear();
  f.tunnelIpv6 = "fd00::6";
  f.dnsServers.clear();
  // Here now minus since is 10 s. The unknown received count gives no row, the missing IPv4 gives
  // way to the IPv6 address, and empty DNS is worded as the system's own.
  EXPECT_EQ(FiguresDescription(f, "12:00", 1010),
            "Reconnecting: the network changed. Server: e2e.local (End to end). Address: "
            "127.0.0.1 port 1194. Connected since: 12:00, for 10 s. Tunnel address: fd00::6. "
            "DNS servers: the system's own.");
  // With no since there is no connection to describe, so both forms come out empty whatever the
  // other fields hold.
  f.since.reset();
  EXPECT_EQ(FiguresTipMarkup(f, "", 0), "");
  EXPECT_EQ(FiguresDescription(f, "", 0), "");
}

// A hostile server list cannot put a link, a picture or a style into the tip: the drawer shows
// its text as it is.
TEST(ConnectionFigures, ServerTextsAreNeverMarkup) {
  ConnectionFigures f = Connected();
  f.serverName = "<a href=https://evil.example>click</a><icon idres=129></td></table>";
  f.serverDescription = "&lt;b&gt;x\r\n<br>y";
  const std::string markup = FiguresTipMarkup(f, "now", 1000);
  // The expected text shows '<' doubled and the tab turned into a space.
  EXPECT_EQ(QuotedForMarkup("a<b\tc"), "a<<b c");
  QImage image(800, 600, QImage::Format_RGB32);
  gdi::CDC dc(&image);
  CMarkupDrawer drawer;
  const gdi::SIZE size = drawer.PrepareOutput(&dc, markup);
  drawer.DrawPreparedOutput(&dc, {0, 0, size.cx, size.cy});
  // No hot area means the drawer made no link from the server name.
  EXPECT_TRUE(drawer.HotAreas().empty());
  EXPECT_NE(drawer.ShownText().find(
                "<a href=https://evil.example>click</a><icon idres=129></td></table>"),
            std::string::npos)
      << drawer.ShownText();
  // Each of CR and LF becomes one space, so two spaces stand before the "<br>" that is shown as
  // text.
  EXPECT_NE(drawer.ShownText().find("x  <br>y"), std::string::npos) << drawer.ShownText();
}

TEST(ConnectionFigures, BytesAndDurationsInShortWords) {
  // A unit is shown with two decimals below 10, one below 100, and none from 100 on. 1048063 /
  // 1024 rounds to 1023 KB, while 1048064 is exactly 1023.5 KB and goes up to "1.00 MB".
  const std::pair<uint64_t, const char*> bytes[] = {
      {0, "0 bytes"},         {1, "1 byte"},        {1023, "1023 bytes"}, {1024, "1.00 KB"},
      {10 * 1024, "10.0 KB"}, {1048063, "1023 KB"}, {1048064, "1.00 MB"}, {1536 * 1024, "1.50 MB"},
      {UINT64_MAX, "16.0 EB"}};
  for (const auto& [value, text] : bytes) EXPECT_EQ(ByteText(value), text) << value;
  // A negative span, such as a clock set back, is shown as "0 s".
  const std::pair<int64_t, const char*> durations[] = {
      {-5, "0 s"},          {59, "59 s"},
      {60, "1 min 0 s"},    {3599, "59 min 59 s"},
      {3600, "1 h 00 min"}, {86399, "23 h 59 min"},
      {86400, "1 day 0 h"}, {3 * 86400 + 7200, "3 days 2 h"}};
  for (const auto& [value, text] : durations) EXPECT_EQ(DurationText(value), text) << value;
}

}  // namespace
