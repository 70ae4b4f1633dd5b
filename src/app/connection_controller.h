#pragma once
// The behaviour of the main dialog around one connection: Connect, Disconnect, the status look,
// the two timers and the engine's events. Written against small interfaces so that it runs
// without a display, an engine or real waiting.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tunnel/connection_state.h"

enum class StatusIcon { Connected, Disconnected, ConnectingA, ConnectingB };

struct ServerAddress {
  std::string ip;
  std::string port;
};

// What the controller sees of the dialog.
class ControllerView {
 public:
  virtual ~ControllerView() = default;
  virtual void ShowStatusIcon(StatusIcon icon) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void EnableConnect(bool enable) = 0;
  virtual void EnableDisconnect(bool enable) = 0;
  // A box with an OK button, the dialog as owner and the program's name as title.
  virtual void ShowMessage(const std::string& text) = 0;
  // The hidden "IP" and "Port" texts of the first selected row in list order, if any.
  virtual std::optional<ServerAddress> FirstSelectedRow() = 0;
  // Starting a running id restarts it with the new period.
  virtual void SetTimer(int id, int milliseconds) = 0;
  virtual void KillTimer(int id) = 0;
};

// A change of the connection that someone besides the dialog may want to hear of (the status
// tip, a tray icon, a desktop notification). `reason` is in words: for Reconnecting why, for
// Lost and Failed why the connection ended.
struct ConnectionChange {
  enum class Kind { kConnecting, kConnected, kReconnecting, kLost, kFailed, kDisconnected };
  Kind kind = Kind::kDisconnected;
  std::string reason;
};

class ConnectionObserver {
 public:
  virtual ~ConnectionObserver() = default;
  virtual void ConnectionChanged(const ConnectionChange& change) = 0;
};

// What the controller drives of the tunnel engine.
class ControllerEngine {
 public:
  virtual ~ControllerEngine() = default;
  // Writes the profile, the certificate file and the credentials file, in this order, stopping
  // at the first that cannot be written. Empty, or a sentence naming that file and why.
  virtual std::string WriteProfileFiles(const ServerAddress& server) = 0;
  // Fills the engine arguments and engine path.
  virtual void PrepareEngineCommand() = 0;
  // Creates the tunnel starter thread; false when it cannot be created.
  virtual bool CreateTunnelStarter() = 0;
  // Ends the engine this program started, if any; true when one was running or about to run.
  virtual bool StopEngine() = 0;
  // Deletes the three profile files once (each name tried as the caller says).
  virtual void DeleteProfileFiles(int attemptsEach) = 0;
  // Asks the running engine to restart its tunnel; false when none runs.
  virtual bool RequestRestart() = 0;
  // Whether the attempt under way asked its helper to block traffic outside the tunnel: then
  // the helper keeps blocking after its engine ended, until StopEngine.
  virtual bool BlocksTraffic() const = 0;
};

inline constexpr int kTimeoutTimer = 1;
inline constexpr int kTimeoutMilliseconds = 60000;
inline constexpr int kAnimationTimer = 2;
inline constexpr int kAnimationMilliseconds = 500;
// After Disconnect, while a stopping engine may still hold a file: the later deletions.
inline constexpr int kCleanupTimer = 3;
inline constexpr int kCleanupMilliseconds = 100;
inline constexpr int kLaterDeletions = 3;

// The box that ends an attempt whose engine gave up on its own.
std::string EngineEndedText(const std::string& reason);
// The box that ends a connection that was up: "Disconnected", and on a second line why.
std::string ConnectionLostText(const std::string& reasonInWords);

// Connect's box when the service gave no password for `account`.
std::string NoPasswordText(const std::string& account);

class ConnectionController {
 public:
  ConnectionController(ControllerView& view, ControllerEngine& engine,
                       std::atomic<tunnel::ConnectionState>& connectionState,
                       const int32_t& driverInstalled)
      : view_(view), engine_(engine), state_(connectionState), driverInstalled_(driverInstalled) {}

  // Observers are told of every change after the view shows it; they must outlive the
  // controller or be removed.
  void AddObserver(ConnectionObserver* observer) { observers_.push_back(observer); }

  void Connect();
  void Disconnect();
  void OnTimer(int id);
  // The engine reports the tunnel up (its state CONNECTED): the first time, or back again.
  void OnTunnelUp();
  // The engine restarts the tunnel (its state RECONNECTING) for `reason`, one of its own or
  // the helper's ("ping-restart", "network-changed", ...). While connected the connection is
  // kept, and given up only if it is not back by timer 1.
  void OnTunnelReconnecting(const std::string& reason);
  // A failure no restart mends (authentication, certificates), named by the marker text.
  void OnTunnelDown(const std::string& marker);
  // The engine ended without being asked to; `reason` is its last error line.
  void OnEngineEnded(const std::string& reason);
  // The computer woke from sleep: a connection that is wanted is restarted at once, since its
  // socket may lead nowhere now (another network, a NAT that forgot it).
  void OnResumed();
  // Every helper has ended: traffic outside the tunnel flows again, and a Disconnect that waited
  // for it says "Disconnected.".
  void OnHelpersEnded();
  // The dialog's close: Disconnect whatever the state.
  void OnClose();
  // For the program's end, once the engine has ended: the later deletions still pending, now.
  void FinishLaterDeletions();
  // True while the user wants a tunnel: from the attempt's start until Disconnect, in every
  // state but idle. A stray key or close must not drop it without asking.
  bool ConnectionWanted() const { return state_ != tunnel::ConnectionState::Idle; }

 private:
  void CancelLaterDeletions();
  void ShowAnimationFrame();
  // Disconnect, then the box that says the connection that was up is gone, and why.
  void LoseConnection(std::string reasonInWords);
  // Ends an attempt or a connection with `box`. Where the helper blocks traffic, the box comes
  // first and Disconnect after it: nothing leaks while the user reads why.
  void EndWithBox(ConnectionChange::Kind kind, const std::string& reason, const std::string& box);
  void Tell(ConnectionChange::Kind kind, const std::string& reason = {});

  ControllerView& view_;
  ControllerEngine& engine_;
  std::atomic<tunnel::ConnectionState>& state_;
  const int32_t& driverInstalled_;
  int dotCounter_ = 1;
  int laterDeletions_ = 0;        // still due from the cleanup timer
  std::string reconnectReason_;   // in words, while reconnecting
  bool awaitingHelpers_ = false;  // "Disconnecting..." until the helpers have ended
  std::vector<ConnectionObserver*> observers_;
};
