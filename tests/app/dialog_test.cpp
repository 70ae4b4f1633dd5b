/*
 * Tests the main dialog against a reference service, a small local httplib server or an
 * unreachable address, then checks its widgets, its messages and the requests the service
 * received. The fixture records each message box in boxes_ instead of showing it, and points the
 * program at a service through TESMIRA_SERVICE_URL. Each test calls UseService before
 * RunInitialisation and waits with WaitForStartup before it inspects the list, buttons or status.
 * The expected rows come from parsing the same bytes the service serves, so the list is compared
 * against the program's own parser.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app/dialog_template.h"
#include "app/openvpn_dlg.h"
#include "platform/message_box.h"
#include "service/server_list.h"
#include "service/startup_exchange.h"
#include "support/refservice/refservice_fixture.h"

namespace {

namespace fs = std::filesystem;

// Removes every carriage return and line feed, so "a,\r\nb," becomes "a,b,"; the sample file's
// line breaks are not part of any expected cell.
std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

// Each test runs in a fresh working directory (the program keeps its settings there) with the
// message boxes recorded instead of shown.
class DialogTest : public ::testing::Test {
 protected:
  // Every message box request lands in boxes_, so a test can count the boxes and check their icon,
  // title and text without a window opening.
  void SetUp() override {
    platform::SetMessageBoxHandler(
        [this](const platform::MessageBoxRequest& box) { boxes_.push_back(box); });
  }
  // The handler captures this, so it must be cleared before the fixture goes away; the variable is
  // unset so the next test does not inherit this test's service.
  void TearDown() override {
    platform::SetMessageBoxHandler({});
    unsetenv("TESMIRA_SERVICE_URL");
  }
  // The last argument 1 overwrites any earlier value, so a test may call this more than once, as
  // the row-limit test does in its loop.
  void UseService(const std::string& url) { setenv("TESMIRA_SERVICE_URL", url.c_str(), 1); }

  // Built anew for each test, so settings written by one test never reach another.
  testsupport::ScopedWorkDir workDir_{"tesmira-dialog"};
  std::vector<platform::MessageBoxRequest> boxes_;
};

TEST_F(DialogTest, InitialisationFillsTheListFromTheService) {
  testsupport::RefService service;
  ASSERT_TRUE(service.Start(testsupport::RefService::SampleList(), {})) << service.Error();
  UseService(service.BaseUrl());

  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  EXPECT_TRUE(boxes_.empty());

  const auto expected = ParseServerEntries(
      WithoutLineBreaks(testsupport::ReadFileBytes(testsupport::RefService::SampleList())));
  // At least six rows, so the per-cell loop below covers more than a trivial list.
  ASSERT_GE(expected.size(), 6u);
  QTableView* list = dialog.serverList();
  const QAbstractItemModel* rows = list->model();
  ASSERT_EQ(rows->rowCount(), static_cast<int>(expected.size()));
  // Four visible columns plus the IP and Port columns that have zero width.
  ASSERT_EQ(rows->columnCount(), 6);

  // A screen reader reads every cell, the hidden "IP" and "Port" columns included.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  for (int row = 0; row < rows->rowCount(); ++row) {
    const ServerEntry& e = expected[static_cast<size_t>(row)];
    const std::string cells[] = {e.serverIp, e.country, e.city, e.description, e.ip, e.port};
    for (int column = 0; column < 6; ++column) {
      EXPECT_EQ(rows->index(row, column).data().toString().toStdString(), cells[column]);
      QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), cells[column]);
    }
  }

  // Integer division: a contents width of 420 gives (420 - 20) / 4 = 100 for each of the four
  // visible columns.
  const int width = (list->contentsRect().width() - 20) / 4;
  for (int column = 0; column < 4; ++column) EXPECT_EQ(list->columnWidth(column), width);
  // Zero width rather than hidden keeps these cells in the model and in the accessibility table
  // checked above.
  for (int column = 4; column < 6; ++column) {
    EXPECT_EQ(list->columnWidth(column), 0);
    EXPECT_FALSE(list->isColumnHidden(column));
  }
  EXPECT_EQ(rows->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Server IP"));
  EXPECT_EQ(rows->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Port"));

  EXPECT_TRUE(dialog.connectButton()->isEnabled());
  EXPECT_FALSE(dialog.disconnectButton()->isEnabled());
  EXPECT_EQ(dialog.statusText()->text(), QStringLiteral("Disconnected."));
  EXPECT_FALSE(dialog.statusPicture()->pixmap().isNull());

  // Only the last request is checked: it must be the list download and carry the expected
  // User-Agent.
  const auto requests = service.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/ServerList.txt");
  EXPECT_EQ(requests.back().Header("User-Agent"), "test_dialog");
}

TEST_F(DialogTest, ColumnWidthIsAQuarterOfTheClientWidthLessTwenty) {
  // Port 1 on the loopback address is not expected to answer, so only column sizing is exercised.
  UseService("http://127.0.0.1:1");  // the list stays empty; only the columns matter here
  for (const auto& [client, expected] :
       std::vector<std::pair<int, int>>{{420, 100}, {21, 0}, {423, 100}}) {
    CopenvpnDlg dialog;
    QTableView* list = dialog.serverList();
    // Adds the frame (outer width minus contents width), so the contents width becomes exactly
    // client.
    list->resize(client + list->width() - list->contentsRect().width(), list->height());
    dialog.RunInitialisation();
    dialog.WaitForStartup();
    EXPECT_EQ(list->columnWidth(0), expected) << client;
    EXPECT_EQ(list->columnWidth(3), expected) << client;
  }
}

// Searches the process's memory map for a mapped library whose path contains "/imageformats/". A
// plugin that is loaded stays mapped, so the result is true for the rest of the process.
bool ImageFormatPluginLoaded() {
  return testsupport::ReadFileBytes("/proc/self/maps").find("/imageformats/") != std::string::npos;
}

// The icons are PNGs, read by Qt Gui's own reader: asking every image-format plugin about them
// would load each one (gif, ico, jpeg) at start-up.
TEST_F(DialogTest, TheIconsLoadWithoutAnyImageFormatPlugin) {
  if (ImageFormatPluginLoaded()) GTEST_SKIP() << "an earlier test in this process loaded one";
  UseService("http://127.0.0.1:1");
  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  EXPECT_FALSE(dialog.statusPicture()->pixmap().isNull());
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_FALSE(ImageFormatPluginLoaded());
}

// The start-up exchange succeeds, the list's transfer breaks off: one stop box that says what
// happened in words, libcurl's own text after it, and a dialog that stays usable.
TEST_F(DialogTest, ListFailureSaysWhatHappenedThenTheDetail) {
  // Start-up POST answers with a body holding an OK status and a password. The list GET declares
  // 100 bytes but its provider fails, so the transfer breaks off.
  httplib::Server server;
  server.Post(kStartupPath, [](const httplib::Request&, httplib::Response& r) {
    r.set_content("StatStartOKStatEndPWStartpwPWEnd", "text/html");
  });
  server.Get(kServerListPath, [](const httplib::Request&, httplib::Response& r) {
    // Announces a body and closes the connection without sending it.
    r.set_content_provider(100, "text/plain",
                           [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  // Any free port avoids clashing with other listeners; listening runs on its own thread so the
  // dialog can block on its requests.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  UseService("http://127.0.0.1:" + std::to_string(port));

  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  // Stopped and joined before the asserts, because a std::thread still joinable when destroyed, as
  // after a failed ASSERT, calls std::terminate.
  server.stop();
  serving.join();
  ASSERT_EQ(boxes_.size(), 1u);
  const platform::MessageBoxRequest& box = boxes_.back();
  EXPECT_EQ(box.icon, platform::MessageIcon::Stop);
  EXPECT_EQ(box.title, "test_dialog");
  EXPECT_TRUE(box.text.starts_with(
      "The server list could not be loaded. The connection to the service broke off."))
      << box.text;
  // The libcurl detail follows a blank line after the plain-words sentence.
  EXPECT_NE(box.text.find("\n\nDetails: "), std::string::npos) << box.text;
  EXPECT_EQ(dialog.serverList()->model()->rowCount(), 0);
  EXPECT_TRUE(dialog.connectButton()->isEnabled());
  EXPECT_EQ(dialog.statusText()->text(), QStringLiteral("Disconnected."));
}

// Every "," makes a row, so a body within the download limit could make millions of rows.
TEST_F(DialogTest, ListLongerThanTheLimitIsRefusedWithAMessageAndLeftEmpty) {
  // Exactly the limit must load every row; one more must be refused.
  for (const int rows : {kMaxServerListRows, kMaxServerListRows + 1}) {
    SCOPED_TRACE(rows);
    boxes_.clear();
    workDir_.Dir().Write("commas.txt", std::string(static_cast<size_t>(rows), ','));
    testsupport::RefService service;
    ASSERT_TRUE(service.Start(workDir_.Path() / "commas.txt", {})) << service.Error();
    UseService(service.BaseUrl());
    CopenvpnDlg dialog;
    dialog.RunInitialisation();
    dialog.WaitForStartup();
    if (rows <= kMaxServerListRows) {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_EQ(dialog.serverList()->model()->rowCount(), rows);
      continue;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "The server list is too long: it has more than 200000 rows. No server is shown.");
    EXPECT_EQ(boxes_[0].icon, platform::MessageIcon::Stop);
    EXPECT_EQ(dialog.serverList()->model()->rowCount(), 0);
    EXPECT_TRUE(dialog.connectButton()->isEnabled());
  }
}

// Connect reads the hidden columns of the first selected row, byte for byte as the service sent
// them.
TEST_F(DialogTest, FirstSelectedRowGivesTheHiddenAddressAndPortBytes) {
  // Row b's address ends in byte 0xFF, which is not valid UTF-8, so a conversion through text
  // would not return it unchanged.
  workDir_.Dir().Write("list.txt",
                       "a|DE|Berlin|x|10.0.0.1|1194,\r\n"
                       "b|JP|Tokyo|y|10.0.0.\xff|443,\r\n"
                       "c|US|Dallas|z|10.0.0.3|80,\r\n");
  testsupport::RefService service;
  ASSERT_TRUE(service.Start(workDir_.Path() / "list.txt", {})) << service.Error();
  UseService(service.BaseUrl());
  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  // FirstSelectedRow is reached through the ControllerView reference the dialog converts to.
  ControllerView& view = dialog;
  // With no selection the result is empty.
  EXPECT_FALSE(view.FirstSelectedRow().has_value());
  QItemSelectionModel* selection = dialog.serverList()->selectionModel();
  const auto selectRow = [&](int row) {
    selection->select(dialog.serverList()->model()->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  // Row 2 is selected before row 1, yet row 1's values are expected, so "first" means the lowest
  // selected row, not the earliest selection.
  selectRow(2);
  selectRow(1);
  const std::optional<ServerAddress> first = view.FirstSelectedRow();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ip, "10.0.0.\xff");
  EXPECT_EQ(first->port, "443");
}

TEST_F(DialogTest, EveryTemplateControlStandsAtItsConvertedPosition) {
  UseService("http://127.0.0.1:1");
  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  // Template positions are in dialog units; these base units from the dialog's font convert them
  // to pixels.
  const DialogBaseUnits units = BaseUnitsOf(dialog.font());
  // Children appear in creation order, which is template order. The menu and the tooltip are
  // windows of their own, not controls.
  std::vector<QWidget*> controls;
  for (QObject* child : dialog.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // Top-level windows such as the menu and the tooltip are skipped so the count matches the
    // template.
    if (widget && !widget->isWindow()) controls.push_back(widget);
  }
  ASSERT_EQ(controls.size(), res::kMainDialogControls.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    const res::ControlTemplate& t = res::kMainDialogControls[i];
    const QRect expected = DialogUnitsToPixels(units, t.x, t.y, t.width, t.height);
    EXPECT_EQ(controls[i]->pos(), expected.topLeft()) << t.text;
    // Static icons are checked only for position, not size.
    if (t.kind != res::ControlKind::StaticIcon) {
      EXPECT_EQ(controls[i]->size(), expected.size()) << t.text;
    }
    EXPECT_EQ(!controls[i]->isHidden(), t.visible) << t.text;
  }
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tesmira"));
  // Buttons keep their captions as accessible names.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog.connectButton())->text(QAccessible::Name),
            QStringLiteral("Connect"));
}

TEST_F(DialogTest, SystemCommandsWithTheAboutIdOpenTheAboutBox) {
  // A service that answers: one that does not would end the dialog meanwhile.
  testsupport::RefService service;
  ASSERT_TRUE(service.Start(testsupport::RefService::SampleList(), {})) << service.Error();
  UseService(service.BaseUrl());
  CopenvpnDlg dialog;
  dialog.RunInitialisation();
  dialog.WaitForStartup();
  ASSERT_NE(dialog.systemMenu(), nullptr);
  EXPECT_EQ(dialog.systemMenu()->actions().back()->text(), QStringLiteral("About Tesmira(&A)..."));
  // Both ids must open the About box.
  for (unsigned id : {0x0010u, 0x0013u}) {
    QString seen;
    // A zero-delay timer runs inside the modal loop that OnSysCommand enters. It records the modal
    // window's title and closes it so OnSysCommand returns.
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        seen = modal->windowTitle();
        modal->close();
      }
    });
    dialog.OnSysCommand(id);
    EXPECT_EQ(seen, QStringLiteral("About Tesmira")) << id;
  }
  bool opened = false;
  // With no modal loop, this timer fires only during the processEvents call below, and finds no
  // modal widget.
  QTimer::singleShot(0, [&] { opened = QApplication::activeModalWidget() != nullptr; });
  dialog.OnSysCommand(0xF060);  // another system command: no About box
  QApplication::processEvents();
  EXPECT_FALSE(opened);
}

// The single spare pixel of 33 goes before the icon (x 1), and 35 gives y 2 of its 3 spare pixels;
// 160 wide gives (160 - 32) / 2 = 64.
TEST(MinimisedIcon, IsCentredByIntegerHalving) {
  EXPECT_EQ(CopenvpnDlg::MinimisedIconPosition(QSize(160, 32), QSize(32, 32)), QPoint(64, 0));
  EXPECT_EQ(CopenvpnDlg::MinimisedIconPosition(QSize(33, 35), QSize(32, 32)), QPoint(1, 2));
}

}  // namespace
