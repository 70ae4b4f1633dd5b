// The program run by an ordinary user: the GUI keeps the user's rights; only the engine helper
// runs as root, through "sudo -n" and a sudoers rule that names the helper alone (installed and
// removed by this test); the engine drops root once the tunnel is up; and every way the program
// ends (Disconnect, SIGTERM, SIGKILL) leaves no engine behind, and after the next start no files.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/netlab/netlab.h"
#include "support/openvpn/openvpn_fixture.h"
#include "support/refservice/refservice_fixture.h"
#include "support/root/root_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::Netlab;
using testsupport::Shell;

// The engine's account: the install's own, or nobody where it is missing.
uid_t EngineUid() {
  const passwd* account = ::getpwnam(TESMIRA_ENGINE_ACCOUNT);
  if (account == nullptr) account = ::getpwnam("nobody");
  return account != nullptr ? account->pw_uid : 0;
}

class OrdinaryUser : public ::testing::Test {
 protected:
  void SetUp() override {
    TESMIRA_SKIP_UNLESS_OPENVPN_USABLE();
    TESMIRA_SKIP_UNLESS_NETLAB_USABLE();
    if (const char* why = testsupport::PrivateRunFoldersFailure()) GTEST_SKIP() << why;
    if (Shell("command -v sudo").empty()) GTEST_SKIP() << "sudo is not installed";
    if (Shell("command -v setpriv").empty()) GTEST_SKIP() << "setpriv is not installed";
    // CTest runs the cases side by side, each in a process of its own: each gets its own user
    // and sudoers rule, so that one case's clean-up never takes them from another.
    std::string error;
    ASSERT_TRUE(user_.Create(&error)) << error;
    uid_ = user_.Uid();
    gid_ = user_.Gid();

    dir_ = std::make_unique<testsupport::TempDir>("tesmira-user");
    ASSERT_EQ(::chmod(dir_->Path().c_str(), 0700), 0);
    fs::create_directory(dir_->Path() / "run");
    fs::permissions(dir_->Path() / "run", fs::perms::owner_all);
    std::ofstream(dir_->Path() / "tesm.tfg", std::ios::binary) << "1\talice\r\n";
    for (const auto& entry : fs::recursive_directory_iterator(dir_->Path())) {
      ASSERT_EQ(::chown(entry.path().c_str(), uid_, gid_), 0);
    }
    ASSERT_EQ(::chown(dir_->Path().c_str(), uid_, gid_), 0);

    // The tunnel blocks traffic outside it: the program, its helper and the service run in the
    // client of a network lab of the test's own (this thread enters it before it starts any of
    // them), the server in the lab's internet.
    ASSERT_TRUE(lab_.Start(false)) << lab_.Error();
    ASSERT_TRUE(lab_.EnterClient()) << lab_.Error();
    server_.ListenIn(lab_.Internet(), Netlab::kServer4, Netlab::kServerPort);
    ASSERT_NE(server_.Start("alice", "s3cret word"), 0) << server_.Error();
    ASSERT_TRUE(service_.Serve(dir_->Path(),
                               std::string("e2e.lab|Here|Lab|End to end|") + Netlab::kServer4 +
                                   "|" + std::to_string(Netlab::kServerPort) + ",\r\n",
                               "alice s3cret word"))
        << service_.Error();
  }

  // The README's rule: the helper, with no arguments, and nothing else.
  void AllowSudo() { user_.AllowSudo(TESMIRA_HELPER); }

  // The client as the user, from its folder, with sudo -n as the elevation command.
  void StartClient(const std::string& mode) {
    client_ = std::make_unique<testsupport::ChildProcess>();
    setenv("TESMIRA_SERVICE_URL", service_.BaseUrl().c_str(), 1);
    setenv("TESMIRA_ELEVATE", "sudo -n", 1);
    setenv("XDG_RUNTIME_DIR", (dir_->Path() / "run").c_str(), 1);
    std::string error;
    std::vector<std::string> argv = user_.AsUser();
    argv.insert(argv.end(), {TESMIRA_USER_CLIENT, mode, Netlab::kServer4});
    testsupport::ChildOptions options{argv, dir_->Path()};
    // What the program's end does to the helper and the engine is the point: nothing else
    // ends them.
    options.endGroupWithChild = false;
    ASSERT_TRUE(client_->Start(options, &error)) << error;
    unsetenv("TESMIRA_ELEVATE");
    unsetenv("XDG_RUNTIME_DIR");
  }

  std::vector<testsupport::EngineProcess> Engines() const {
    return testsupport::EnginesBelow(client_->Pid());
  }

  // Once connected: the engine has dropped root, and its folder is root's, not the user's.
  std::vector<int> ExpectUnprivilegedEngine() {
    std::vector<int> pids;
    const auto engines = Engines();
    EXPECT_EQ(engines.size(), 1u);
    for (const testsupport::EngineProcess& engine : engines) {
      pids.push_back(engine.pid);
      EXPECT_EQ(engine.uid, static_cast<int>(EngineUid())) << "the engine should have dropped root";
      struct stat info {};
      EXPECT_EQ(::stat(engine.folder.c_str(), &info), 0) << engine.folder;
      EXPECT_EQ(info.st_uid, 0u) << engine.folder;
      EXPECT_EQ(engine.folder.rfind("/run/tesmira/", 0), 0u) << engine.folder;
    }
    return pids;
  }

  void ExpectEnginesGone(const std::vector<int>& pids, std::chrono::milliseconds limit = 6s) {
    EXPECT_TRUE(Eventually(
        [&] {
          return std::all_of(pids.begin(), pids.end(),
                             [](int pid) { return testsupport::Gone(pid); });
        },
        limit));
  }

  // Nothing of an attempt in the run folder but the lock.
  static bool RunFolderHoldsOnlyTheLock() {
    for (const auto& entry : fs::directory_iterator("/run/tesmira")) {
      if (entry.path().filename() != "tunnel.lock") return false;
    }
    return true;
  }

  void ExpectNoFiles() {
    for (const char* name : {"Tesmira.clt", "Tesmira.tmp", "Tesmira.upw"}) {
      EXPECT_FALSE(fs::exists(dir_->Path() / name)) << name;
    }
  }

  Netlab lab_;
  std::unique_ptr<testsupport::TempDir> dir_;
  testsupport::OpenVpnServer server_;
  testsupport::RefService service_;
  std::unique_ptr<testsupport::ChildProcess> client_ =
      std::make_unique<testsupport::ChildProcess>();
  testsupport::TestUser user_{"tesmira-e2e"};
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(OrdinaryUser, ConnectsThroughSudoAndDisconnectsLeavingNothing) {
  AllowSudo();
  ASSERT_NO_FATAL_FAILURE(StartClient("disconnect-later"));
  ASSERT_TRUE(client_->WaitForOutput("status:Connected.", 60s))
      << client_->Output() << server_.Log();
  const std::vector<int> engines = ExpectUnprivilegedEngine();
  ::kill(client_->Pid(), SIGUSR1);  // now press Disconnect
  const std::optional<int> status = client_->WaitExit(30s);
  ASSERT_TRUE(status.has_value()) << client_->Output();
  EXPECT_EQ(*status, 0) << client_->Output();
  EXPECT_EQ(client_->Output().find("box:"), std::string::npos) << client_->Output();
  ExpectEnginesGone(engines);
  ExpectNoFiles();
}

// The program ended by a signal it can handle, or killed outright (a crash, the out-of-memory
// killer): the helper sees its input end and ends the engine; the next start removes the files
// the killed program could not.
TEST_F(OrdinaryUser, ProgramEndedOrKilledLeavesNoEngineAndTheNextStartNoFiles) {
  AllowSudo();
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    ASSERT_NO_FATAL_FAILURE(StartClient("stay"));
    ASSERT_TRUE(client_->WaitForOutput("status:Connected.", 60s))
        << client_->Output() << server_.Log();
    const std::vector<int> engines = ExpectUnprivilegedEngine();
    ::kill(client_->Pid(), signal);  // the client alone, not its group
    ASSERT_TRUE(client_->WaitExit(30s).has_value()) << client_->Output();
    ExpectEnginesGone(engines);
    if (signal == SIGKILL) {
      EXPECT_TRUE(fs::exists(dir_->Path() / "Tesmira.upw"));
    }
    ASSERT_NO_FATAL_FAILURE(StartClient("start-only"));
    ASSERT_TRUE(client_->WaitExit(60s).has_value()) << client_->Output();
    ExpectNoFiles();
  }
}

TEST_F(OrdinaryUser, RefusedElevationEndsTheAttemptAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartClient("stay"));
  ASSERT_TRUE(client_->WaitForOutput("box:", 30s)) << client_->Output();
  EXPECT_NE(client_->Output().find("box:The connection failed. sudo asks for a password"),
            std::string::npos)
      << client_->Output();
  client_->Stop(SIGTERM);
  EXPECT_TRUE(Engines().empty());
  ExpectNoFiles();
}

// One tunnel per computer: a second program (its user's, or anyone's) is told so in a box and
// stays usable; the first one's tunnel is left alone.
TEST_F(OrdinaryUser, ASecondTunnelIsRefusedWithABoxAndTheDialogStaysUsable) {
  AllowSudo();
  ASSERT_NO_FATAL_FAILURE(StartClient("stay"));
  ASSERT_TRUE(client_->WaitForOutput("status:Connected.", 60s))
      << client_->Output() << server_.Log();
  const std::vector<int> engines = ExpectUnprivilegedEngine();
  auto first = std::move(client_);
  ASSERT_NO_FATAL_FAILURE(StartClient("stay"));
  ASSERT_TRUE(client_->WaitForOutput("status:Disconnected.", 30s)) << client_->Output();
  EXPECT_NE(client_->Output().find("connect:on"), std::string::npos) << client_->Output();
  EXPECT_NE(client_->Output().find("box:The connection failed. Another Tesmira connection is "
                                   "already active on this computer"),
            std::string::npos)
      << client_->Output();
  EXPECT_NE(client_->Output().find("Details: tesmira-engine-helper: refused: another Tesmira "
                                   "tunnel is active on this computer\n"),
            std::string::npos)
      << client_->Output();
  EXPECT_TRUE(Engines().empty());
  EXPECT_EQ(testsupport::EnginesBelow(first->Pid()).size(), 1u);
  EXPECT_EQ(first->Output().find("box:"), std::string::npos) << first->Output();
  client_->Stop(SIGTERM);
  first->Stop(SIGTERM);
  ExpectEnginesGone(engines);
}

// Whatever ends the helper (here root's SIGKILL; the out-of-memory killer alike), the real
// engine, which has long dropped root, ends with it within a second, and its folder goes; the
// program hears of a tunnel down. Killed while still connecting to a server where nothing
// answers (it would retry for ever), it leaves no engine either, however often.
TEST_F(OrdinaryUser, TheEngineNeverOutlivesItsHelper) {
  AllowSudo();
  ASSERT_NO_FATAL_FAILURE(StartClient("stay"));
  ASSERT_TRUE(client_->WaitForOutput("status:Connected.", 60s))
      << client_->Output() << server_.Log();
  const std::vector<int> engines = ExpectUnprivilegedEngine();
  const testsupport::HelperProcesses helper = testsupport::HelperBelow(client_->Pid());
  ASSERT_NE(helper.helper, 0);
  ::kill(helper.helper, SIGKILL);
  ExpectEnginesGone(engines, 2s);
  EXPECT_TRUE(Eventually(RunFolderHoldsOnlyTheLock, 2s));
  EXPECT_TRUE(client_->WaitForOutput("box:Disconnected", 30s)) << client_->Output();
  client_->Stop(SIGTERM);

  server_.Stop();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(StartClient("stay"));
    ASSERT_TRUE(Eventually([&] { return !Engines().empty(); }, 30s)) << client_->Output();
    std::vector<int> connecting;
    for (const testsupport::EngineProcess& engine : Engines()) connecting.push_back(engine.pid);
    EXPECT_EQ(connecting.size(), 1u);
    ::kill(client_->Pid(), SIGKILL);
    ASSERT_TRUE(client_->WaitExit(30s).has_value());
    ExpectEnginesGone(connecting, 2s);
    EXPECT_TRUE(Eventually(RunFolderHoldsOnlyTheLock, 2s));
  }
}

// The sudo rule names the helper with no arguments: the engine itself, or the helper with an
// option, is refused by sudo; and the helper, run by this user with an option, starts nothing.
TEST_F(OrdinaryUser, TheRuleGivesTheHelperAloneAndNothingThroughIt) {
  AllowSudo();
  const std::string asUser = "/usr/bin/setpriv --reuid=" + std::to_string(uid_) +
                             " --regid=" + std::to_string(gid_) + " --clear-groups ";
  EXPECT_NE(Shell(asUser + "sudo -n /usr/sbin/openvpn --version").find("password is required"),
            std::string::npos);
  EXPECT_NE(Shell(asUser + "sudo -n " + TESMIRA_HELPER + " --config /root/x")
                .find("password is required"),
            std::string::npos);
  EXPECT_EQ(testsupport::HelperText(Shell(asUser + TESMIRA_HELPER + " x </dev/null")),
            "tesmira-engine-helper: refused: it takes no arguments\n");
}

}  // namespace
