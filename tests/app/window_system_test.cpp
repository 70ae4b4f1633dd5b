// What depends on the window system: modal loops with real boxes, the close request posted
// during the initialisation, the focus and the Enter key, what a screen reader is told, the
// pointer. CTest runs this program on the offscreen platform and again on a real X server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/openvpn_dlg.h"
#include "app/scripted_engine.h"
#include "app/single_instance.h"
#include "platform/message_box.h"
#include "service/server_list.h"
#include "support/refservice/refservice_fixture.h"
#include "widgets/tooltip/rich_tip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Presses OK on every real box as it appears, as a user would, and remembers its text.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible() || box == last_) return;
      last_ = box;
      texts.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(50);
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
  QMessageBox* last_ = nullptr;
};

// Answers the real Yes/No question, and OK on any other box, as a user would; remembers texts.
class QuestionAnswerer {
 public:
  explicit QuestionAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) return;
      box->setProperty("answered", true);
      texts.push_back(box->text().toStdString());
      QAbstractButton* button = box->button(answer_);
      (button != nullptr ? button : box->button(QMessageBox::Ok))->click();
    });
    timer_.start(50);
  }
  void Answer(QMessageBox::StandardButton answer) { answer_ = answer; }
  std::vector<std::string> texts;

 private:
  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

// A service that takes the connection and never says a word.
class SilentService {
 public:
  SilentService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentService() { ::close(fd_); }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class WindowSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(workDir_.Path() / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
  }
  void TearDown() override {
    platform::SetMessageBoxHandler({});
    platform::SetQuestionHandler({});
    unsetenv("TESMIRA_SERVICE_URL");
  }

  void UseService() {
    std::ofstream(workDir_.Path() / "service.conf", std::ios::binary) << "account = alice pw\n";
    ASSERT_TRUE(
        service_.Start(testsupport::RefService::SampleList(), workDir_.Path() / "service.conf"))
        << service_.Error();
    setenv("TESMIRA_SERVICE_URL", service_.BaseUrl().c_str(), 1);
  }

  // The dialog with its list, shown and active, the way a user meets it.
  void ShowReady(CopenvpnDlg& dialog) {
    dialog.RunInitialisation();
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(dialog.WaitForStartup());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_GT(dialog.serverList()->model()->rowCount(), 2);
  }

  testsupport::ScopedWorkDir workDir_{"tesmira-wsys"};
  testsupport::RefService service_;
};

// With the service down, its box appears (the list is not fetched, so no second one); once the
// user has pressed OK the program ends, on every platform plugin.
TEST_F(WindowSystem, ServiceDownEndsTheProgramAfterOneBox) {
  setenv("TESMIRA_SERVICE_URL", "http://127.0.0.1:9", 1);  // the discard port: nobody listens
  BoxAnswerer answerer;
  CopenvpnDlg dialog;
  // Should the close request be lost, the dialog ends here instead and the test says so.
  bool lost = false;
  QTimer::singleShot(10s, &dialog, [&] {
    lost = true;
    dialog.reject();
  });
  dialog.DoModal();
  EXPECT_FALSE(lost) << "the dialog stayed open";
  ASSERT_EQ(answerer.texts.size(), 1u);
  EXPECT_EQ(answerer.texts[0], "Could not access server,please try again later.");
}

// A screen reader reads the status label's text, whatever it changes to.
TEST_F(WindowSystem, StatusTextIsWhatAScreenReaderReads) {
  UseService();
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest&) {});
  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  QAccessibleInterface* label = QAccessible::queryAccessibleInterface(dialog.statusText());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Disconnected."));
  static_cast<ControllerView&>(dialog).SetStatusText("Connecting...");
  EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Connecting..."));
}

// The pointer says "busy" while an attempt is under way, not for the hours a tunnel is up.
TEST_F(WindowSystem, BusyPointerOnlyWhileConnecting) {
  UseService();
  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  ControllerView& view = dialog;
  view.ShowStatusIcon(StatusIcon::ConnectingB);
  dialog.OnWaitCursor(true);  // a reader started
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  view.ShowStatusIcon(StatusIcon::Connected);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  dialog.OnWaitCursor(false);  // and ended
  view.ShowStatusIcon(StatusIcon::ConnectingA);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The pointer resting on Connect shows its balloon beside the pointer, without taking the
// focus; the disabled Disconnect shows none; a key hides the tip at once.
TEST_F(WindowSystem, ThePointerRestingOnConnectShowsItsTip) {
  UseService();
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest&) {});
  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  CRichTip* tip = dialog.tooltip();
  ASSERT_NE(tip, nullptr);
  const auto pointAt = [&](QWidget* widget) {
    const QPoint global = widget->mapToGlobal(widget->rect().center());
    QCursor::setPos(global);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      // No pointer of its own: send the move the window system would send.
      QWindow* window = dialog.windowHandle();
      QMouseEvent move(QEvent::MouseMove, QPointF(window->mapFromGlobal(global)), QPointF(global),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(window, &move);
    }
    return global;
  };

  pointAt(dialog.disconnectButton());
  QTest::qWait(1000);
  EXPECT_FALSE(tip->isVisible());

  QWidget* focused = QApplication::focusWidget();
  pointAt(dialog.connectButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 5000));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tip);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::ToolTip);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Connect"));
  // The anchor's tip is where the pointer rests, on the button.
  const QPoint anchor = tip->pos() + QPoint(tip->Geometry().tip.x, tip->Geometry().tip.y);
  EXPECT_EQ(anchor, QCursor::pos());
  EXPECT_TRUE(
      dialog.connectButton()->rect().contains(dialog.connectButton()->mapFromGlobal(anchor)));
  EXPECT_EQ(QApplication::focusWidget(), focused);
  EXPECT_NE(QApplication::activeWindow(), tip);

  QTest::keyClick(dialog.windowHandle(), Qt::Key_Shift);
  EXPECT_FALSE(tip->isVisible());
}

// Keys go where the window system sends them: to the focused control of the active window.
void Press(CopenvpnDlg& dialog, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(dialog.windowHandle(), static_cast<Qt::Key>(key), modifiers);
}

int SelectedRow(const QTableView* list) {
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.front().row() : -1;
}

// Tab and Shift+Tab walk the list, Connect and (when enabled) Disconnect; inside the list the
// arrows move the selection, never onto the hidden columns, and leaving it keeps the row. Space
// presses the focused button, whose focus shows.
TEST_F(WindowSystem, TheKeyboardReachesEveryControl) {
  UseService();
  std::vector<std::string> boxes;
  platform::SetMessageBoxHandler(
      [&](const platform::MessageBoxRequest& box) { boxes.push_back(box.text); });
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(ShowReady(dialog));
  QTableView* list = dialog.serverList();
  QPushButton* connect = dialog.connectButton();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  const QImage unfocused = connect->grab().toImage();

  Press(dialog, Qt::Key_Down);
  Press(dialog, Qt::Key_Down);
  const int row = SelectedRow(list);
  EXPECT_GE(row, 0);
  ASSERT_EQ(list->currentIndex().column(), 0);

  // From the first cell, as from any: Tab leaves the list, keeping its row.
  Press(dialog, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), connect);
  EXPECT_NE(connect->grab().toImage(), unfocused) << "the focus does not show";
  Press(dialog, Qt::Key_Tab);  // Disconnect is disabled: round to the list
  EXPECT_EQ(QApplication::focusWidget(), list);
  EXPECT_EQ(SelectedRow(list), row);

  for (int i = 0; i < 8; ++i) Press(dialog, Qt::Key_Right);
  EXPECT_LT(list->currentIndex().column(), kColumnIp);
  Press(dialog, Qt::Key_End);
  EXPECT_LT(list->currentIndex().column(), kColumnIp);
  EXPECT_EQ(SelectedRow(list), row);
  Press(dialog, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), connect);

  list->clearSelection();
  Press(dialog, Qt::Key_Space);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Please select a row"}));

  // The window's menu opens from the keyboard, ready on its first item.
  Press(dialog, Qt::Key_Space, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.systemMenu()->isVisible(); }));
  EXPECT_EQ(dialog.systemMenu()->activeAction(), dialog.accountAction());
  // Its check items by their letters: "Allow &local network".
  ASSERT_FALSE(dialog.allowLocalNetworkAction()->isChecked());
  QTest::keyClick(dialog.systemMenu(), Qt::Key_L);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.systemMenu()->isVisible(); }));
  EXPECT_TRUE(dialog.allowLocalNetworkAction()->isChecked());
}

// Enter on a row, and a double-click on one, connect to that row; the program stays.
TEST_F(WindowSystem, EnterOrADoubleClickOnARowConnects) {
  UseService();
  testing_support::UseScriptedEngine();
  std::vector<std::string> boxes;
  platform::SetMessageBoxHandler(
      [&](const platform::MessageBoxRequest& box) { boxes.push_back(box.text); });
  CopenvpnDlg dialog;
  bool ended = false;
  QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
  ASSERT_NO_FATAL_FAILURE(ShowReady(dialog));
  QTableView* list = dialog.serverList();
  const auto connectedTo = [&] {
    return testsupport::ReadFileBytes(workDir_.Path() / "Tesmira.clt");
  };
  const auto ipOf = [&](int row) {
    return list->model()->index(row, kColumnIp).data().toString().toStdString();
  };

  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  Press(dialog, Qt::Key_Down);
  Press(dialog, Qt::Key_Down);
  Press(dialog, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText()->text() == "Connected."; }))
      << dialog.statusText()->text().toStdString();
  EXPECT_NE(connectedTo().find("remote " + ipOf(SelectedRow(list))), std::string::npos);
  // Enter again while connected neither connects twice nor ends anything.
  Press(dialog, Qt::Key_Return);
  EXPECT_FALSE(ended);
  EXPECT_EQ(dialog.statusText()->text(), QStringLiteral("Connected."));
  dialog.disconnectButton()->click();

  const QModelIndex third = list->model()->index(2, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText()->text() == "Connected."; }));
  EXPECT_NE(connectedTo().find("remote " + ipOf(2)), std::string::npos);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Escape and the window's close while connected ask once; No keeps the tunnel, Yes disconnects
// and ends.
TEST_F(WindowSystem, EscapeAndCloseWhileConnectedAskFirst) {
  UseService();
  testing_support::UseScriptedEngine();
  CopenvpnDlg dialog;
  bool ended = false;
  QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
  ASSERT_NO_FATAL_FAILURE(ShowReady(dialog));
  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText()->text() == "Connected."; }));

  QuestionAnswerer answerer(QMessageBox::No);
  Press(dialog, Qt::Key_Escape);
  dialog.windowHandle()->close();
  EXPECT_EQ(answerer.texts, (std::vector<std::string>(2, kQuitQuestion)));
  EXPECT_FALSE(ended);
  EXPECT_EQ(dialog.statusText()->text(), QStringLiteral("Connected."));
  EXPECT_TRUE(fs::exists(workDir_.Path() / "Tesmira.upw"));

  answerer.Answer(QMessageBox::Yes);
  dialog.windowHandle()->close();
  EXPECT_EQ(answerer.texts.size(), 3u);
  EXPECT_TRUE(ended);
  // Once the helper, which kept traffic outside the tunnel blocked, has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.statusText()->text() == "Disconnected."; }, 5000))
      << dialog.statusText()->text().toStdString();
  EXPECT_FALSE(fs::exists(workDir_.Path() / "Tesmira.upw"));
}

// A termination signal or the session's end disconnects and ends without asking.
TEST_F(WindowSystem, CloseNowWhileConnectedAsksNothing) {
  UseService();
  testing_support::UseScriptedEngine();
  int questions = 0;
  platform::SetQuestionHandler([&](const platform::MessageBoxRequest&) {
    ++questions;
    return false;
  });
  CopenvpnDlg dialog;
  bool ended = false;
  QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
  ASSERT_NO_FATAL_FAILURE(ShowReady(dialog));
  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText()->text() == "Connected."; }));
  dialog.CloseNow();
  EXPECT_TRUE(ended);
  EXPECT_EQ(questions, 0);
  EXPECT_FALSE(fs::exists(workDir_.Path() / "Tesmira.upw"));
}

// The signal's close does not wait for a box that nobody answers: the question asked by an
// Escape, still open, is ended along with the program.
TEST_F(WindowSystem, CloseNowEndsThroughAnOpenBox) {
  UseService();
  testing_support::UseScriptedEngine();
  CopenvpnDlg dialog;
  bool ended = false;
  QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
  ASSERT_NO_FATAL_FAILURE(ShowReady(dialog));
  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText()->text() == "Connected."; }));
  QString open;
  QTimer::singleShot(300, &dialog, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) open = box->windowTitle();
    dialog.CloseNow();
  });
  Press(dialog, Qt::Key_Escape);
  EXPECT_FALSE(open.isEmpty()) << "no question was open";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(fs::exists(workDir_.Path() / "Tesmira.upw"));
}

// A later start, which finds this copy's socket, brings its window to the front.
TEST_F(WindowSystem, ALaterStartBringsTheRunningWindowToTheFront) {
  UseService();
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest&) {});
  testsupport::TempDir runtime("tesmira-runtime");
  SingleInstance first(runtime.Path().string());
  ASSERT_TRUE(first.Claim());
  CopenvpnDlg dialog;
  first.RaiseOnLaterStarts(&dialog);
  ASSERT_NO_FATAL_FAILURE(ShowReady(dialog));
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

  bool claimed = true;
  std::thread later([&] {
    SingleInstance second(runtime.Path().string());
    claimed = second.Claim();
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 5000));
  later.join();
  EXPECT_FALSE(claimed);
}

// The window is there at once, whatever the service does. One that takes the connection and
// never answers leaves the window shown, saying what it waits for, and no box; closing it then
// does not wait for the transfer's time-out.
TEST_F(WindowSystem, TheWindowShowsAtOnceWhileTheServiceIsSilent) {
  SilentService silent;
  ASSERT_NE(silent.Port(), 0);
  setenv("TESMIRA_SERVICE_URL", silent.BaseUrl().c_str(), 1);
  QuestionAnswerer answerer(QMessageBox::No);
  CopenvpnDlg dialog;
  bool exposed = false;
  QString status;
  QTimer::singleShot(0, &dialog, [&] {
    exposed = QTest::qWaitForWindowExposed(&dialog, 1000);
    QTest::qWait(200);
    status = dialog.statusText()->text();
    dialog.close();
  });
  dialog.DoModal();
  EXPECT_TRUE(exposed);
  EXPECT_EQ(status, QStringLiteral("Contacting the service..."));
  EXPECT_TRUE(answerer.texts.empty());
}

}  // namespace
