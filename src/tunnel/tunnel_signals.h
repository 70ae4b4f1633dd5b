#pragma once
// The way back from the reader threads to the dialog. The readers emit from their own threads;
// the dialog connects each signal queued, so every one is handled on the user-interface thread,
// in the order it was emitted.

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

#include "tunnel/helper_stream.h"

namespace tunnel {

class TunnelSignals : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 Q_SIGNALS:
  // The engine reports its tunnel up (its state CONNECTED), the first time or again after a
  // restart.
  void tunnelUp();
  // The engine restarts its tunnel (its state RECONNECTING); `reason` is the engine's own
  // ("ping-restart", "tls-error", ...) or the helper's ("dead-link", "network-changed",
  // "resumed").
  void tunnelReconnecting(const std::string& reason);
  // A failure marker while connected or reconnecting; `marker` is the marker's text.
  void tunnelDown(const std::string& marker);
  // The engine ended without being asked to; `reason` is its own last word on why (may be
  // empty).
  void engineEnded(const std::string& reason);
  // Every state the engine reports; CONNECTED carries the tunnel's addresses and the server's.
  void engineState(const tunnel::EngineState& state);
  // Bytes received and sent through the tunnel so far; only while figures are wanted
  // (SetFiguresWanted).
  void byteCounts(uint64_t received, uint64_t sent);
  // The VPN's DNS servers now in use.
  void dnsServers(const std::vector<std::string>& servers);
  // Every helper this program started has ended, and with it any firewall table of its: traffic
  // outside the tunnel flows normally again. Emitted once the last one is gone.
  void helpersEnded();
  // A box with an OK button; `title` is the one to show.
  void messageBox(const std::string& text, const std::string& title);
  // Raised when a reader starts and lowered when it ends, on every path.
  void waitCursor(bool begin);
};

}  // namespace tunnel
