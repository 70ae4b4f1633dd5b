#pragma once
// What the status tip tells about the connection while it is up or reconnecting: the server's
// name and address, since when and for how long, the bytes each way, the tunnel's address and
// the DNS servers in use. The same in plain sentences for a screen reader (the status label's
// accessible description).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ConnectionFigures {
  std::string serverName;  // the row's "Server IP" column, as the list shows it
  std::string serverDescription;
  std::string serverIp;  // the hidden "IP" and "Port" columns
  std::string serverPort;
  std::optional<int64_t> since;  // seconds since the epoch when it first came up
  bool reconnecting = false;
  std::string reconnectReason;  // in words
  std::optional<uint64_t> bytesIn;
  std::optional<uint64_t> bytesOut;
  std::string tunnelIpv4;
  std::string tunnelIpv6;
  std::vector<std::string> dnsServers;
};

// The tip in the rich tooltip's markup; empty (no tip) before the connection was first up.
// Every text from the server list or the engine is quoted, so it can never be read as markup.
// `localSince` is the start as local time ("2026-12-13 12:17:42"), `now` the current time in
// seconds since the epoch.
std::string FiguresTipMarkup(const ConnectionFigures& figures, const std::string& localSince,
                             int64_t now);
// The same as sentences, plain text.
std::string FiguresDescription(const ConnectionFigures& figures, const std::string& localSince,
                               int64_t now);

// "512 bytes", "1.5 KB", "23.4 MB", "1.02 GB" (powers of 1024).
std::string ByteText(uint64_t bytes);
// "45 s", "3 min 20 s", "1 h 05 min", "2 days 3 h".
std::string DurationText(int64_t seconds);
// `text` as markup that shows it as it is: "<" doubled, control bytes made blanks.
std::string QuotedForMarkup(const std::string& text);
