/*
 * Builds the connection's status tip and its screen-reader text from ConnectionFigures. Lines
 * turns the figures into labelled rows in one fixed order. FiguresTipMarkup puts those rows in a
 * table and quotes each value; FiguresDescription joins them as "Label: value." sentences. Both
 * give nothing until `since` is set. ByteText and DurationText format the counts and times the
 * rows show.
 */
#include "app/connection_figures.h"

#include <cstdio>

namespace {

struct Line {
  std::string label;
  std::string value;  // plain text
};

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Keeps the first 256 bytes and turns control bytes into blanks, so a value from the server list
// or the engine stays on one short line.
std::string PlainText(const std::string& text) {
  std::string plain = text.substr(0, 256);
  for (char& c : plain) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return plain;
}

// Name "A" with description "B" gives "A (B)"; with an empty name it gives just "B".
std::string Server(const ConnectionFigures& f) {
  std::string name = PlainText(f.serverName);
  if (!f.serverDescription.empty()) {
    name +=
        name.empty() ? PlainText(f.serverDescription) : " (" + PlainText(f.serverDescription) + ")";
  }
  return name;
}

std::string Address(const ConnectionFigures& f) {
  std::string address = PlainText(f.serverIp);
  if (!f.serverPort.empty()) address += " port " + PlainText(f.serverPort);
  return address;
}

// A row is added only when it has a value. The exceptions are Server, Address and DNS servers,
// which always appear. Received and Sent need both counters. For example, since 1000 and now 4900
// give "for 1 h 05 min".
std::vector<Line> Lines(const ConnectionFigures& f, const std::string& localSince, int64_t now) {
  std::vector<Line> lines;
  if (f.reconnecting) lines.push_back({"Reconnecting", PlainText(f.reconnectReason)});
  lines.push_back({"Server", Server(f)});
  lines.push_back({"Address", Address(f)});
  if (f.since) {
    lines.push_back({"Connected since", localSince + ", for " + DurationText(now - *f.since)});
  }
  if (f.bytesIn && f.bytesOut) {
    lines.push_back({"Received", ByteText(*f.bytesIn)});
    lines.push_back({"Sent", ByteText(*f.bytesOut)});
  }
  std::vector<std::string> tunnel;
  if (!f.tunnelIpv4.empty()) tunnel.push_back(f.tunnelIpv4);
  if (!f.tunnelIpv6.empty()) tunnel.push_back(f.tunnelIpv6);
  if (!tunnel.empty()) lines.push_back({"Tunnel address", Joined(tunnel)});
  lines.push_back(
      {"DNS servers", f.dnsServers.empty() ? "the system's own" : Joined(f.dnsServers)});
  return lines;
}

}  // namespace

std::string QuotedForMarkup(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    if (c == '<') {
      quoted += "<<";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      quoted += ' ';
    } else {
      quoted += c;
    }
  }
  return quoted;
}

std::string FiguresTipMarkup(const ConnectionFigures& figures, const std::string& localSince,
                             int64_t now) {
  if (!figures.since) return {};
  // A table keeps the values in one column, whatever the labels' widths.
  std::string markup = "<table cellspacing=0 cellpadding=1>";
  for (const Line& line : Lines(figures, localSince, now)) {
    markup +=
        "<tr><td><b>" + line.label + "</b></td><td>" + QuotedForMarkup(line.value) + "</td></tr>";
  }
  return markup + "</table>";
}

std::string FiguresDescription(const ConnectionFigures& figures, const std::string& localSince,
                               int64_t now) {
  if (!figures.since) return {};
  std::string text;
  for (const Line& line : Lines(figures, localSince, now)) {
    if (!text.empty()) text += " ";
    text += line.label + ": " + line.value + ".";
  }
  return text;
}

// Traced: 1048000 bytes is 1023.44 KB, below 1023.5, so it prints "%.0f" as "1023 KB". 1048100
// bytes is 1023.54 KB, which becomes 0.9995 MB and prints "1.00 MB". Exactly 1024 bytes gives
// "1.00 KB". The 9.995 and 99.95 bounds drop a decimal where rounding would add a fourth digit, so
// 9.996 shows as "10.0".
std::string ByteText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // Past what three digits show, the next unit: 1023.7 KB is "1.00 MB", not "1024 KB".
  while (value >= 1023.5 && unit < 5) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // Three digits at most: "1.02 GB", "23.4 MB", "512 KB".
  std::snprintf(text, sizeof text,
                value < 9.995   ? "%.2f %s"
                : value < 99.95 ? "%.1f %s"
                                : "%.0f %s",
                value, kUnits[unit]);
  return text;
}

std::string DurationText(int64_t seconds) {
  // A start later than `now` reads as zero seconds.
  if (seconds < 0) seconds = 0;
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else if (seconds < 86400) {
    std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60));
  } else {
    // Past a day the minutes are dropped: 90061 s gives "1 day 1 h".
    const long long days = seconds / 86400;
    std::snprintf(text, sizeof text, "%lld %s %lld h", days, days == 1 ? "day" : "days",
                  static_cast<long long>(seconds % 86400 / 3600));
  }
  return text;
}
