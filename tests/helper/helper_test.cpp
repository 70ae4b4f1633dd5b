// The engine helper as a hostile caller meets it: options and malformed requests are refused
// with nothing started; an accepted request gets the helper's own files and argument vector, and
// every way the caller goes (stop, the end of its input, SIGTERM) ends the engine. Whatever else
// the caller tries (tiny limits, signals through its launcher, stopping its terminal's job, not
// reading, a second helper) neither kills nor freezes the helper, and however the helper ends
// (even killed by root) its engine ends with it, its DNS is put back and its run folder holds
// nothing of the attempt. The helper runs from an install tree of its own, its engine the
// stand-in, and the whole program in a mount and a network namespace of its own (support/root),
// with a resolv.conf of each case's bound over the machine's.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helper/helper_rules.h"
#include "support/refservice/child_process.h"
#include "support/root/root_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::Gone;

const char kGoodRequest[] =
    "host=127.0.0.1\nport=1194\nuser=alice\npassword=s3cret word\nblock=1\nlocal=0\n";
const char kChoices[] = "block=1\nlocal=0\n";
const char kOriginalDns[] = "# the machine's own\nnameserver 192.0.2.53\n";
const char kVpnDns[] = "nameserver 10.8.0.1\n";
// The engine goes within a second of its helper's end; twice that on a loaded machine.
constexpr auto kGone = 2s;

#define SKIP_UNLESS_ROOT()                                                       \
  if (::geteuid() != 0) GTEST_SKIP() << "the helper runs as root only";          \
  if (const char* why = testsupport::PrivateRunFoldersFailure(); why != nullptr) \
    GTEST_SKIP() << why;                                                         \
  if (const char* why = testsupport::PrivateNetworkFailure(); why != nullptr) GTEST_SKIP() << why

// The account the helper drops the engine to: the install's, or nobody where it is missing.
std::pair<std::string, std::string> EngineAccount() {
  if (const passwd* account = ::getpwnam(TESMIRA_ENGINE_ACCOUNT)) {
    const group* own = ::getgrgid(account->pw_gid);
    return {account->pw_name, own != nullptr ? own->gr_name : ""};
  }
  return {"nobody", ::getgrnam("nogroup") != nullptr ? "nogroup" : "nobody"};
}

std::string ResolvConf() { return testsupport::ReadFileBytes("/etc/resolv.conf"); }

// The firewall as nft lists it, in this program's own network namespace.
std::string Ruleset() { return testsupport::Shell("/usr/sbin/nft list ruleset"); }
bool TableInPlace() { return Ruleset().find("table inet tesmira") != std::string::npos; }

// What is in /run/tesmira besides the lock, which stays.
std::vector<std::string> RunFolderLeftovers() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(helper::kRunFolder, error)) {
    if (entry.path().filename() != helper::kLockName) names.push_back(entry.path().filename());
  }
  return names;
}

// Not ended, and not stopped either.
bool Running(int pid) {
  const char state = testsupport::ProcessState(pid);
  return state != 0 && state != 'Z' && state != 'T' && state != 't';
}

// A connected helper: what the test started (the helper, or its launcher), the engine's process
// and the helper's own processes.
struct Session {
  testsupport::ChildProcess caller;
  int engine = 0;
  testsupport::HelperProcesses processes;
};

class HelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    tree_ = std::make_unique<testsupport::TempDir>("tesmira-helper");
    // Others may go through it, as sudo does for the user it runs for.
    fs::permissions(tree_->Path(), fs::perms(0755));
    fs::create_directories(tree_->Path() / "libexec/tesmira");
    fs::create_directories(tree_->Path() / "lib/tesmira/64bit");
    fs::create_directories(tree_->Path() / "lib/tesmira/32bit");
    fs::copy_file(TESMIRA_HELPER, Helper());
    fs::copy_file(TESMIRA_DNS_HOOK, tree_->Path() / "libexec/tesmira/tesmira-dns-hook");
    for (const char* variant : {"64bit", "32bit"}) {
      fs::create_symlink(TESMIRA_STAND_IN_ENGINE,
                         tree_->Path() / "lib/tesmira" / variant / "openvpn");
    }
    if (::geteuid() == 0 && testsupport::PrivateRunFoldersFailure() == nullptr) {
      const fs::path conf = tree_->Write("resolv.conf", kOriginalDns);
      ASSERT_EQ(::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
      bound_ = true;
    }
  }
  void TearDown() override {
    if (bound_) ::umount2("/etc/resolv.conf", MNT_DETACH);
  }

  fs::path Helper() const { return tree_->Path() / "libexec/tesmira/tesmira-engine-helper"; }
  fs::path File(const char* name) const { return tree_->Path() / name; }

  // What the stand-in engine does, wherever the helper finds it.
  void Script(const std::vector<std::string>& steps) {
    std::string text;
    for (const std::string& step : steps) text += step + "\n";
    for (const char* variant : {"64bit", "32bit"}) {
      std::ofstream(tree_->Path() / "lib/tesmira" / variant / "openvpn.script") << text;
    }
  }

  void Run(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{Helper().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    ASSERT_TRUE(helper_.Start({argv, tree_->Path(), true, true}, &error)) << error;
  }

  // "sudo -n" as an ordinary user whom the README's rule allows the helper.
  std::vector<std::string> ThroughSudo() {
    if (!user_) {
      if (testsupport::Shell("command -v sudo").empty() ||
          testsupport::Shell("command -v setpriv").empty()) {
        return {};
      }
      user_ = std::make_unique<testsupport::TestUser>("tesmira-helper");
      std::string error;
      EXPECT_TRUE(user_->Create(&error)) << error;
      user_->AllowSudo(Helper().string());
    }
    std::vector<std::string> words = user_->AsUser();
    words.insert(words.end(), {"/usr/bin/sudo", "-n"});
    return words;
  }

  // One helper started by `launcher` (empty: directly, as the program does as root), connected
  // with the VPN's DNS applied.
  void Connect(Session& session, const std::vector<std::string>& launcher) {
    fs::remove(File("pid"));
    // The real engine's change of user clears the parent-death signal the helper gives it; and
    // these rows are about the helper's own means, not the engine quitting when its management
    // connection ends.
    Script({"pidfile:" + File("pid").string(), "route-up:10.8.0.1", "forget-parent",
            "outlive-management", "line:up", "hold"});
    std::vector<std::string> argv = launcher;
    argv.push_back(Helper().string());
    testsupport::ChildOptions options{argv, tree_->Path(), true, true};
    // The helper's own doings are the point: nothing else ends it.
    options.endGroupWithChild = false;
    std::string error;
    ASSERT_TRUE(session.caller.Start(options, &error)) << error;
    session.caller.WriteInput(kGoodRequest);
    ASSERT_TRUE(session.caller.WaitForOutput("up\n", 30s)) << session.caller.Output();
    session.engine = std::stoi(testsupport::ReadFileBytes(File("pid")));
    session.processes = testsupport::HelperBelow(session.caller.Pid());
    ASSERT_NE(session.processes.reaper, 0);
    ASSERT_NE(ResolvConf().find(kVpnDns), std::string::npos) << ResolvConf();
    // Before the engine said the tunnel is up, the table knew its address and DNS server.
    const std::string rules = Ruleset();
    EXPECT_NE(rules.find("10.8.0.6"), std::string::npos) << rules;
    EXPECT_NE(rules.find("ip daddr 10.8.0.1"), std::string::npos) << rules;
  }

  // The engine gone within a second of the helper's end, DNS as it was, nothing of the attempt
  // in the run folder.
  static void ExpectNothingLeft(const Session& session) {
    EXPECT_TRUE(Eventually([] { return !TableInPlace(); }, kGone)) << Ruleset();
    EXPECT_TRUE(Eventually([&] { return Gone(session.engine); }, kGone))
        << "engine " << session.engine;
    EXPECT_TRUE(Eventually([&] { return Gone(session.processes.reaper); }, kGone));
    EXPECT_TRUE(Eventually([] { return ResolvConf() == kOriginalDns; }, kGone)) << ResolvConf();
    EXPECT_TRUE(Eventually([] { return RunFolderLeftovers().empty(); }, kGone))
        << RunFolderLeftovers().front();
  }

  static int ExitCode(const std::optional<int>& status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  std::unique_ptr<testsupport::TempDir> tree_;
  testsupport::ChildProcess helper_;
  std::unique_ptr<testsupport::TestUser> user_;
  bool bound_ = false;
};

TEST_F(HelperTest, AnyArgumentIsRefusedAndNothingStarts) {
  Script({"pidfile:" + File("pid").string()});
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--config"}, {"-h"}, {""}, {"x", "y"}}) {
    testsupport::ChildProcess helper;
    std::vector<std::string> argv{Helper().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    ASSERT_TRUE(helper.Start({argv, tree_->Path(), true, true}, &error)) << error;
    helper.WriteInput(kGoodRequest);
    EXPECT_EQ(ExitCode(helper.WaitExit(30s)), 2);
    EXPECT_EQ(testsupport::HelperText(helper.Output()),
              "tesmira-engine-helper: refused: it takes no arguments\n");
  }
  EXPECT_FALSE(fs::exists(File("pid")));
}

struct HostileRequest {
  const char* name;
  std::string text;
  std::string reason;
};

void PrintTo(const HostileRequest& c, std::ostream* os) { *os << c.name; }

class HelperRefusalTest : public HelperTest,
                          public ::testing::WithParamInterface<HostileRequest> {};

TEST_P(HelperRefusalTest, RefusesAndStartsNothing) {
  SKIP_UNLESS_ROOT();
  Script({"pidfile:" + File("pid").string(), "hold"});
  ASSERT_NO_FATAL_FAILURE(Run());
  helper_.WriteInput(GetParam().text);
  EXPECT_EQ(ExitCode(helper_.WaitExit(30s)), 2);
  EXPECT_EQ(testsupport::HelperText(helper_.Output()),
            "tesmira-engine-helper: refused: " + GetParam().reason + "\n");
  EXPECT_FALSE(fs::exists(File("pid")));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HelperRefusalTest,
    ::testing::Values(
        HostileRequest{
            "directive_in_host",
            std::string("host=10.0.0.1 1194\nport=1194\nuser=a\npassword=p\n") + kChoices,
            "the host is neither an IP address nor a DNS name"},
        HostileRequest{"option_as_host",
                       std::string("host=--plugin\nport=1194\nuser=a\npassword=p\n") + kChoices,
                       "the host is neither an IP address nor a DNS name"},
        HostileRequest{"blank_in_port",
                       std::string("host=h.example\nport=1 2\nuser=a\npassword=p\n") + kChoices,
                       "the port is not a number from 1 to 65535"},
        HostileRequest{"extra_directive_line", std::string(kGoodRequest) + "plugin x.so\n",
                       "the request has more than six lines"},
        HostileRequest{"unknown_key",
                       std::string("host=h.example\nport=1\nuser=a\nconfig=/root/x\n") + kChoices,
                       "line 4 is not password=..."},
        HostileRequest{"block_word",
                       "host=h.example\nport=1\nuser=a\npassword=p\nblock=on\nlocal=0\n",
                       "block= is neither 0 nor 1"},
        HostileRequest{"cut_short", "host=h.example\nport=1\n",
                       "the request did not arrive within a second"}),
    [](const ::testing::TestParamInfo<HostileRequest>& info) { return info.param.name; });

// The engine gets the helper's folder and files, never the caller's: an argument vector of the
// helper's, the profile Connect writes, the CA, the credentials, all root's and owner-only, and
// its management interface on a socket in that folder, which the engine connects to.
TEST_F(HelperTest, AcceptedRequestRunsTheEngineOnTheHelpersOwnFiles) {
  SKIP_UNLESS_ROOT();
  Script({"argsfile:" + File("args").string(), "line:Initialization Sequence Completed",
          "waitfor:" + File("go").string()});
  ASSERT_NO_FATAL_FAILURE(Run());
  helper_.WriteInput(kGoodRequest);
  ASSERT_TRUE(helper_.WaitForOutput("Initialization Sequence Completed\n", 30s))
      << helper_.Output();
  // Nothing but the engine reaches the server, and only there.
  const std::string rules = Ruleset();
  EXPECT_NE(rules.find("ip daddr 127.0.0.1 udp dport 1194 accept"), std::string::npos) << rules;
  EXPECT_NE(rules.find("\"tesmira0\""), std::string::npos) << rules;
  const std::string args = testsupport::ReadFileBytes(File("args"));
  const size_t cd = args.find("\n--cd\n");
  ASSERT_NE(cd, std::string::npos) << args;
  const std::string folder = args.substr(cd + 6, args.find('\n', cd + 6) - cd - 6);
  EXPECT_EQ(folder.rfind(std::string(helper::kRunFolder) + "/attempt-", 0), 0u) << folder;
  const auto [user, group] = EngineAccount();
  const std::string hook = (tree_->Path() / "libexec/tesmira/tesmira-dns-hook").string();
  EXPECT_EQ(args, (tree_->Path() / "lib/tesmira/64bit/openvpn").string() + "\n--cd\n" + folder +
                      "\n--config\n" + folder + "/Tesmira.clt\n--auth-user-pass\n" + folder +
                      "/Tesmira.upw\n--dev\ntesmira0\n--dev-type\ntun\n--user\n" + user +
                      "\n--group\n" + group + "\n--script-security\n2\n--route-up\n" + hook +
                      "\n--management\n" + folder +
                      "/management\nunix\n--management-client\n--management-hold\n");
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(testsupport::ReadFileBytes(folder + "/Tesmira.upw"), "alice\r\ns3cret word");
  const std::string profile = testsupport::ReadFileBytes(folder + "/Tesmira.clt");
  EXPECT_NE(profile.find("remote 127.0.0.1 1194\r\r\n"), std::string::npos);
  for (const char* name : {"Tesmira.clt", "Tesmira.tmp", "Tesmira.upw"}) {
    ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
  std::ofstream(File("go")) << "";
  // The engine ended on its own: the caller hears so at once, and the table holds until the
  // caller, having told its user, says stop.
  ASSERT_TRUE(Eventually(
      [&] {
        return testsupport::HelperText(helper_.Output())
            .ends_with(
                "Initialization Sequence Completed\ntesmira-engine-helper: the engine "
                "ended with exit status 0\n");
      },
      30s))
      << helper_.Output();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(Gone(helper_.Pid()));
  EXPECT_TRUE(TableInPlace());
  EXPECT_FALSE(fs::exists(folder));
  helper_.WriteInput("stop\n");
  EXPECT_EQ(ExitCode(helper_.WaitExit(30s)), 0);
  EXPECT_FALSE(TableInPlace()) << Ruleset();
  EXPECT_TRUE(RunFolderLeftovers().empty());
}

// The request's two choices and a server given by name: without blocking no table at all; with
// the local network its ranges; a name is resolved by the helper, whose profile and table get
// the address, never the name; one that does not resolve, or a table that cannot go in, ends
// the attempt with one line and starts nothing.
TEST_F(HelperTest, TheChoicesAndTheServersNameShapeTheTable) {
  SKIP_UNLESS_ROOT();
  const fs::path hosts =
      tree_->Write("hosts", "127.0.0.1 localhost\n192.0.2.44 vpn.tesmira.test\n");
  ASSERT_EQ(::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
  const fs::path notNft = tree_->Write("nft", "not the tool\n", fs::perms(0644));
  struct Case {
    const char* name;
    std::string request;
    bool nftMissing;
    std::vector<std::string> inTable;  // empty: no table
    std::string profileRemote;         // empty: nothing started
    std::string said;
  };
  const std::string login = "port=1194\nuser=alice\npassword=pw\n";
  for (const Case& c : {
           Case{"unblocked",
                "host=127.0.0.1\n" + login + "block=0\nlocal=0\n",
                false,
                {},
                "remote 127.0.0.1 1194",
                ""},
           Case{"local_network",
                "host=127.0.0.1\n" + login + "block=1\nlocal=1\n",
                false,
                {"192.168.0.0/16", "fc00::/7"},
                "remote 127.0.0.1 1194",
                ""},
           Case{"by_name",
                "host=vpn.tesmira.test\n" + login + "block=1\nlocal=0\n",
                false,
                {"ip daddr 192.0.2.44 udp dport 1194 accept"},
                "remote 192.0.2.44 1194",
                ""},
           Case{"name_unknown",
                "host=gone.tesmira.test\n" + login + "block=1\nlocal=0\n",
                false,
                {},
                "",
                "tesmira-engine-helper: failed: the server's name gone.tesmira.test could not be "
                "resolved: "},
           Case{"no_nft",
                "host=127.0.0.1\n" + login + "block=1\nlocal=0\n",
                true,
                {},
                "",
                "tesmira-engine-helper: failed: the traffic outside the VPN could not be blocked: "
                "nft (nftables) is not installed\n"},
           Case{"no_nft_unblocked",
                "host=127.0.0.1\n" + login + "block=0\nlocal=0\n",
                true,
                {},
                "remote 127.0.0.1 1194",
                ""},
       }) {
    SCOPED_TRACE(c.name);
    if (c.nftMissing) {
      ASSERT_EQ(::mount(notNft.c_str(), "/usr/sbin/nft", nullptr, MS_BIND, nullptr), 0);
    }
    fs::remove(File("args"));
    Script({"argsfile:" + File("args").string(), "line:up", "hold"});
    testsupport::ChildProcess helper;
    std::string error;
    ASSERT_TRUE(helper.Start({{Helper().string()}, tree_->Path(), true, true}, &error)) << error;
    helper.WriteInput(c.request);
    if (c.profileRemote.empty()) {
      EXPECT_EQ(ExitCode(helper.WaitExit(30s)), 1);
      EXPECT_EQ(testsupport::HelperText(helper.Output()).rfind(c.said, 0), 0u) << helper.Output();
      EXPECT_FALSE(fs::exists(File("args")));
    } else {
      ASSERT_TRUE(helper.WaitForOutput("up\n", 30s)) << helper.Output();
      const std::string rules = Ruleset();
      EXPECT_EQ(rules.find("table inet tesmira") != std::string::npos, !c.inTable.empty()) << rules;
      for (const std::string& part : c.inTable)
        EXPECT_NE(rules.find(part), std::string::npos) << rules;
      const std::string args = testsupport::ReadFileBytes(File("args"));
      const size_t cd = args.find("\n--cd\n");
      const std::string folder = args.substr(cd + 6, args.find('\n', cd + 6) - cd - 6);
      EXPECT_NE(testsupport::ReadFileBytes(folder + "/Tesmira.clt").find(c.profileRemote + "\r"),
                std::string::npos);
      helper.WriteInput("stop\n");
      EXPECT_EQ(ExitCode(helper.WaitExit(30s)), 0);
    }
    EXPECT_FALSE(TableInPlace()) << Ruleset();
    if (c.nftMissing) ::umount2("/usr/sbin/nft", MNT_DETACH);
  }
  ::umount2("/etc/hosts", MNT_DETACH);
}

// The engine lost (killed) while the helper keeps blocking for its caller, and then the helper
// killed too: its reaper, still there, lifts the table at once.
TEST_F(HelperTest, AHelperKilledWhileItHeldTheTableForItsCallerLeavesNoTable) {
  SKIP_UNLESS_ROOT();
  Session session;
  ASSERT_NO_FATAL_FAILURE(Connect(session, {}));
  ::kill(session.engine, SIGKILL);
  ASSERT_TRUE(session.caller.WaitForOutput(
      "tesmira-engine-helper: the engine was ended by signal 9 (SIGKILL)", 30s))
      << session.caller.Output();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(TableInPlace());
  EXPECT_TRUE(Running(session.processes.reaper));
  ::kill(session.processes.helper, SIGKILL);
  EXPECT_TRUE(session.caller.WaitExit(30s).has_value());
  ExpectNothingLeft(session);
}

// However the caller goes, the engine goes: "stop", the end of its input (the program killed),
// SIGTERM to the helper; one that ignores SIGTERM is killed after the grace period.
TEST_F(HelperTest, EveryEndOfTheCallerEndsTheEngine) {
  SKIP_UNLESS_ROOT();
  struct Ending {
    const char* name;
    bool ignoreTerm;
    std::string lastLine;
  };
  for (const Ending& ending :
       {Ending{"stop", false, "the engine ended with exit status 143"},
        Ending{"eof", false, "the engine ended with exit status 143"},
        Ending{"sigterm", false, "the engine ended with exit status 143"},
        Ending{"stop", true, "the engine was ended by signal 9 (SIGKILL)"}}) {
    SCOPED_TRACE(ending.name);
    fs::remove(File("pid"));
    std::vector<std::string> steps{"pidfile:" + File("pid").string(), "line:up", "hold"};
    if (ending.ignoreTerm) steps.insert(steps.begin(), "ignore-term");
    Script(steps);
    testsupport::ChildProcess helper;
    std::string error;
    ASSERT_TRUE(helper.Start({{Helper().string()}, tree_->Path(), true, true}, &error)) << error;
    helper.WriteInput(kGoodRequest);
    ASSERT_TRUE(helper.WaitForOutput("up\n", 30s)) << helper.Output();
    const pid_t engine = std::stoi(testsupport::ReadFileBytes(File("pid")));
    if (std::string(ending.name) == "stop") helper.WriteInput("stop\n");
    if (std::string(ending.name) == "eof") helper.CloseInput();
    if (std::string(ending.name) == "sigterm") ::kill(helper.Pid(), SIGTERM);
    EXPECT_EQ(ExitCode(helper.WaitExit(30s)), 0) << helper.Output();
    EXPECT_TRUE(Gone(engine));
    EXPECT_FALSE(TableInPlace()) << Ruleset();
    EXPECT_TRUE(testsupport::HelperText(helper.Output())
                    .ends_with("tesmira-engine-helper: " + ending.lastLine + "\n"))
        << helper.Output();
  }
}

// What a caller (or root) does to a connected helper. Each row ends with the engine gone within
// a second of the helper's end, DNS put back and the run folder empty; where the helper is to
// be unharmed, it and its engine are still running (not stopped) with the VPN's DNS, and then
// end the ordinary way.
// Where the engine is lost (its reaper killed), the helper says so at once and keeps blocking
// until its caller says stop.
enum class Outcome { kEnds, kUnharmed, kEngineLost };

struct CallerCase {
  const char* name;
  bool throughSudo;
  std::vector<std::string> launcher;  // before sudo or the helper
  std::function<void(Session&)> act;
  Outcome outcome;
};

void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

// Every catchable signal whose default ends or stops a process, but the stop signals and those
// that only a real fault raises. Through sudo, SIGALRM is sudo's own time-out, which ends its
// command (the caller's own tunnel) the way SIGTERM does: a stop, not harm. Those sudo does not
// pass on end or stop sudo itself, the caller's own process, and leave the helper alone.
const int kHarmlessSignals[] = {SIGUSR1, SIGUSR2, SIGALRM,  SIGXFSZ,   SIGXCPU, SIGTSTP,
                                SIGTTIN, SIGTTOU, SIGPIPE,  SIGVTALRM, SIGPROF, SIGIO,
                                SIGPWR,  SIGCONT, SIGWINCH, SIGURG};

void SendEach(int pid, bool sudo) {
  for (int signal : kHarmlessSignals) {
    if (sudo && signal == SIGALRM) continue;
    ::kill(pid, signal);
    std::this_thread::sleep_for(10ms);
  }
}

class HostileCallerTest : public HelperTest, public ::testing::WithParamInterface<CallerCase> {};

TEST_P(HostileCallerTest, EngineNeverOutlivesTheHelperNorIsTheHelperHarmed) {
  SKIP_UNLESS_ROOT();
  const CallerCase& c = GetParam();
  std::vector<std::string> launcher = c.launcher;
  if (c.throughSudo) {
    const std::vector<std::string> sudo = ThroughSudo();
    if (sudo.empty()) GTEST_SKIP() << "sudo or setpriv is not installed";
    launcher.insert(launcher.end(), sudo.begin(), sudo.end());
  }
  Session session;
  ASSERT_NO_FATAL_FAILURE(Connect(session, launcher));
  c.act(session);
  if (c.outcome == Outcome::kUnharmed) {
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Running(session.processes.helper))
        << testsupport::ProcessState(session.processes.helper);
    EXPECT_TRUE(Running(session.engine)) << testsupport::ProcessState(session.engine);
    EXPECT_NE(ResolvConf().find(kVpnDns), std::string::npos);
    session.caller.WriteInput("stop\n");
    // Signals sudo does not pass on may have ended sudo itself (the caller's own process): the
    // helper's last line is what tells its end.
    EXPECT_TRUE(session.caller.WaitForOutput(
        "tesmira-engine-helper: the engine ended with exit status 143", 30s))
        << session.caller.Output();
    EXPECT_TRUE(session.caller.WaitExit(30s).has_value());
  } else if (c.outcome == Outcome::kEngineLost) {
    EXPECT_TRUE(session.caller.WaitForOutput(
        "tesmira-engine-helper: the engine was ended by signal 9 (SIGKILL)", 30s))
        << session.caller.Output();
    EXPECT_TRUE(Eventually([&] { return Gone(session.engine); }, kGone));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Running(session.processes.helper));
    EXPECT_TRUE(TableInPlace());
    session.caller.WriteInput("stop\n");
    EXPECT_TRUE(session.caller.WaitExit(30s).has_value());
  } else {
    EXPECT_TRUE(session.caller.WaitExit(30s).has_value()) << session.caller.Output();
    EXPECT_TRUE(Eventually([&] { return Gone(session.processes.helper); }, 10s));
  }
  ExpectNothingLeft(session);
}

std::function<void(Session&)> SignalCaller(int signal) {
  return [signal](Session& s) { ::kill(s.caller.Pid(), signal); };
}
void KillHelper(Session& s) { ::kill(s.processes.helper, SIGKILL); }
void KillReaper(Session& s) { ::kill(s.processes.reaper, SIGKILL); }
void CallerGone(Session& s) { s.caller.CloseInput(); }
void EverySignalThroughSudo(Session& s) { SendEach(s.caller.Pid(), true); }
// Root starts the helper directly: the signals reach it and what the caller started.
void EverySignalFromRoot(Session& s) {
  SendEach(s.caller.Pid(), false);
  SendEach(s.processes.helper, false);
}
// ^Z in the caller's terminal, a SIGSTOP of its whole process group, then SIGCONT.
void JobStoppedAndContinued(Session& s) {
  ::kill(-s.caller.Pid(), SIGTSTP);
  std::this_thread::sleep_for(50ms);
  ::kill(-s.caller.Pid(), SIGSTOP);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Running(s.processes.helper));
  EXPECT_TRUE(Running(s.engine));
  ::kill(-s.caller.Pid(), SIGCONT);
}
void Nothing(Session&) {}

// Where root may not make a PID namespace (a container), the reaper is a plain child.
const std::vector<std::string> kNoPidNamespace{"/usr/bin/setpriv", "--bounding-set", "-sys_admin",
                                               "--inh-caps", "-sys_admin"};
constexpr bool kSudo = true;
constexpr bool kDirect = false;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, HostileCallerTest,
    ::testing::Values(
        CallerCase{"sigterm_through_sudo", kSudo, {}, SignalCaller(SIGTERM), Outcome::kEnds},
        CallerCase{"sigint_through_sudo", kSudo, {}, SignalCaller(SIGINT), Outcome::kEnds},
        CallerCase{"sighup_through_sudo", kSudo, {}, SignalCaller(SIGHUP), Outcome::kEnds},
        CallerCase{"sigquit_through_sudo", kSudo, {}, SignalCaller(SIGQUIT), Outcome::kEnds},
        CallerCase{"sigalrm_through_sudo", kSudo, {}, SignalCaller(SIGALRM), Outcome::kEnds},
        CallerCase{"every_other_signal_through_sudo", kSudo, {}, EverySignalThroughSudo, Outcome::kUnharmed},
        CallerCase{"every_other_signal_from_root", kDirect, {}, EverySignalFromRoot, Outcome::kUnharmed},
        CallerCase{"job_stopped_and_continued", kSudo, {}, JobStoppedAndContinued, Outcome::kUnharmed},
        CallerCase{"caller_gone", kSudo, {}, CallerGone, Outcome::kEnds},
        // Root (or the out-of-memory killer) kills the helper, what started it, or the reaper.
        CallerCase{"helper_killed", kDirect, {}, KillHelper, Outcome::kEnds},
        CallerCase{"helper_killed_under_sudo", kSudo, {}, KillHelper, Outcome::kEnds},
        CallerCase{"started_process_killed", kDirect, {}, SignalCaller(SIGKILL), Outcome::kEnds},
        CallerCase{"reaper_killed", kDirect, {}, KillReaper, Outcome::kEngineLost},
        CallerCase{"no_pid_namespace_stopped", kDirect, kNoPidNamespace, Nothing, Outcome::kUnharmed},
        CallerCase{"no_pid_namespace_helper_killed", kDirect, kNoPidNamespace, KillHelper, Outcome::kEnds},
        CallerCase{"no_pid_namespace_reaper_killed", kDirect, kNoPidNamespace, KillReaper, Outcome::kEngineLost}),
    [](const ::testing::TestParamInfo<CallerCase>& info) { return info.param.name; });
// clang-format on

std::string LimitLine(int pid, const std::string& name) {
  const std::string limits = testsupport::ReadFileBytes("/proc/" + std::to_string(pid) + "/limits");
  const size_t at = limits.find(name);
  return at == std::string::npos ? "" : limits.substr(at, limits.find('\n', at) - at);
}

bool MayRaiseHardLimits() {
  const std::string status = testsupport::ReadFileBytes("/proc/self/status");
  const size_t at = status.find("CapEff:\t");
  return at != std::string::npos &&
         (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> 24 & 1) != 0;  // CAP_SYS_RESOURCE
}

// Limits of the caller's (bash's "ulimit -f 1 -t 1" sets both the soft and the hard one) no
// longer reach the helper: it writes its files and runs for as long as the tunnel does. Where
// root itself may not raise a hard limit (a container without CAP_SYS_RESOURCE), the helper
// fails at once, cleanly, instead of dying halfway.
TEST_F(HelperTest, TinyLimitsOfTheCallersDoNotReachTheHelper) {
  SKIP_UNLESS_ROOT();
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "soft and hard limits" : "soft limits");
    const std::vector<std::string> launcher{"/usr/bin/prlimit",
                                            hard ? "--fsize=1" : "--fsize=1:unlimited",
                                            hard ? "--cpu=1" : "--cpu=1:unlimited", "--"};
    fs::remove(File("pid"));
    Session session;
    if (hard && !MayRaiseHardLimits()) {
      Script({"pidfile:" + File("pid").string(), "hold"});
      std::vector<std::string> argv = launcher;
      argv.push_back(Helper().string());
      std::string error;
      ASSERT_TRUE(session.caller.Start({argv, tree_->Path(), true, true}, &error)) << error;
      session.caller.WriteInput(kGoodRequest);
      EXPECT_EQ(ExitCode(session.caller.WaitExit(30s)), 1);
      EXPECT_EQ(testsupport::HelperText(session.caller.Output()),
                "tesmira-engine-helper: failed: cannot write Tesmira.clt: File too large\n");
      EXPECT_FALSE(fs::exists(File("pid")));
      EXPECT_TRUE(RunFolderLeftovers().empty());
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(Connect(session, launcher));
    for (const char* limit : {"Max cpu time", "Max file size"}) {
      EXPECT_NE(LimitLine(session.processes.helper, limit).find("unlimited"), std::string::npos)
          << LimitLine(session.processes.helper, limit);
    }
    session.caller.CloseInput();
    EXPECT_TRUE(session.caller.WaitExit(30s).has_value());
    ExpectNothingLeft(session);
  }
}

// The caller goes (killed: its end of the pipes closes) at each step of the attempt.
TEST_F(HelperTest, CallerGoneAtAnyStepLeavesNothing) {
  SKIP_UNLESS_ROOT();
  struct Step {
    const char* name;
    std::string input;
    const char* waitFor;  // output to wait for before the caller goes; null: none
  };
  for (const Step& step : {Step{"before_the_request", "", nullptr},
                           Step{"mid_request", "host=127.0.0.1\nport=1194\n", nullptr},
                           Step{"connecting", kGoodRequest, "connecting\n"},
                           Step{"connected", kGoodRequest, "up\n"}}) {
    SCOPED_TRACE(step.name);
    fs::remove(File("pid"));
    const bool connects = std::string(step.name) == "connected";
    Script({"pidfile:" + File("pid").string(), "line:connecting",
            connects ? "route-up:10.8.0.1" : "", connects ? "line:up" : "", "hold"});
    testsupport::ChildProcess caller;
    std::string error;
    ASSERT_TRUE(caller.Start({{Helper().string()}, tree_->Path(), true, true}, &error)) << error;
    caller.WriteInput(step.input);
    if (step.waitFor != nullptr) {
      ASSERT_TRUE(caller.WaitForOutput(step.waitFor, 30s)) << caller.Output();
    }
    if (connects) {
      EXPECT_NE(ResolvConf().find(kVpnDns), std::string::npos);
    }
    caller.CloseInput();
    EXPECT_TRUE(caller.WaitExit(30s).has_value());
    if (fs::exists(File("pid"))) {
      const int engine = std::stoi(testsupport::ReadFileBytes(File("pid")));
      EXPECT_TRUE(Eventually([&] { return Gone(engine); }, kGone));
    }
    EXPECT_EQ(ResolvConf(), kOriginalDns);
    EXPECT_TRUE(RunFolderLeftovers().empty());
  }
}

// A caller that stops reading cannot hold the helper in a write: "stop" is acted on at once,
// the engine's output beyond the buffer is dropped and said so, and the helper's last line
// still comes once the caller reads again.
TEST_F(HelperTest, CallerThatStopsReadingCannotBlockTheHelper) {
  SKIP_UNLESS_ROOT();
  Script({"pidfile:" + File("pid").string(), "line:up", "flood:20000000", "hold"});
  const std::string reader =
      "while [ ! -e '" + File("read").string() + "' ]; do sleep 0.05; done; exec cat";
  testsupport::ChildProcess caller;
  std::string error;
  ASSERT_TRUE(caller.Start({{"/bin/sh", "-c", "\"$0\" | { " + reader + "; }", Helper().string()},
                            tree_->Path(),
                            true,
                            true},
                           &error))
      << error;
  caller.WriteInput(kGoodRequest);
  ASSERT_TRUE(Eventually([&] { return fs::exists(File("pid")); }, 30s));
  const int engine = std::stoi(testsupport::ReadFileBytes(File("pid")));
  // Long enough for the flood to fill every buffer on the way.
  std::this_thread::sleep_for(500ms);
  caller.WriteInput("stop\n");
  EXPECT_TRUE(Eventually([&] { return Gone(engine); }, kGone));
  std::ofstream(File("read")) << "";
  EXPECT_TRUE(caller.WaitExit(30s).has_value());
  const std::string output = testsupport::HelperText(caller.Output());
  EXPECT_LT(output.size(), 2u * 1024 * 1024);
  EXPECT_NE(output.find("bytes of the engine's output were dropped"), std::string::npos);
  EXPECT_TRUE(output.ends_with("tesmira-engine-helper: the engine ended with exit status 143\n"))
      << output.substr(output.size() - std::min<size_t>(output.size(), 300));
  EXPECT_TRUE(RunFolderLeftovers().empty());
}

// One tunnel per computer: a second helper, of another user, waits a few seconds and is then
// refused with one line, leaving the first one's engine and DNS alone; one that comes while the
// first is ending (Connect right after Disconnect) waits for it and connects.
TEST_F(HelperTest, OneTunnelPerComputer) {
  SKIP_UNLESS_ROOT();
  Session first;
  ASSERT_NO_FATAL_FAILURE(Connect(first, {}));
  std::vector<std::string> argv = ThroughSudo();
  if (argv.empty()) argv = {};
  argv.push_back(Helper().string());
  testsupport::ChildProcess second;
  std::string error;
  ASSERT_TRUE(second.Start({argv, tree_->Path(), true, true}, &error)) << error;
  second.WriteInput(kGoodRequest);
  EXPECT_EQ(ExitCode(second.WaitExit(30s)), 2) << second.Output();
  EXPECT_EQ(testsupport::HelperText(second.Output()),
            "tesmira-engine-helper: refused: another Tesmira tunnel is active on this computer\n");
  EXPECT_TRUE(Running(first.engine));
  EXPECT_NE(ResolvConf().find(kVpnDns), std::string::npos) << ResolvConf();

  // The first one's engine takes its time to end; the next helper waits for it.
  Script({"ignore-term", "pidfile:" + File("pid").string(), "line:up", "hold"});
  Session next;
  testsupport::ChildProcess& caller = next.caller;
  first.caller.WriteInput("stop\n");
  ASSERT_TRUE(caller.Start({{Helper().string()}, tree_->Path(), true, true}, &error)) << error;
  caller.WriteInput(kGoodRequest);
  ASSERT_TRUE(caller.WaitForOutput("up\n", 30s)) << caller.Output();
  EXPECT_TRUE(first.caller.WaitExit(30s).has_value());
  EXPECT_TRUE(Gone(first.engine));
  EXPECT_EQ(testsupport::HelperBelow(first.caller.Pid()).reaper, 0);
  EXPECT_EQ(ResolvConf(), kOriginalDns);
  caller.CloseInput();
  EXPECT_TRUE(caller.WaitExit(30s).has_value());
}

// A helper and its reaper killed together leave DNS, the attempt's folder and the engine's
// record: the next start puts them back before anything else.
TEST_F(HelperTest, WhatAHelperKilledWithItsReaperLeftIsPutBackAtTheNextStart) {
  SKIP_UNLESS_ROOT();
  for (const bool ownNamespace : {true, false}) {
    SCOPED_TRACE(ownNamespace ? "in a PID namespace" : "without a PID namespace");
    const std::vector<std::string> launcher =
        ownNamespace ? std::vector<std::string>{} : kNoPidNamespace;
    Session killed;
    ASSERT_NO_FATAL_FAILURE(Connect(killed, launcher));
    ::kill(killed.processes.reaper, SIGSTOP);
    ::kill(killed.processes.helper, SIGKILL);
    ::kill(killed.processes.reaper, SIGKILL);
    EXPECT_TRUE(killed.caller.WaitExit(30s).has_value());
    // Without a namespace the engine lives on, until the next start ends it.
    EXPECT_EQ(Eventually([&] { return Gone(killed.engine); }, kGone), ownNamespace);
    EXPECT_NE(ResolvConf().find(kVpnDns), std::string::npos);
    EXPECT_FALSE(RunFolderLeftovers().empty());
    EXPECT_TRUE(TableInPlace());

    Session next;
    ASSERT_NO_FATAL_FAILURE(Connect(next, launcher));
    EXPECT_TRUE(Gone(killed.engine));
    EXPECT_EQ(RunFolderLeftovers().size(), 2u);  // its own folder and record
    next.caller.CloseInput();
    EXPECT_TRUE(next.caller.WaitExit(30s).has_value());
    ExpectNothingLeft(next);
    EXPECT_NE(testsupport::HelperText(next.caller.Output()).find("tesmira-engine-helper: put back"),
              std::string::npos)
        << next.caller.Output();
    EXPECT_NE(
        testsupport::HelperText(next.caller.Output())
            .find("tesmira-engine-helper: removed the firewall table of an earlier connection"),
        std::string::npos)
        << next.caller.Output();
  }
}

// The record a helper left is trusted only for the very process it names: one that still runs
// is ended; a process that has taken its number since is left alone.
TEST_F(HelperTest, ALeftoverRecordEndsOnlyTheProcessItNames) {
  SKIP_UNLESS_ROOT();
  for (const bool sameProcess : {true, false}) {
    SCOPED_TRACE(sameProcess ? "the recorded process" : "another process with its number");
    testsupport::ChildProcess leftover;
    std::string error;
    ASSERT_TRUE(leftover.Start({{"/bin/sleep", "60"}, {}, true, false}, &error)) << error;
    const std::string stat =
        testsupport::ReadFileBytes("/proc/" + std::to_string(leftover.Pid()) + "/stat");
    helper::ProcessIdentity identity{leftover.Pid(), helper::StartTimeFromStat(stat)};
    if (!sameProcess) identity.startTime += 1;
    std::ofstream(std::string(helper::kRunFolder) + "/" + helper::kRecordName)
        << helper::EngineRecordText(identity);

    Script({"line:up", "hold"});
    testsupport::ChildProcess next;
    ASSERT_TRUE(next.Start({{Helper().string()}, tree_->Path(), true, true}, &error)) << error;
    next.WriteInput(kGoodRequest);
    ASSERT_TRUE(next.WaitForOutput("up\n", 30s)) << next.Output();
    EXPECT_EQ(Gone(leftover.Pid()), sameProcess);
    next.CloseInput();
    EXPECT_TRUE(next.WaitExit(30s).has_value());
    EXPECT_TRUE(RunFolderLeftovers().empty());
  }
}

// Root never runs what someone else could have changed: an install tree others can write to
// is refused.
TEST_F(HelperTest, EngineInAFolderOthersCanChangeIsNotRun) {
  SKIP_UNLESS_ROOT();
  Script({"pidfile:" + File("pid").string()});
  fs::permissions(tree_->Path() / "lib/tesmira", fs::perms(0777));
  ASSERT_NO_FATAL_FAILURE(Run());
  helper_.WriteInput(kGoodRequest);
  EXPECT_EQ(ExitCode(helper_.WaitExit(30s)), 1);
  EXPECT_NE(helper_.Output().find("can be changed by others"), std::string::npos)
      << helper_.Output();
  EXPECT_FALSE(fs::exists(File("pid")));
}

TEST(HelperRules, WhereTheEngineIsAndHowItsEndIsSaid) {
  EXPECT_EQ(helper::EnginePathFor("/usr/libexec/tesmira/tesmira-engine-helper", 1),
            "/usr/lib/tesmira/64bit/openvpn");
  EXPECT_EQ(helper::EnginePathFor("/opt/t/libexec/tesmira/tesmira-engine-helper", 0),
            "/opt/t/lib/tesmira/32bit/openvpn");
  EXPECT_EQ(helper::EngineEndLine(3 << 8),
            "tesmira-engine-helper: the engine ended with exit status 3");
  EXPECT_EQ(helper::EngineEndLine(SIGKILL),
            "tesmira-engine-helper: the engine was ended by signal 9 (SIGKILL)");
  EXPECT_EQ(helper::UnsafePathReason("relative/openvpn"),
            "'relative/openvpn' is not an absolute path");
}

// The record is root's own file, but read strictly all the same; a command name with blanks
// and parentheses does not shift the fields of /proc/<pid>/stat.
TEST(HelperRules, EngineRecordAndStartTime) {
  const std::string fields = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20\n";
  EXPECT_EQ(helper::StartTimeFromStat("42 (openvpn)" + fields), 987654u);
  EXPECT_EQ(helper::StartTimeFromStat("42 (a) S 1 (b)" + fields), 987654u);
  EXPECT_EQ(helper::StartTimeFromStat("42 (cut) S 1 2"), 0u);

  helper::ProcessIdentity read;
  ASSERT_TRUE(helper::ParseEngineRecord(helper::EngineRecordText({1234, 5678}), &read));
  EXPECT_EQ(read.pid, 1234);
  EXPECT_EQ(read.startTime, 5678u);
  for (const char* bad :
       {"", "process 1234 5678", "process 1234 5678\nmore\n", "process 1 5678\n",
        "process -5 5678\n", "process 1234\n", "process 01234 5678\n", "process 1234 0\n",
        "process 99999999999999999999 1\n", "reaper 1234 5678\n"}) {
    EXPECT_FALSE(helper::ParseEngineRecord(bad, &read)) << bad;
  }
}

}  // namespace
