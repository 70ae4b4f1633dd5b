// The tray icon and the desktop notifications as the desktop sees them: on a private session
// bus with a stand-in panel (StatusNotifierWatcher) and a stand-in notification daemon, on a real
// X server. CTest runs this program under xvfb-run and dbus-run-session.

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop_notifier.h"
#include "app/openvpn_dlg.h"
#include "app/scripted_engine.h"
#include "app/tray_icon.h"
#include "platform/message_box.h"
#include "platform/tray_host.h"
#include "service/server_list.h"
#include "support/dbus/session_stand_ins.h"
#include "support/openvpn/openvpn_fixture.h"
#include "support/refservice/refservice_fixture.h"
#include "support/root/root_support.h"

namespace {

using testsupport::ReadItemToolTip;
using testsupport::WaitFor;

std::string ToolTipOf(const testsupport::StandInWatcher& panel) {
  const std::vector<std::string> items = panel.Items();
  if (items.size() != 1) return "(" + std::to_string(items.size()) + " items)";
  const auto tip = ReadItemToolTip(items[0]);
  return tip ? tip->title : "(no tool tip)";
}

class Tray : public ::testing::Test {
 protected:
  void SetUp() override { TESMIRA_SKIP_UNLESS_SESSION_STAND_INS(); }
};

// Qt decides once per program whether it will ever use a watcher: this case runs in a program of
// its own, so that no icon made earlier decided it.
TEST_F(Tray, RegistersWithAPanelThatStartsAfterTheProgram) {
  TrayIcon tray;
  tray.SetState(TrayState::kConnected, "Local");
  // No tray of any kind: no icon, and Qt has not been asked.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(tray.Icon(), nullptr);

  testsupport::StandInWatcher panel;
  ASSERT_TRUE(panel.Start()) << panel.Error();
  ASSERT_TRUE(WaitFor([&] { return panel.Items().size() == 1; })) << panel.Items().size();
  ASSERT_NE(tray.Icon(), nullptr);
  EXPECT_EQ(ToolTipOf(panel), "Tesmira: Connected to Local");
}

// With a panel there at start the item registers, its tool tip follows the state, and it
// registers again with a panel that restarts.
TEST_F(Tray, ToolTipFollowsTheStateAndTheItemSurvivesAPanelRestart) {
  testsupport::StandInWatcher panel;
  ASSERT_TRUE(panel.Start()) << panel.Error();
  TrayIcon tray;
  ASSERT_TRUE(WaitFor([&] { return panel.Items().size() == 1; }));
  EXPECT_EQ(ToolTipOf(panel), "Tesmira: Disconnected");
  const auto picture = [&] { return testsupport::ReadItemPicture(panel.Items()[0]); };
  const QByteArray disconnected = picture();
  EXPECT_FALSE(disconnected.isEmpty());

  const std::pair<TrayState, std::string> steps[] = {
      {TrayState::kConnecting, "Tesmira: Connecting to 198.51.100.7"},
      {TrayState::kConnected, "Tesmira: Connected to 198.51.100.7"},
      {TrayState::kReconnecting, "Tesmira: Reconnecting to 198.51.100.7"},
      {TrayState::kDisconnected, "Tesmira: Disconnected"},
  };
  std::vector<QByteArray> pictures;
  for (const auto& [state, text] : steps) {
    tray.SetState(state, "198.51.100.7");
    EXPECT_TRUE(WaitFor([&] { return ToolTipOf(panel) == text; })) << ToolTipOf(panel);
    pictures.push_back(picture());
  }
  // One picture per state; reconnecting looks like connecting.
  EXPECT_NE(pictures[0], disconnected);
  EXPECT_NE(pictures[1], disconnected);
  EXPECT_NE(pictures[1], pictures[0]);
  EXPECT_EQ(pictures[2], pictures[0]);
  EXPECT_EQ(pictures[3], disconnected);

  panel.Stop();
  ASSERT_TRUE(panel.Start()) << panel.Error();
  EXPECT_TRUE(WaitFor([&] { return panel.Items().size() == 1; })) << panel.Items().size();
  EXPECT_EQ(ToolTipOf(panel), "Tesmira: Disconnected");
}

// The menu says what each entry does, follows the window's buttons, and a click on the icon
// asks for the window.
TEST_F(Tray, MenuAndClickAskForWhatTheyName) {
  testsupport::StandInWatcher panel;
  ASSERT_TRUE(panel.Start()) << panel.Error();
  TrayIcon tray;
  ASSERT_TRUE(WaitFor([&] { return panel.Items().size() == 1; }));
  ASSERT_NE(tray.Menu(), nullptr);
  std::vector<std::string> texts;
  std::vector<QAction*> entries;
  for (QAction* action : tray.Menu()->actions()) {
    if (action->isSeparator()) continue;
    texts.push_back(action->text().toStdString());
    entries.push_back(action);
  }
  ASSERT_EQ(texts, (std::vector<std::string>{"Show Tesmira", "Connect", "Disconnect", "Quit"}));
  EXPECT_TRUE(entries[1]->isEnabled());
  EXPECT_FALSE(entries[2]->isEnabled());
  tray.EnableConnect(false);
  tray.EnableDisconnect(true);
  EXPECT_FALSE(entries[1]->isEnabled());
  EXPECT_TRUE(entries[2]->isEnabled());
  tray.EnableConnect(true);

  QSignalSpy show(&tray, &TrayIcon::showRequested);
  QSignalSpy connect(&tray, &TrayIcon::connectRequested);
  QSignalSpy disconnect(&tray, &TrayIcon::disconnectRequested);
  QSignalSpy quit(&tray, &TrayIcon::quitRequested);
  for (QAction* entry : entries) entry->trigger();
  EXPECT_EQ(
      std::vector<qsizetype>({show.count(), connect.count(), disconnect.count(), quit.count()}),
      std::vector<qsizetype>({1, 1, 1, 1}));

  // The panel's left click.
  ASSERT_TRUE(testsupport::CallItem(panel.Items()[0], QStringLiteral("Activate"), {0, 0}));
  EXPECT_TRUE(WaitFor([&] { return show.count() == 2; }));
}

// An XEmbed tray (no panel on the bus): the icon is one of the program's own windows, and the
// main window's loop must not shut it out. Runs in a program of its own, where Qt has never seen
// a watcher.
TEST(TrayOnXEmbed, MenuOpensWhileTheWindowRunsItsLoop) {
  if (::access("/usr/bin/trayer", X_OK) != 0) GTEST_SKIP() << "trayer is not installed";
  testsupport::ChildProcess tray;
  std::string error;
  ASSERT_TRUE(tray.Start({{"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype",
                           "pixel", "--width", "100", "--height", "24", "--SetDockType", "true"},
                          {}},
                         &error))
      << error;
  ASSERT_TRUE(WaitFor(platform::XEmbedTrayPresent)) << tray.Output();

  testsupport::ScopedWorkDir workDir("tesmira-tray");
  std::ofstream(workDir.Path() / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
  testsupport::RefService service;
  ASSERT_TRUE(service.Start(testsupport::RefService::SampleList(), {})) << service.Error();
  setenv("TESMIRA_SERVICE_URL", service.BaseUrl().c_str(), 1);
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest&) {});

  CopenvpnDlg dialog;
  bool iconShown = false;
  bool menuShown = false;
  QTimer::singleShot(0, &dialog, [&] {
    QSystemTrayIcon* icon = dialog.trayIcon()->Icon();
    iconShown = icon != nullptr && WaitFor([&] {
                  return icon->geometry().isValid() &&
                         QGuiApplication::topLevelAt(icon->geometry().center()) != nullptr;
                });
    if (iconShown) {
      // Through the window system's way in, which drops what a modal window shuts out.
      QWindow* window = QGuiApplication::topLevelAt(icon->geometry().center());
      QTest::mouseClick(window, Qt::RightButton, {},
                        window->mapFromGlobal(icon->geometry().center()));
      menuShown = WaitFor([&] { return dialog.trayIcon()->Menu()->isVisible(); }, 3000);
      dialog.trayIcon()->Menu()->hide();
    }
    dialog.CloseNow();
  });
  dialog.DoModal();
  platform::SetMessageBoxHandler({});
  unsetenv("TESMIRA_SERVICE_URL");
  EXPECT_TRUE(iconShown);
  EXPECT_TRUE(menuShown);
}

// The dialog with its tray icon, connecting through the stand-in engine.
class TrayDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    TESMIRA_SKIP_UNLESS_SESSION_STAND_INS();
    std::ofstream(workDir_.Path() / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
    std::ofstream(workDir_.Path() / "service.conf", std::ios::binary) << "account = alice pw\n";
    ASSERT_TRUE(
        service_.Start(testsupport::RefService::SampleList(), workDir_.Path() / "service.conf"))
        << service_.Error();
    setenv("TESMIRA_SERVICE_URL", service_.BaseUrl().c_str(), 1);
    testing_support::UseScriptedEngine();
    platform::SetMessageBoxHandler(
        [this](const platform::MessageBoxRequest& box) { boxes_.push_back(box.text); });
  }
  void TearDown() override {
    platform::SetMessageBoxHandler({});
    platform::SetQuestionHandler({});
    unsetenv("TESMIRA_SERVICE_URL");
  }

  void Ready(CopenvpnDlg& dialog) {
    dialog.RunInitialisation();
    dialog.show();
    ASSERT_TRUE(dialog.WaitForStartup());
    ASSERT_GT(dialog.serverList()->model()->rowCount(), 2);
  }
  static bool Connected(const CopenvpnDlg& dialog) {
    return WaitFor([&] { return dialog.statusText()->text() == "Connected."; });
  }
  // The tray menu's entry of that text.
  static QAction* Entry(const CopenvpnDlg& dialog, const QString& text) {
    for (QAction* action : dialog.trayIcon()->Menu()->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }
  // The address the profile written by the last Connect leads to.
  std::string Remote() const {
    const std::string profile = testsupport::ReadFileBytes(workDir_.Path() / "Tesmira.clt");
    const size_t at = profile.find("remote ");
    return at == std::string::npos ? std::string()
                                   : profile.substr(at + 7, profile.find(' ', at + 7) - at - 7);
  }

  testsupport::ScopedWorkDir workDir_{"tesmira-tray"};
  testsupport::RefService service_;
  std::vector<std::string> boxes_;
};

// Connect in the tray's menu takes the selected row, or else the server connected to last;
// Disconnect there disconnects.
TEST_F(TrayDialog, ConnectTakesTheSelectedOrTheLastServer) {
  testsupport::StandInWatcher panel;
  ASSERT_TRUE(panel.Start()) << panel.Error();
  std::ofstream(workDir_.Path() / "tesmira.conf", std::ios::binary)
      << "last-server=198.51.100.7|198.51.100.8|443\n";
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Ready(dialog));
  ASSERT_TRUE(WaitFor([&] { return dialog.trayIcon()->Icon() != nullptr; }));
  dialog.serverList()->clearSelection();

  Entry(dialog, QStringLiteral("Connect"))->trigger();
  ASSERT_TRUE(Connected(dialog)) << dialog.statusText()->text().toStdString();
  EXPECT_EQ(Remote(), "198.51.100.8");
  EXPECT_FALSE(Entry(dialog, QStringLiteral("Connect"))->isEnabled());
  Entry(dialog, QStringLiteral("Disconnect"))->trigger();
  // Once the helper, which blocked traffic outside the tunnel, has ended.
  EXPECT_TRUE(WaitFor([&] { return dialog.statusText()->text() == "Disconnected."; }))
      << dialog.statusText()->text().toStdString();
  EXPECT_FALSE(Entry(dialog, QStringLiteral("Disconnect"))->isEnabled());

  dialog.serverList()->selectRow(0);
  Entry(dialog, QStringLiteral("Connect"))->trigger();
  ASSERT_TRUE(Connected(dialog));
  EXPECT_EQ(Remote(),
            dialog.serverList()->model()->index(0, kColumnIp).data().toString().toStdString());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Quit in the tray's menu is the window's close: while connected it asks, and No keeps the
// tunnel.
TEST_F(TrayDialog, QuitAsksAsTheWindowsCloseDoes) {
  testsupport::StandInWatcher panel;
  ASSERT_TRUE(panel.Start()) << panel.Error();
  std::vector<std::string> questions;
  bool answer = false;
  platform::SetQuestionHandler([&](const platform::MessageBoxRequest& box) {
    questions.push_back(box.text);
    return answer;
  });
  CopenvpnDlg dialog;
  bool ended = false;
  QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
  ASSERT_NO_FATAL_FAILURE(Ready(dialog));
  ASSERT_TRUE(WaitFor([&] { return dialog.trayIcon()->Icon() != nullptr; }));
  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  ASSERT_TRUE(Connected(dialog));

  Entry(dialog, QStringLiteral("Quit"))->trigger();
  EXPECT_EQ(questions, (std::vector<std::string>{kQuitQuestion}));
  EXPECT_FALSE(ended);
  EXPECT_EQ(dialog.statusText()->text(), QStringLiteral("Connected."));

  answer = true;
  Entry(dialog, QStringLiteral("Quit"))->trigger();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(std::filesystem::exists(workDir_.Path() / "Tesmira.upw"));
}

// No panel, no tray and no notification service: no icon, nothing waits, the window is the
// program as before.
TEST_F(TrayDialog, WithoutPanelOrNotificationServiceNothingChanges) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Ready(dialog));
  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  ASSERT_TRUE(Connected(dialog));
  dialog.disconnectButton()->click();
  EXPECT_TRUE(WaitFor([&] { return dialog.statusText()->text() == "Disconnected."; }))
      << dialog.statusText()->text().toStdString();
  EXPECT_EQ(dialog.trayIcon()->Icon(), nullptr);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
}

// What the desktop was told so far: the tray's tool tip and the notices' summaries.
struct Told {
  std::string toolTip;
  std::vector<std::string> notices;
};

// The tool tip follows every change, and each change the user did not make shows one notice,
// in the place of the last: up, restarting, back, lost, failed; the user's own Disconnect shows
// none.
TEST_F(TrayDialog, ToolTipAndNoticesFollowTheConnection) {
  testsupport::StandInWatcher panel;
  ASSERT_TRUE(panel.Start()) << panel.Error();
  testsupport::StandInNotificationDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Error();
  const std::filesystem::path restart = workDir_.Path() / "restart";
  const std::filesystem::path back = workDir_.Path() / "back";
  const std::filesystem::path pidFile = workDir_.Path() / "engine.pid";
  const std::string up = "record:state:CONNECTED\\nSUCCESS\\n10.8.0.6\\n\\n\\n";
  tunnel::SetEngineLauncher(std::make_shared<testing_support::ScriptedEngineLauncher>(
      std::vector<std::string>{"pidfile:" + pidFile.string(), up, "waitfor:" + restart.string(),
                               "record:state:RECONNECTING\\nping-restart\\n\\n\\n\\n",
                               "waitfor:" + back.string(), up, "hold"}));
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Ready(dialog));
  ASSERT_TRUE(WaitFor([&] { return panel.Items().size() == 1; }));
  const auto told = [&] {
    Told now{ToolTipOf(panel), {}};
    for (const testsupport::NotifyCall& call : daemon.Notifies()) {
      now.notices.push_back(call.summary.toStdString() + ": " + call.body.toStdString());
    }
    return now;
  };
  const auto waitUntil = [&](const std::string& toolTip, size_t notices) {
    const bool done = WaitFor([&] {
      const Told now = told();
      return now.toolTip == toolTip && now.notices.size() == notices;
    });
    EXPECT_TRUE(done) << "tool tip: " << told().toolTip << ", notices: " << told().notices.size();
    return done;
  };
  const QAbstractItemModel* rows = dialog.serverList()->model();
  const std::string server =
      rows->index(0, kColumnServerIp).data().toString().toStdString() + " (" +
      rows->index(0, kColumnDescription).data().toString().toStdString() + ")";

  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  ASSERT_TRUE(waitUntil("Tesmira: Connected to " + server, 1));
  // The selection moves on; the connection keeps its server.
  dialog.serverList()->selectRow(1);
  std::ofstream(restart).put('\n');
  ASSERT_TRUE(waitUntil("Tesmira: Reconnecting to " + server, 2));
  std::ofstream(back).put('\n');
  ASSERT_TRUE(waitUntil("Tesmira: Connected to " + server, 3));
  const pid_t engine = std::stoi(testsupport::ReadFileBytes(pidFile));
  ::kill(engine, SIGKILL);
  ASSERT_TRUE(waitUntil("Tesmira: Disconnected", 4));

  tunnel::SetEngineLauncher(std::make_shared<testing_support::ScriptedEngineLauncher>(
      std::vector<std::string>{"exit:1"}));
  dialog.connectButton()->click();
  ASSERT_TRUE(waitUntil("Tesmira: Disconnected", 5));

  testing_support::UseScriptedEngine();
  dialog.connectButton()->click();
  ASSERT_TRUE(waitUntil(
      "Tesmira: Connected to " + rows->index(1, kColumnServerIp).data().toString().toStdString() +
          " (" + rows->index(1, kColumnDescription).data().toString().toStdString() + ")",
      6));
  Entry(dialog, QStringLiteral("Disconnect"))->trigger();
  ASSERT_TRUE(waitUntil("Tesmira: Disconnected", 6));
  WaitFor([] { return false; }, 1000);

  const std::vector<testsupport::NotifyCall> calls = daemon.Notifies();
  ASSERT_EQ(calls.size(), 6u) << "the user's own Disconnect shows nothing";
  const std::vector<std::string> summaries = {"Connected",       "Reconnecting",      "Connected",
                                              "Connection lost", "Connection failed", "Connected"};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].summary.toStdString(), summaries[i]) << i;
    EXPECT_EQ(calls[i].replacesId, i == 0 ? 0u : 1u) << "notice " << i << " replaces the last";
    EXPECT_EQ(calls[i].hints.value(QStringLiteral("urgency")).toInt(), i == 3 || i == 4 ? 2 : 1);
  }
  EXPECT_EQ(calls[0].body.toStdString(), server);
  EXPECT_EQ(calls[1].body, QStringLiteral("The server stopped answering."));
  for (size_t i : {3, 4}) EXPECT_FALSE(calls[i].body.isEmpty()) << "notice " << i << " says why";
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].substr(0, 12), "Disconnected");
}

// The same with the real engine through the helper, against a real OpenVPN server, in a network
// namespace of this program's own: up, the user's Disconnect, and an engine that is killed.
TEST(TrayEndToEnd, ToolTipAndNoticesFollowARealConnection) {
  TESMIRA_SKIP_UNLESS_SESSION_STAND_INS();
  TESMIRA_SKIP_UNLESS_OPENVPN_USABLE();
  if (const char* why = testsupport::PrivateNetworkFailure()) GTEST_SKIP() << why;
  testsupport::ScopedWorkDir workDir("tesmira-tray-e2e");
  std::ofstream(workDir.Path() / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
  testsupport::OpenVpnServer server;
  const int port = server.Start("alice", "s3cret word");
  ASSERT_NE(port, 0) << server.Error();
  testsupport::RefService service;
  ASSERT_TRUE(service.Serve(
      workDir.Path(),
      "e2e.local|Here|Loopback|End to end|127.0.0.1|" + std::to_string(port) + ",\r\n",
      "alice s3cret word"))
      << service.Error();
  setenv("TESMIRA_SERVICE_URL", service.BaseUrl().c_str(), 1);
  std::vector<std::string> boxes;
  platform::SetMessageBoxHandler(
      [&](const platform::MessageBoxRequest& box) { boxes.push_back(box.text); });
  ChooseEngineLauncher();
  testsupport::StandInWatcher panel;
  ASSERT_TRUE(panel.Start()) << panel.Error();
  testsupport::StandInNotificationDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.Error();

  {
    CopenvpnDlg dialog;
    dialog.RunInitialisation();
    ASSERT_TRUE(dialog.WaitForStartup());
    ASSERT_TRUE(WaitFor([&] { return panel.Items().size() == 1; }));
    const auto connect = [&] {
      dialog.serverList()->selectRow(0);
      dialog.connectButton()->click();
      return WaitFor(
          [&] { return ToolTipOf(panel) == "Tesmira: Connected to e2e.local (End to end)"; },
          60000);
    };
    ASSERT_TRUE(connect()) << ToolTipOf(panel) << "\nserver log:\n" << server.Log();
    EXPECT_TRUE(WaitFor([&] { return daemon.Notifies().size() == 1; }));
    dialog.disconnectButton()->click();
    EXPECT_TRUE(WaitFor([&] { return ToolTipOf(panel) == "Tesmira: Disconnected"; }));

    ASSERT_TRUE(connect()) << ToolTipOf(panel);
    ASSERT_TRUE(WaitFor([&] { return daemon.Notifies().size() == 2; }));
    const std::vector<testsupport::EngineProcess> engines = testsupport::EnginesBelow(::getpid());
    ASSERT_EQ(engines.size(), 1u);
    ::kill(engines[0].pid, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return ToolTipOf(panel) == "Tesmira: Disconnected"; }, 30000))
        << ToolTipOf(panel);
    ASSERT_TRUE(WaitFor([&] { return daemon.Notifies().size() == 3; }));
  }
  const std::vector<testsupport::NotifyCall> calls = daemon.Notifies();
  EXPECT_EQ(calls[0].summary, QStringLiteral("Connected"));
  EXPECT_EQ(calls[0].body, QStringLiteral("e2e.local (End to end)"));
  EXPECT_EQ(calls[1].summary, QStringLiteral("Connected"));
  EXPECT_EQ(calls[1].replacesId, 1u);
  EXPECT_EQ(calls[2].summary, QStringLiteral("Connection lost"));
  EXPECT_EQ(calls[2].replacesId, 1u);
  EXPECT_FALSE(calls[2].body.isEmpty());
  EXPECT_EQ(daemon.Closes(), (std::vector<uint32_t>{1})) << "the program's end takes it down";
  ASSERT_EQ(boxes.size(), 1u);
  platform::SetMessageBoxHandler({});
  unsetenv("TESMIRA_SERVICE_URL");
}

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    TESMIRA_SKIP_UNLESS_SESSION_STAND_INS();
    ASSERT_TRUE(daemon_.Start()) << daemon_.Error();
  }
  testsupport::StandInNotificationDaemon daemon_;
};

// Each notice takes the place of the last; of a burst only the first and the newest show; the
// service never reads a reason from the engine as markup; the program's end takes the last down.
TEST_F(Notifications, EachReplacesTheLastAndABurstShowsItsNewest) {
  {
    DesktopNotifier notifier;
    notifier.Show({"Connected", "Local", false});
    ASSERT_TRUE(WaitFor([&] { return notifier.ShownId() != 0; }));
    const uint32_t first = notifier.ShownId();
    notifier.Show({"Reconnecting", "The server stopped answering.", false});
    notifier.Show({"Connection lost", "<b>bold</b> & \"quoted\"", true});
    ASSERT_TRUE(WaitFor([&] { return daemon_.Notifies().size() == 2; }));
    const std::vector<testsupport::NotifyCall> calls = daemon_.Notifies();
    EXPECT_EQ(calls[0].appName, QStringLiteral("Tesmira"));
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[0].summary, QStringLiteral("Connected"));
    EXPECT_EQ(calls[0].body, QStringLiteral("Local"));
    EXPECT_EQ(calls[0].hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_TRUE(calls[0].hints.contains(QStringLiteral("image-data"))) << "the program's icon";
    EXPECT_EQ(calls[1].replacesId, first);
    EXPECT_EQ(calls[1].summary, QStringLiteral("Connection lost"));
    EXPECT_EQ(calls[1].body, QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;"));
    EXPECT_EQ(calls[1].hints.value(QStringLiteral("urgency")).toInt(), 2);
    ASSERT_TRUE(WaitFor([&] { return notifier.ShownId() != 0; }));
  }
  EXPECT_EQ(daemon_.Closes(), (std::vector<uint32_t>{1}));
}

// No service: nothing is sent and nothing waits; a service that starts later is used.
TEST_F(Notifications, WithoutAServiceNothingShowsUntilOneStarts) {
  daemon_.Stop();
  DesktopNotifier notifier;
  notifier.Show({"Connected", "Local", false});
  WaitFor([] { return false; }, 600);
  EXPECT_EQ(notifier.ShownId(), 0u);

  ASSERT_TRUE(daemon_.Start()) << daemon_.Error();
  notifier.Show({"Connection lost", "The server ended the connection.", true});
  ASSERT_TRUE(WaitFor([&] { return daemon_.Notifies().size() == 1; }));
  EXPECT_EQ(daemon_.Notifies()[0].summary, QStringLiteral("Connection lost"));
  EXPECT_EQ(daemon_.Notifies()[0].replacesId, 0u);
}

}  // namespace
