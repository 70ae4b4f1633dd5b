#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/connection_controller.h"
#include "app/reason_words.h"
#include "support/fake_timers.h"

namespace {

using tunnel::ConnectionState;

// The dialog as the controller sees it, with window timers on a fake clock.
struct FakeView : public ControllerView, public testsupport::FakeTimers {
  void ShowStatusIcon(StatusIcon i) override { icon = i; }
  void SetStatusText(const std::string& t) override { text = t; }
  void EnableConnect(bool e) override { connectEnabled = e; }
  void EnableDisconnect(bool e) override { disconnectEnabled = e; }
  void ShowMessage(const std::string& m) override {
    messages.push_back(m);
    // What the user sees behind the box, and what happens while it shows.
    if (whileBoxShows) whileBoxShows();
  }
  std::optional<ServerAddress> FirstSelectedRow() override { return selected; }
  void SetTimer(int id, int ms) override { Set(id, ms); }
  void KillTimer(int id) override { Kill(id); }

  void Advance(long long ms, ConnectionController& controller) {
    AdvanceClock(ms, [&](int id) { controller.OnTimer(id); });
  }

  StatusIcon icon = StatusIcon::Disconnected;
  std::string text = "Disconnected.";
  bool connectEnabled = true, disconnectEnabled = false;
  std::vector<std::string> messages;
  std::optional<ServerAddress> selected = ServerAddress{"198.51.100.7", "1194"};
  std::function<void()> whileBoxShows;
};

// The engine: the starter sets the state to connecting, as the real one does.
class FakeEngine : public ControllerEngine {
 public:
  explicit FakeEngine(std::atomic<ConnectionState>& state) : state_(state) {}
  std::string WriteProfileFiles(const ServerAddress& s) override {
    calls.push_back("write " + s.ip + " " + s.port);
    return writeError;
  }
  void PrepareEngineCommand() override { calls.push_back("command"); }
  bool CreateTunnelStarter() override {
    calls.push_back("starter");
    if (starterFails) return false;
    state_ = ConnectionState::Connecting;
    running = true;
    return true;
  }
  bool StopEngine() override {
    calls.push_back("stop");
    return std::exchange(running, false);
  }
  void DeleteProfileFiles(int attempts) override {
    calls.push_back("delete x" + std::to_string(attempts));
  }
  bool RequestRestart() override {
    calls.push_back("restart");
    return running;
  }
  bool BlocksTraffic() const override { return blocks; }

  std::vector<std::string> calls;
  std::string writeError;
  bool starterFails = false;
  bool running = false;
  bool blocks = false;

 private:
  std::atomic<ConnectionState>& state_;
};

class Controller : public ::testing::Test {
 protected:
  void Connect() {
    controller_.Connect();
    engine_.calls.clear();
  }
  void ExpectIdleLook() {
    EXPECT_EQ(state_, ConnectionState::Idle);
    EXPECT_EQ(view_.icon, StatusIcon::Disconnected);
    EXPECT_EQ(view_.text, "Disconnected.");
    EXPECT_TRUE(view_.connectEnabled);
    EXPECT_FALSE(view_.disconnectEnabled);
  }

  std::atomic<ConnectionState> state_{ConnectionState::Idle};
  int32_t driver_ = 1;
  FakeView view_;
  FakeEngine engine_{state_};
  ConnectionController controller_{view_, engine_, state_, driver_};
};

// A file that cannot be written (a full disk, a folder gone read-only) ends Connect with its
// name before any engine is asked for.
TEST_F(Controller, ProfileFileThatCannotBeWrittenEndsConnectWithABox) {
  engine_.writeError = "Tesmira.clt could not be written: Permission denied";
  controller_.Connect();
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"write 198.51.100.7 1194", "delete x1"}));
  EXPECT_EQ(view_.messages,
            (std::vector<std::string>{"Tesmira.clt could not be written: Permission denied"}));
  EXPECT_TRUE(view_.timers.empty());
  ExpectIdleLook();
}

TEST_F(Controller, ConnectWritesTheFilesStartsTheEngineAndTheTimers) {
  controller_.Connect();
  EXPECT_EQ(engine_.calls,
            (std::vector<std::string>{"write 198.51.100.7 1194", "command", "starter"}));
  EXPECT_EQ(state_, ConnectionState::Connecting);
  EXPECT_EQ(view_.icon, StatusIcon::ConnectingB);
  EXPECT_EQ(view_.text, "Connecting.");
  EXPECT_FALSE(view_.connectEnabled);
  EXPECT_TRUE(view_.disconnectEnabled);
  EXPECT_EQ(view_.timers.at(1).period, 60000);
  EXPECT_EQ(view_.timers.at(2).period, 500);
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(Controller, ConnectRefusesWithoutDriverOrSelection) {
  driver_ = 0;
  view_.selected.reset();
  controller_.Connect();  // the driver check comes first
  driver_ = 1;
  controller_.Connect();
  EXPECT_EQ(view_.messages,
            (std::vector<std::string>{
                "Please install driver firstly by clicking the button \"Install the driver\"",
                "Please select a row"}));
  EXPECT_TRUE(engine_.calls.empty());
  EXPECT_TRUE(view_.timers.empty());
  ExpectIdleLook();
}

TEST_F(Controller, AnimationCyclesOneToSixDotsWithAlternatingIcons) {
  Connect();
  std::vector<std::string> texts;
  std::vector<StatusIcon> icons;
  for (int tick = 0; tick < 7; ++tick) {
    view_.Advance(500, controller_);
    texts.push_back(view_.text);
    icons.push_back(view_.icon);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Connecting..", "Connecting...", "Connecting....",
                                             "Connecting.....", "Connecting......", "Connecting.",
                                             "Connecting.."}));
  using enum StatusIcon;
  EXPECT_EQ(icons, (std::vector<StatusIcon>{ConnectingA, ConnectingB, ConnectingA, ConnectingB,
                                            ConnectingA, ConnectingB, ConnectingA}));
}

TEST_F(Controller, TimesOutAtSixtySecondsNotBefore) {
  Connect();
  view_.Advance(59999, controller_);
  EXPECT_EQ(state_, ConnectionState::Connecting);
  EXPECT_TRUE(view_.messages.empty());
  view_.Advance(1, controller_);
  ExpectIdleLook();
  EXPECT_EQ(view_.messages, (std::vector<std::string>{"TimeOut!"}));
  EXPECT_EQ(engine_.calls.front(), "delete x3");
  EXPECT_EQ(view_.timers.count(1), 0u);
  view_.Advance(500, controller_);  // the animation stops itself at its next tick
  EXPECT_TRUE(view_.timers.empty());
}

TEST_F(Controller, TunnelUpAtFiftyNineSecondsSurvivesTheTimeOut) {
  Connect();
  view_.Advance(59000, controller_);
  controller_.OnTunnelUp();
  EXPECT_EQ(state_, ConnectionState::Connected);
  EXPECT_EQ(view_.icon, StatusIcon::Connected);
  EXPECT_EQ(view_.text, "Connected.");
  controller_.OnTunnelUp();  // a repeated message changes nothing
  view_.Advance(5000, controller_);
  EXPECT_EQ(state_, ConnectionState::Connected);
  EXPECT_EQ(view_.text, "Connected.");
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(view_.timers.empty());  // both stopped themselves
}

TEST_F(Controller, TunnelDownDisconnectsOnceWhileConnectedAndSaysWhy) {
  const std::string marker = "error=certificate has expired";
  Connect();
  controller_.OnTunnelDown(marker);  // still connecting: a failure marker means nothing yet
  EXPECT_EQ(state_, ConnectionState::Connecting);
  controller_.OnTunnelUp();
  controller_.OnTunnelDown(marker);
  ExpectIdleLook();
  controller_.OnTunnelDown(marker);  // a second one already queued belongs to the ended tunnel
  EXPECT_EQ(view_.messages,
            (std::vector<std::string>{
                "Disconnected\nThe connection was lost: the server's certificate has expired"}));
}

// Events queued before Disconnect or the time-out ran belong to the attempt that ended.
TEST_F(Controller, StaleTunnelUpDoesNotReviveAnEndedAttempt) {
  Connect();
  controller_.Disconnect();
  controller_.OnTunnelUp();
  ExpectIdleLook();
  Connect();
  view_.Advance(60000, controller_);
  controller_.OnTunnelUp();
  ExpectIdleLook();
  EXPECT_EQ(view_.messages, (std::vector<std::string>{"TimeOut!"}));
}

struct EngineEndedCase {
  const char* name;
  int stateBefore;  // 0 idle, 1 connecting, 2 connected
  std::vector<std::string> messages;
};

void PrintTo(const EngineEndedCase& c, std::ostream* os) { *os << c.name; }

class ControllerEngineEnded : public Controller,
                              public ::testing::WithParamInterface<EngineEndedCase> {};

// An engine that ends on its own ends the attempt at once; while connected it is a tunnel-down.
TEST_P(ControllerEngineEnded, EndsTheAttemptWithOneBox) {
  const EngineEndedCase& c = GetParam();
  if (c.stateBefore >= 1) Connect();
  if (c.stateBefore == 2) controller_.OnTunnelUp();
  controller_.OnEngineEnded("Options error: no such option");
  ExpectIdleLook();
  EXPECT_EQ(view_.messages, c.messages);
  view_.Advance(60000, controller_);  // no time-out follows
  EXPECT_EQ(view_.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    States, ControllerEngineEnded,
    ::testing::Values(
        EngineEndedCase{"Idle", 0, {}},
        EngineEndedCase{"Connecting", 1, {"The connection failed: Options error: no such option"}},
        EngineEndedCase{"Connected",
                        2,
                        {"Disconnected\nThe connection was lost: Options error: no such option"}}),
    [](const auto& info) { return info.param.name; });

TEST(EngineEndedText, SaysSoWhenTheEngineGaveNoReason) {
  EXPECT_EQ(EngineEndedText(""), "The connection failed: the engine ended without saying why.");
}

// Disconnect returns with the dialog idle at once; the later deletions come from a timer, on
// the clock, while the dialog goes on.
TEST_F(Controller, DisconnectDeletesStopsThenDeletesThreeTimesMore) {
  Connect();
  controller_.Disconnect();
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"delete x3", "stop"}));
  ExpectIdleLook();
  EXPECT_EQ(view_.timers.at(kCleanupTimer).period, 100);
  std::vector<size_t> deletionsAt;  // later deletions done after each millisecond
  for (int ms = 1; ms <= 400; ++ms) {
    view_.Advance(1, controller_);
    if (ms % 100 == 99 || ms % 100 == 0) deletionsAt.push_back(engine_.calls.size() - 2);
  }
  EXPECT_EQ(deletionsAt, (std::vector<size_t>{0, 1, 1, 2, 2, 3, 3, 3}));
  EXPECT_EQ(engine_.calls,
            (std::vector<std::string>{"delete x3", "stop", "delete x1", "delete x1", "delete x1"}));
  EXPECT_EQ(view_.timers.count(kCleanupTimer), 0u);
  ExpectIdleLook();
}

// The new attempt's files are not the old attempt's to delete.
TEST_F(Controller, ConnectBeforeTheLastDeletionCancelsTheRest) {
  Connect();
  controller_.Disconnect();
  view_.Advance(150, controller_);
  engine_.calls.clear();
  controller_.Connect();
  EXPECT_EQ(engine_.calls,
            (std::vector<std::string>{"write 198.51.100.7 1194", "command", "starter"}));
  EXPECT_EQ(view_.timers.count(kCleanupTimer), 0u);
  view_.Advance(1000, controller_);
  EXPECT_EQ(engine_.calls,
            (std::vector<std::string>{"write 198.51.100.7 1194", "command", "starter"}));
  EXPECT_EQ(state_, ConnectionState::Connecting);
}

// A Connect refused for want of a row writes nothing, so the deletions go on.
TEST_F(Controller, RefusedConnectLeavesTheLaterDeletionsDue) {
  Connect();
  controller_.Disconnect();
  view_.selected.reset();
  engine_.calls.clear();
  controller_.Connect();
  view_.Advance(300, controller_);
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"delete x1", "delete x1", "delete x1"}));
}

// At the program's end, once the engine has ended, what is still due is done at once.
TEST_F(Controller, FinishingDoesTheDeletionsStillDue) {
  Connect();
  controller_.OnClose();
  view_.Advance(100, controller_);
  controller_.FinishLaterDeletions();
  EXPECT_EQ(engine_.calls,
            (std::vector<std::string>{"delete x3", "stop", "delete x1", "delete x1", "delete x1"}));
  EXPECT_EQ(view_.timers.count(kCleanupTimer), 0u);
  controller_.FinishLaterDeletions();  // nothing is due twice
  EXPECT_EQ(engine_.calls.size(), 5u);
}

TEST_F(Controller, ConnectAfterDisconnectRestartsTheTimeOut) {
  Connect();
  view_.Advance(40000, controller_);
  controller_.Disconnect();
  view_.Advance(10000, controller_);
  Connect();
  view_.Advance(59000, controller_);  // 109 s after the first Connect, 59 s after the second
  EXPECT_EQ(state_, ConnectionState::Connecting);
  EXPECT_TRUE(view_.messages.empty());
  view_.Advance(1000, controller_);
  EXPECT_EQ(view_.messages, (std::vector<std::string>{"TimeOut!"}));
}

TEST_F(Controller, StarterThatCannotBeCreatedLeavesTheStateIdle) {
  engine_.starterFails = true;
  controller_.Connect();
  EXPECT_EQ(view_.messages, (std::vector<std::string>{"Create thread failed"}));
  EXPECT_EQ(state_, ConnectionState::Idle);
  view_.Advance(500, controller_);  // the animation stops at once, leaving its first frame
  EXPECT_EQ(view_.text, "Connecting.");
  EXPECT_EQ(view_.icon, StatusIcon::ConnectingB);
  EXPECT_EQ(view_.timers.count(2), 0u);
  view_.Advance(60000, controller_);  // the time-out stops without a box
  EXPECT_EQ(view_.messages.size(), 1u);
  EXPECT_TRUE(view_.disconnectEnabled);
  controller_.Disconnect();
  ExpectIdleLook();
}

// A soft restart of the engine while connected keeps the connection: Reconnecting, animated as
// Connecting is, with the reason in words; "Connected." once the engine is up again.
TEST_F(Controller, RestartWhileConnectedIsReconnectingThenConnectedAgain) {
  Connect();
  controller_.OnTunnelUp();
  view_.Advance(30000, controller_);
  controller_.OnTunnelReconnecting("ping-restart");
  EXPECT_EQ(state_, ConnectionState::Reconnecting);
  EXPECT_EQ(view_.text, "Reconnecting.\nthe server stopped answering");
  EXPECT_EQ(view_.icon, StatusIcon::ConnectingB);
  EXPECT_FALSE(view_.connectEnabled);
  EXPECT_TRUE(view_.disconnectEnabled);
  view_.Advance(1000, controller_);
  EXPECT_EQ(view_.text, "Reconnecting...\nthe server stopped answering");
  EXPECT_EQ(view_.icon, StatusIcon::ConnectingB);
  // A further restart while reconnecting keeps the first reason.
  controller_.OnTunnelReconnecting("tls-error");
  view_.Advance(500, controller_);
  EXPECT_EQ(view_.text, "Reconnecting....\nthe server stopped answering");
  controller_.OnTunnelUp();
  EXPECT_EQ(state_, ConnectionState::Connected);
  EXPECT_EQ(view_.text, "Connected.");
  EXPECT_EQ(view_.icon, StatusIcon::Connected);
  view_.Advance(120000, controller_);  // the time-out and the animation stop themselves
  EXPECT_EQ(view_.text, "Connected.");
  EXPECT_TRUE(view_.timers.empty());
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(engine_.calls.empty());  // nothing was stopped or deleted
}

// Not back within timer 1's 60 s: disconnected as a tunnel down is, and the box says why.
TEST_F(Controller, ReconnectingGivesUpAfterSixtySeconds) {
  Connect();
  controller_.OnTunnelUp();
  controller_.OnTunnelReconnecting("network-changed");
  view_.Advance(59999, controller_);
  EXPECT_EQ(state_, ConnectionState::Reconnecting);
  EXPECT_TRUE(view_.messages.empty());
  view_.Advance(1, controller_);
  ExpectIdleLook();
  EXPECT_EQ(
      view_.messages,
      (std::vector<std::string>{"Disconnected\nThe connection was lost: the network changed"}));
  EXPECT_EQ(engine_.calls.front(), "delete x3");
  controller_.OnTunnelUp();  // the engine's late word belongs to the connection given up
  ExpectIdleLook();
}

TEST_F(Controller, DisconnectWhileReconnectingEndsItQuietly) {
  Connect();
  controller_.OnTunnelUp();
  controller_.OnTunnelReconnecting("resumed");
  controller_.Disconnect();
  ExpectIdleLook();
  view_.Advance(60000, controller_);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(view_.timers.empty());
}

// Failures no restart mends end the connection at once, while reconnecting too.
TEST_F(Controller, HardFailureWhileReconnectingEndsAtOnceWithItsReason) {
  Connect();
  controller_.OnTunnelUp();
  controller_.OnTunnelReconnecting("ping-restart");
  controller_.OnTunnelDown("2026-12-13 12:00:00 AUTH: Received control message: AUTH_FAILED");
  ExpectIdleLook();
  Connect();
  controller_.OnTunnelUp();
  controller_.OnTunnelReconnecting("ping-restart");
  controller_.OnEngineEnded("tesmira-engine-helper: the engine was ended by signal 9 (SIGKILL)");
  ExpectIdleLook();
  view_.Advance(60000, controller_);
  EXPECT_EQ(view_.messages,
            (std::vector<std::string>{
                "Disconnected\nThe connection was lost: the server refused the user name or "
                "password",
                "Disconnected\nThe connection was lost: the engine was ended by signal 9 "
                "(SIGKILL)"}));
}

// The first attempt is the engine's to retry, as before: its restarts change nothing there.
TEST_F(Controller, RestartWhileConnectingOrIdleChangesNothing) {
  controller_.OnTunnelReconnecting("ping-restart");
  ExpectIdleLook();
  Connect();
  controller_.OnTunnelReconnecting("tls-error");
  EXPECT_EQ(state_, ConnectionState::Connecting);
  EXPECT_EQ(view_.text, "Connecting.");
  view_.Advance(60000, controller_);
  EXPECT_EQ(view_.messages, (std::vector<std::string>{"TimeOut!"}));
}

// After sleep a wanted connection is restarted by the engine itself, and only a wanted one.
TEST_F(Controller, ResumeRestartsAWantedConnection) {
  controller_.OnResumed();
  EXPECT_TRUE(engine_.calls.empty());
  Connect();
  controller_.OnResumed();
  controller_.OnTunnelUp();
  controller_.OnResumed();
  controller_.OnTunnelReconnecting("resumed");
  controller_.OnResumed();
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"restart", "restart", "restart"}));
  EXPECT_EQ(state_, ConnectionState::Reconnecting);
  EXPECT_TRUE(view_.messages.empty());
}

struct RecordingObserver : ConnectionObserver {
  void ConnectionChanged(const ConnectionChange& change) override {
    static const char* const kNames[] = {"connecting", "connected", "reconnecting",
                                         "lost",       "failed",    "disconnected"};
    changes.push_back(std::string(kNames[static_cast<int>(change.kind)]) +
                      (change.reason.empty() ? "" : ":" + change.reason));
  }
  std::vector<std::string> changes;
};

// A helper that blocks traffic keeps blocking after a lost or failed connection while its box
// shows (the engine is not stopped yet, the timers and late events of the attempt leave the
// box alone); the box's answer stops it, and the status says "Disconnected." only once the
// helper has ended, and with it its table.
TEST_F(Controller, WhileTheHelperBlocksTheBoxComesBeforeDisconnect) {
  engine_.blocks = true;
  struct Ending {
    const char* name;
    std::function<void()> act;
    std::string box;
  };
  const Ending endings[] = {
      {"lost", [&] { controller_.OnEngineEnded("SIGTERM[soft,ping-exit]"); },
       ConnectionLostText(ReasonInWords("SIGTERM[soft,ping-exit]"))},
      {"reconnect timed out",
       [&] {
         controller_.OnTunnelReconnecting("ping-restart");
         view_.Advance(60000, controller_);
       },
       "Disconnected\nThe connection was lost: the server stopped answering"},
      {"attempt timed out", [&] { view_.Advance(60000, controller_); }, "TimeOut!"},
      {"attempt failed", [&] { controller_.OnEngineEnded("AUTH_FAILED"); },
       EngineEndedText("AUTH_FAILED")},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Connect();
    if (std::string(ending.name).starts_with("attempt")) {
      view_.Advance(1000, controller_);
    } else {
      controller_.OnTunnelUp();
    }
    view_.messages.clear();
    bool shown = false;
    view_.whileBoxShows = [&] {
      shown = true;
      EXPECT_EQ(view_.text, "Not connected. Traffic outside the VPN is blocked.");
      EXPECT_EQ(view_.icon, StatusIcon::Disconnected);
      EXPECT_EQ(state_, ConnectionState::Idle);
      EXPECT_EQ(std::count(engine_.calls.begin(), engine_.calls.end(), "stop"), 0);
      EXPECT_EQ(view_.timers.count(kTimeoutTimer), 0u);
      EXPECT_EQ(view_.timers.count(kAnimationTimer), 0u);
      // What the ending attempt still says changes nothing.
      controller_.OnTunnelUp();
      controller_.OnTunnelReconnecting("ping-restart");
      EXPECT_EQ(state_, ConnectionState::Idle);
    };
    ending.act();
    view_.whileBoxShows = nullptr;
    EXPECT_TRUE(shown);
    EXPECT_EQ(view_.messages, (std::vector<std::string>{ending.box}));
    EXPECT_EQ(std::count(engine_.calls.begin(), engine_.calls.end(), "stop"), 1);
    EXPECT_EQ(view_.text, "Disconnecting...");
    EXPECT_TRUE(view_.connectEnabled);
    EXPECT_FALSE(view_.disconnectEnabled);
    controller_.OnHelpersEnded();
    ExpectIdleLook();
  }
}

// Disconnect returns at once; "Disconnected." waits for the helpers' end, unless a new attempt
// has started meanwhile. Without blocking, or with no engine to stop, it is said at once.
TEST_F(Controller, DisconnectSaysDisconnectedOnceTheBlockingHelperHasEnded) {
  engine_.blocks = true;
  Connect();
  controller_.OnTunnelUp();
  controller_.Disconnect();
  EXPECT_EQ(view_.text, "Disconnecting...");
  EXPECT_EQ(state_, ConnectionState::Idle);
  EXPECT_TRUE(view_.connectEnabled);
  controller_.OnHelpersEnded();
  ExpectIdleLook();
  controller_.OnHelpersEnded();  // a late one changes nothing
  ExpectIdleLook();

  Connect();
  controller_.Disconnect();
  Connect();
  controller_.OnHelpersEnded();  // the earlier helper's end
  EXPECT_EQ(view_.text, "Connecting.");

  controller_.Disconnect();
  controller_.OnHelpersEnded();
  controller_.Disconnect();  // nothing runs any more
  ExpectIdleLook();
  engine_.blocks = false;
  Connect();
  controller_.Disconnect();
  ExpectIdleLook();
}

// What a tray icon or a notification would be told, in order.
TEST_F(Controller, ObserversHearEveryChange) {
  RecordingObserver observer;
  controller_.AddObserver(&observer);
  Connect();
  controller_.OnTunnelUp();
  controller_.OnTunnelReconnecting("dead-link");
  controller_.OnTunnelUp();
  controller_.OnTunnelReconnecting("resumed");
  view_.Advance(60000, controller_);
  Connect();
  controller_.OnEngineEnded("AUTH_FAILED");
  Connect();
  controller_.Disconnect();
  EXPECT_EQ(
      observer.changes,
      (std::vector<std::string>{
          "connecting", "connected", "reconnecting:the server stopped answering", "connected",
          "reconnecting:the computer woke from sleep", "disconnected",
          "lost:the computer woke from sleep", "connecting", "disconnected",
          "failed:the server refused the user name or password", "connecting", "disconnected"}));
}

struct WordsCase {
  const char* reason;
  const char* words;
};

TEST(ReasonInWords, EngineHelperAndMarkerReasons) {
  const WordsCase cases[] = {
      {"ping-restart", "the server stopped answering"},
      {"dead-link", "the server stopped answering"},
      {"network-changed", "the network changed"},
      {"resumed", "the computer woke from sleep"},
      {"connection-reset", "the connection to the server was reset"},
      {"tls-error", "the secure channel to the server failed"},
      {"SIGUSR1", "the connection was restarted"},
      {"AUTH_FAILED", "the server refused the user name or password"},
      {"2026-12-13 12:00:00 AUTH: Received control message: AUTH_FAILED,bad account",
       "the server refused the user name or password"},
      {"error=certificate is not yet valid",
       "the server's certificate is not valid yet (is the computer's clock right?)"},
      {"tesmira-engine-helper: the engine ended with exit status 1",
       "the engine ended with exit status 1"},
      // Unknown reasons as they came, never with a control byte; none at all said so.
      {"Cannot open TUN/TAP dev /dev/net/tun: No such device",
       "Cannot open TUN/TAP dev /dev/net/tun: No such device"},
      {"odd\r\nreason", "odd  reason"},
      {"", "no reason was given"},
  };
  for (const WordsCase& c : cases) EXPECT_EQ(ReasonInWords(c.reason), c.words) << c.reason;
}

// With no engine to wait for, closing does not pause.
TEST_F(Controller, CloseDisconnectsEvenWhenIdle) {
  controller_.OnClose();
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"delete x3", "stop"}));
  ExpectIdleLook();
}

}  // namespace
