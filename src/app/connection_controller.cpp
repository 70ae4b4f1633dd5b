#include "app/connection_controller.h"

#include "app/plain_reason.h"
#include "app/reason_words.h"

using tunnel::ConnectionState;
using Kind = ConnectionChange::Kind;

void ConnectionController::Connect() {
  if (driverInstalled_ == 0) {
    view_.ShowMessage(
        "Please install driver firstly by clicking the button \"Install the driver\"");
    return;
  }
  const std::optional<ServerAddress> server = view_.FirstSelectedRow();
  if (!server) {
    view_.ShowMessage("Please select a row");
    return;
  }
  // The last attempt's later deletions would remove the files written now.
  CancelLaterDeletions();
  // Without its files the engine could only fail later, with a reason that hides this one.
  if (const std::string error = engine_.WriteProfileFiles(*server); !error.empty()) {
    engine_.DeleteProfileFiles(1);
    view_.ShowMessage(error);
    return;
  }
  engine_.PrepareEngineCommand();
  awaitingHelpers_ = false;
  view_.ShowStatusIcon(StatusIcon::ConnectingB);
  view_.SetStatusText("Connecting.");
  dotCounter_ = 1;
  view_.EnableConnect(false);
  view_.EnableDisconnect(true);
  const bool started = engine_.CreateTunnelStarter();
  Tell(Kind::kConnecting);
  if (!started) view_.ShowMessage("Create thread failed");
  view_.SetTimer(kTimeoutTimer, kTimeoutMilliseconds);
  view_.SetTimer(kAnimationTimer, kAnimationMilliseconds);
}

void ConnectionController::Disconnect() {
  engine_.DeleteProfileFiles(3);
  const bool engineStopping = engine_.StopEngine();
  state_ = ConnectionState::Idle;
  reconnectReason_.clear();
  view_.ShowStatusIcon(StatusIcon::Disconnected);
  // A helper that blocks traffic lifts its table as it ends: until then it is not yet
  // "Disconnected.". Disconnect itself returns at once.
  awaitingHelpers_ = engineStopping && engine_.BlocksTraffic();
  view_.SetStatusText(awaitingHelpers_ ? "Disconnecting..." : "Disconnected.");
  view_.EnableConnect(true);
  view_.EnableDisconnect(false);
  Tell(Kind::kDisconnected);
  // The engine may still hold a file open for a moment after it was told to stop; without one
  // there is nothing to wait for. The dialog goes on meanwhile: a timer does the waiting.
  if (!engineStopping) return;
  laterDeletions_ = kLaterDeletions;
  view_.SetTimer(kCleanupTimer, kCleanupMilliseconds);
}

void ConnectionController::CancelLaterDeletions() {
  if (laterDeletions_ == 0) return;
  laterDeletions_ = 0;
  view_.KillTimer(kCleanupTimer);
}

void ConnectionController::FinishLaterDeletions() {
  const int due = laterDeletions_;
  CancelLaterDeletions();
  for (int i = 0; i < due; ++i) engine_.DeleteProfileFiles(1);
}

void ConnectionController::OnTimer(int id) {
  if (id == kTimeoutTimer) {
    view_.KillTimer(kTimeoutTimer);
    if (state_ == ConnectionState::Connecting) {
      EndWithBox(Kind::kFailed, "the server did not answer in time", "TimeOut!");
    } else if (state_ == ConnectionState::Reconnecting) {
      LoseConnection(reconnectReason_);
    }
  } else if (id == kCleanupTimer) {
    if (laterDeletions_ > 0) {
      engine_.DeleteProfileFiles(1);
      --laterDeletions_;
    }
    if (laterDeletions_ == 0) view_.KillTimer(kCleanupTimer);
  } else if (id == kAnimationTimer) {
    if (state_ == ConnectionState::Connecting || state_ == ConnectionState::Reconnecting) {
      if (++dotCounter_ == 7) dotCounter_ = 1;
      ShowAnimationFrame();
    } else {
      view_.KillTimer(kAnimationTimer);
    }
  }
}

// Reconnecting looks as Connecting does, with the reason on a line of its own.
void ConnectionController::ShowAnimationFrame() {
  view_.ShowStatusIcon(dotCounter_ % 2 == 0 ? StatusIcon::ConnectingA : StatusIcon::ConnectingB);
  const std::string dots(static_cast<size_t>(dotCounter_), '.');
  if (state_ == ConnectionState::Reconnecting) {
    view_.SetStatusText("Reconnecting" + dots + "\n" + reconnectReason_);
  } else {
    view_.SetStatusText("Connecting" + dots);
  }
}

// Events already queued when an attempt ended belong to it, not to the next: each acts only in
// the state it was meant for.
void ConnectionController::OnTunnelUp() {
  if (state_ != ConnectionState::Connecting && state_ != ConnectionState::Reconnecting) return;
  state_ = ConnectionState::Connected;
  reconnectReason_.clear();
  view_.ShowStatusIcon(StatusIcon::Connected);
  view_.SetStatusText("Connected.");
  Tell(Kind::kConnected);
}

void ConnectionController::OnTunnelReconnecting(const std::string& reason) {
  // The first attempt is the engine's to retry within the time-out, as it always was; a second
  // restart while reconnecting keeps the first reason, which is why the connection went.
  if (state_ != ConnectionState::Connected) return;
  state_ = ConnectionState::Reconnecting;
  reconnectReason_ = ReasonInWords(reason);
  dotCounter_ = 1;
  ShowAnimationFrame();
  view_.EnableConnect(false);
  view_.EnableDisconnect(true);
  view_.SetTimer(kTimeoutTimer, kTimeoutMilliseconds);
  view_.SetTimer(kAnimationTimer, kAnimationMilliseconds);
  Tell(Kind::kReconnecting, reconnectReason_);
}

void ConnectionController::OnTunnelDown(const std::string& marker) {
  if (state_ != ConnectionState::Connected && state_ != ConnectionState::Reconnecting) return;
  LoseConnection(ReasonInWords(marker));
}

void ConnectionController::OnEngineEnded(const std::string& reason) {
  if (state_ == ConnectionState::Connected || state_ == ConnectionState::Reconnecting) {
    LoseConnection(ReasonInWords(reason));
  } else if (state_ == ConnectionState::Connecting) {
    // Waiting out the time-out would only hide why the engine gave up.
    EndWithBox(Kind::kFailed, ReasonInWords(reason), EngineEndedText(reason));
  }
}

void ConnectionController::LoseConnection(std::string reasonInWords) {
  // Taken by value: Disconnect forgets the reconnect reason this may have been.
  EndWithBox(Kind::kLost, reasonInWords, ConnectionLostText(reasonInWords));
}

void ConnectionController::EndWithBox(Kind kind, const std::string& reason,
                                      const std::string& box) {
  if (!engine_.BlocksTraffic()) {
    Disconnect();
    Tell(kind, reason);
    view_.ShowMessage(box);
    return;
  }
  // Not connected, and nothing gets out meanwhile: the helper blocks until Disconnect. Idle, so
  // that the timers and whatever the engine still says leave the box alone.
  state_ = ConnectionState::Idle;
  reconnectReason_.clear();
  view_.KillTimer(kTimeoutTimer);
  view_.KillTimer(kAnimationTimer);
  view_.ShowStatusIcon(StatusIcon::Disconnected);
  view_.SetStatusText("Not connected. Traffic outside the VPN is blocked.");
  view_.EnableConnect(false);
  view_.EnableDisconnect(true);
  Tell(kind, reason);
  view_.ShowMessage(box);
  // The box's answer lifts the block.
  Disconnect();
}

void ConnectionController::OnHelpersEnded() {
  if (!awaitingHelpers_) return;
  awaitingHelpers_ = false;
  if (state_ == ConnectionState::Idle) view_.SetStatusText("Disconnected.");
}

void ConnectionController::Tell(Kind kind, const std::string& reason) {
  const ConnectionChange change{kind, reason};
  for (ConnectionObserver* observer : observers_) observer->ConnectionChanged(change);
}

std::string EngineEndedText(const std::string& reason) {
  if (reason.empty()) return "The connection failed: the engine ended without saying why.";
  const PlainReason plain = ExplainEngineReason(reason);
  if (plain.sentence.empty()) return "The connection failed: " + reason;
  return "The connection failed. " + plain.sentence + "\n\nDetails: " + plain.detail;
}

std::string NoPasswordText(const std::string& account) {
  return "The service gave no password for the account \"" + account +
         "\", so Connect cannot log in. If the account name is wrong, change it with Account... "
         "in the window's menu (right-click the window, or press Alt+Space); otherwise try again "
         "later.";
}

std::string ConnectionLostText(const std::string& reasonInWords) {
  return "Disconnected\nThe connection was lost: " + reasonInWords;
}

void ConnectionController::OnResumed() {
  if (ConnectionWanted()) engine_.RequestRestart();
}

void ConnectionController::OnClose() { Disconnect(); }
