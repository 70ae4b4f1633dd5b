// What a user does with the dialog beyond Connect: sorting the list, finding the last server
// selected again, setting the account, making the window larger. Offscreen, against the
// reference service, with the stand-in engine where a tunnel must come up.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/account_dlg.h"
#include "app/openvpn_dlg.h"
#include "app/scripted_engine.h"
#include "platform/message_box.h"
#include "service/account.h"
#include "service/program_settings.h"
#include "service/server_list.h"
#include "support/refservice/refservice_fixture.h"

namespace {

namespace fs = std::filesystem;

bool RunUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
  for (int waited = 0; !condition(); waited += 10) {
    if (waited >= milliseconds) return false;
    QApplication::processEvents();
    QThread::msleep(10);
  }
  return true;
}

std::string Text(const QTableView* list, int row, int column) {
  return list->model()->index(row, column).data().toString().toStdString();
}

int SelectedRow(const QTableView* list) {
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.front().row() : -1;
}

class DialogUse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
    tunnelPassword.clear();
    platform::SetMessageBoxHandler(
        [this](const platform::MessageBoxRequest& box) { boxes_.push_back(box.text); });
    engine_ = testing_support::UseScriptedEngine();
  }
  void TearDown() override {
    platform::SetMessageBoxHandler({});
    unsetenv("TESMIRA_SERVICE_URL");
  }

  // Serves these rows and accounts, and readies a dialog on them.
  void Serve(CopenvpnDlg& dialog, const std::string& rows,
             const std::string& accounts = "account = alice pa\n") {
    std::ofstream(dir_ / "list.txt", std::ios::binary) << rows;
    std::ofstream(dir_ / "service.conf", std::ios::binary) << accounts;
    if (service_.Pid() < 0) {
      ASSERT_TRUE(service_.Start(dir_ / "list.txt", dir_ / "service.conf")) << service_.Error();
    }
    setenv("TESMIRA_SERVICE_URL", service_.BaseUrl().c_str(), 1);
    dialog.RunInitialisation();
    ASSERT_TRUE(dialog.WaitForStartup());
  }

  void ConnectAndWait(CopenvpnDlg& dialog) {
    dialog.connectButton()->click();
    ASSERT_TRUE(RunUntil([&] { return dialog.statusText()->text() == "Connected."; }))
        << dialog.statusText()->text().toStdString();
  }

  testsupport::ScopedWorkDir workDir_{"tesmira-use"};
  const fs::path& dir_ = workDir_.Path();
  testsupport::RefService service_;
  std::vector<std::string> boxes_;
  std::shared_ptr<testing_support::ScriptedEngineLauncher> engine_;
};

const char kRows[] =
    "b.example|Japan|Tokyo|Asia|10.0.0.2|443,\r\n"
    "a10|Germany|Berlin|Fast|10.0.0.10|1194,\r\n"
    "a9|Chile|Santiago|South|10.0.0.9|1195,\r\n";

// A click on a heading sorts by it (numbers by value), again the other way; the hidden address
// and port move with their row, and the selected server stays selected and is the one Connect
// uses.
TEST_F(DialogUse, AClickOnAHeadingSortsTheRows) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Serve(dialog, kRows));
  QTableView* list = dialog.serverList();
  list->selectRow(0);  // b.example
  QHeaderView* header = list->horizontalHeader();
  const auto clickHeading = [&](int column) {
    const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  };

  clickHeading(kColumnServerIp);
  std::vector<std::string> shown;
  for (int row = 0; row < 3; ++row) {
    shown.push_back(Text(list, row, kColumnServerIp) + " " + Text(list, row, kColumnIp) + ":" +
                    Text(list, row, kColumnPort));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"a9 10.0.0.9:1195", "a10 10.0.0.10:1194",
                                             "b.example 10.0.0.2:443"}));
  EXPECT_EQ(SelectedRow(list), 2);

  clickHeading(kColumnServerIp);
  EXPECT_EQ(Text(list, 0, kColumnServerIp), "b.example");
  EXPECT_EQ(SelectedRow(list), 0);

  clickHeading(1);  // Country, ascending: Chile, Germany, Japan
  EXPECT_EQ(Text(list, 0, 1), "Chile");
  ASSERT_EQ(SelectedRow(list), 2);
  ConnectAndWait(dialog);
  EXPECT_NE(testsupport::ReadFileBytes(dir_ / "Tesmira.clt").find("remote 10.0.0.2 443"),
            std::string::npos);
  dialog.disconnectButton()->click();
  EXPECT_TRUE(boxes_.empty());
}

// The server whose tunnel came up last is selected at the next start, wherever the list now
// puts it; it is kept in the program's own settings file, and tesm.tfg stays as it was.
TEST_F(DialogUse, TheLastServerIsSelectedAtTheNextStart) {
  {
    CopenvpnDlg dialog;
    ASSERT_NO_FATAL_FAILURE(Serve(dialog, kRows));
    EXPECT_EQ(SelectedRow(dialog.serverList()), -1);
    dialog.serverList()->selectRow(1);  // a10
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait(dialog));
    dialog.disconnectButton()->click();
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "tesm.tfg"), "1\talice\r\n");
  ProgramSettings settings;
  settings.Load();
  EXPECT_EQ(settings.Get(kLastServerKey), "a10|10.0.0.10|1194");

  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(
      Serve(dialog, std::string("new|X|Y|Z|10.0.0.7|1,\r\n") + kRows));  // a10 is now row 2
  EXPECT_EQ(SelectedRow(dialog.serverList()), 2);
}

// The account dialog takes only what tesm.tfg can keep whole, and the name is bytes as the
// settings and the service get them.
TEST(AccountName, OnlyWhatTheSettingsKeepWhole) {
  const std::pair<std::string, bool> cases[] = {
      {"bob", true},
      {"caf\xC3\xA9", true},
      {std::string(kAccountNameMaxBytes, 'x'), true},
      {std::string(kAccountNameMaxBytes + 1, 'x'), false},
      {"", false},
      {"a\tb", false},
      {"line\r", false},
      {"del\x7F", false},
  };
  for (const auto& [name, usable] : cases) {
    EXPECT_EQ(AccountNameProblem(name).empty(), usable) << name;
  }
  CAccountDlg dialog(QStringLiteral("alice"));
  EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("alice"));
  QPushButton* save = dialog.buttons()->button(QDialogButtonBox::Save);
  EXPECT_TRUE(save->isEnabled());
  dialog.nameEdit()->setText(QString());
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(dialog.problemLabel()->isHidden());
  dialog.nameEdit()->setText(QString::fromUtf8("j\xC3\xB6rg"));
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(dialog.Name(), "j\xC3\xB6rg");
}

// "Account..." saves the new name in tesm.tfg and runs the start-up exchange again for its
// password, without fetching the list again; a service that is down then says so in words and
// the program goes on.
TEST_F(DialogUse, ANewAccountIsSavedAndGetsItsPassword) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Serve(dialog, kRows, "account = alice pa\naccount = bob pb\n"));
  EXPECT_EQ(tunnelPassword, "pa");
  ASSERT_TRUE(dialog.accountAction()->isEnabled());

  // Through the menu item, as a user would: the dialog shows the name; Save takes the new one.
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* account = qobject_cast<CAccountDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(account, nullptr);
    shown = account->nameEdit()->text();
    account->nameEdit()->setText(QStringLiteral("bob"));
    account->buttons()->button(QDialogButtonBox::Save)->click();
  });
  dialog.accountAction()->trigger();
  EXPECT_EQ(shown, QStringLiteral("alice"));
  ASSERT_TRUE(RunUntil([&] { return tunnelPassword == "pb"; }));
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "tesm.tfg"), "1\tbob\r\n");
  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, "Account=bob&Version=1.3.0.0");
  EXPECT_TRUE(boxes_.empty());

  service_.Stop();
  bool ended = false;
  QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
  dialog.ChangeAccount("carol");
  ASSERT_TRUE(RunUntil([&] { return !boxes_.empty(); }));
  EXPECT_NE(boxes_[0].find("could not be reached to get the password of the account \"carol\""),
            std::string::npos)
      << boxes_[0];
  EXPECT_EQ(tunnelPassword, "");
  QApplication::processEvents();
  EXPECT_FALSE(ended);

  // Connect then says why it cannot log in, and where to look.
  dialog.serverList()->selectRow(0);
  dialog.connectButton()->click();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], NoPasswordText("carol"));
  EXPECT_EQ(dialog.statusText()->text(), QStringLiteral("Disconnected."));
  EXPECT_FALSE(fs::exists(dir_ / "Tesmira.upw"));
}

// "Block traffic outside the VPN" (on unless chosen otherwise) and "Allow local network" (off
// unless chosen, and only with blocking): check items of the window's menu, kept in the
// program's settings and sent with the next Connect; changed while a connection is wanted, the
// user is told when the change applies.
TEST_F(DialogUse, LeakProtectionChoicesAreKeptAndSentWithTheNextConnect) {
  std::optional<CopenvpnDlg> dialog(std::in_place);
  ASSERT_NO_FATAL_FAILURE(Serve(*dialog, kRows));
  QAction* block = dialog->blockOutsideAction();
  QAction* local = dialog->allowLocalNetworkAction();
  ASSERT_TRUE(block != nullptr && local != nullptr);
  EXPECT_TRUE(dialog->systemMenu()->actions().contains(block));
  EXPECT_TRUE(dialog->systemMenu()->actions().contains(local));
  // A screen reader reads each item by its text, and whether it is checked.
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(dialog->systemMenu());
  std::vector<std::string> names;
  for (int i = 0; i < menu->childCount(); ++i)
    names.push_back(menu->child(i)->text(QAccessible::Name).toStdString());
  EXPECT_NE(std::find(names.begin(), names.end(), "Block traffic outside the VPN"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Allow local network"), names.end());
  EXPECT_TRUE(block->isCheckable() && block->isChecked());
  EXPECT_TRUE(local->isCheckable() && !local->isChecked() && local->isEnabled());

  const auto connectOnce = [&](bool blocked, bool allowed) {
    dialog->serverList()->selectRow(0);
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait(*dialog));
    const tunnel::EngineRequest sent = engine_->LastRequest();
    EXPECT_EQ(sent.blockOutside, blocked);
    EXPECT_EQ(sent.allowLocalNetwork, allowed);
  };
  ASSERT_NO_FATAL_FAILURE(connectOnce(true, false));
  dialog->disconnectButton()->click();

  local->trigger();
  EXPECT_TRUE(local->isChecked());
  EXPECT_TRUE(boxes_.empty());
  ASSERT_NO_FATAL_FAILURE(connectOnce(true, true));
  // The running connection keeps what it was started with, and the user hears so.
  block->trigger();
  EXPECT_EQ(boxes_, (std::vector<std::string>{"The change takes effect at the next Connect."}));
  EXPECT_FALSE(local->isEnabled());
  dialog->disconnectButton()->click();
  ASSERT_NO_FATAL_FAILURE(connectOnce(false, true));
  dialog->disconnectButton()->click();

  ProgramSettings settings;
  settings.Load();
  EXPECT_EQ(settings.Get(kBlockOutsideKey), "0");
  EXPECT_EQ(settings.Get(kAllowLocalNetworkKey), "1");
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "tesm.tfg"), "1\talice\r\n");
  dialog.reset();
  dialog.emplace();
  ASSERT_NO_FATAL_FAILURE(Serve(*dialog, kRows));
  EXPECT_FALSE(dialog->blockOutsideAction()->isChecked());
  EXPECT_TRUE(dialog->allowLocalNetworkAction()->isChecked());
  EXPECT_FALSE(dialog->allowLocalNetworkAction()->isEnabled());
  // A value the program did not write counts as never chosen.
  std::ofstream(dir_ / kProgramSettingsFileName) << "block-outside=no\nallow-local-network=yes\n";
  dialog.reset();
  dialog.emplace();
  ASSERT_NO_FATAL_FAILURE(Serve(*dialog, kRows));
  EXPECT_TRUE(dialog->blockOutsideAction()->isChecked());
  EXPECT_FALSE(dialog->allowLocalNetworkAction()->isChecked());
}

// The window grows (never below the size it starts with); the list and its frame take the new
// room, the rows of controls below move down, the status keeps to the right edge.
TEST_F(DialogUse, TheListTakesTheRoomOfALargerWindow) {
  CopenvpnDlg dialog;
  ASSERT_NO_FATAL_FAILURE(Serve(dialog, kRows));
  const QSize start = dialog.size();
  EXPECT_EQ(dialog.minimumSize(), start);
  const QRect list = dialog.serverList()->geometry();
  const QRect connect = dialog.connectButton()->geometry();
  const QRect status = dialog.statusText()->geometry();
  const int description = dialog.serverList()->columnWidth(3);
  dialog.show();
  dialog.resize(start + QSize(200, 100));
  QApplication::processEvents();
  EXPECT_EQ(dialog.serverList()->geometry(), list.adjusted(0, 0, 200, 100));
  EXPECT_EQ(dialog.connectButton()->geometry(), connect.translated(0, 100));
  EXPECT_EQ(dialog.statusText()->geometry(), status.translated(200, 100));
  EXPECT_EQ(dialog.serverList()->columnWidth(3), description + 200);
  EXPECT_EQ(dialog.serverList()->columnWidth(kColumnIp), 0);
  dialog.resize(start);
  QApplication::processEvents();
  EXPECT_EQ(dialog.serverList()->geometry(), list);
  EXPECT_EQ(dialog.serverList()->columnWidth(3), description);
}

}  // namespace
