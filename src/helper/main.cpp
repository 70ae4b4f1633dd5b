// tesmira-engine-helper: the only part of Tesmira that runs as root. It gives its caller one
// tunnel to a server that the program's CA vouches for, and nothing else: it takes no options,
// trusts no environment and nothing else of its caller's (limits, signals, session, how fast it
// reads), reads one strictly checked request on standard input, allows one tunnel per computer,
// writes the engine's files itself in a folder of root's, starts the engine below a reaper of
// its own with an argument vector of its own (dropping to an unprivileged account once the
// tunnel is up), forwards the engine's output unchanged and ends the engine on "stop", at the
// end of its input or on SIGTERM; the engine never outlives it.
//
// It owns the engine's management interface (a socket in its root-only folder): it reports the
// engine's states, byte counts and DNS to the caller as records apart from the engine's output,
// and restarts the engine's tunnel when the caller says "restart" (after sleep), when the link
// has gone silent and when the network changed.
//
// Unless the caller asked otherwise, it blocks everything outside the tunnel from before the
// engine starts until the caller says stop (or goes, or a stop signal comes), also after an
// engine that ended on its own: nothing leaks while the program tells the user why.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ca_pem.h"
#include "dns/command_runner.h"
#include "dns/dns_system.h"
#include "dns/pushed_dns.h"
#include "helper/caller_isolation.h"
#include "helper/engine_reaper.h"
#include "helper/helper_rules.h"
#include "helper/leak_guard.h"
#include "helper/output_writer.h"
#include "helper/server_address.h"
#include "helper/tunnel_lock.h"
#include "helper/tunnel_session.h"
#include "platform/new_file.h"
#include "platform/system.h"
#include "tunnel/engine_request.h"
#include "tunnel/profile_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// A request that has not arrived whole by then is refused.
constexpr auto kRequestTime = std::chrono::milliseconds(1000);
// A helper that is ending (a Connect right after a Disconnect) is waited for this long.
constexpr int kLockWaitMilliseconds = 5000;
// Beyond the reaper's own grace for the engine: then the reaper, and its namespace, is killed.
constexpr auto kReaperGrace = std::chrono::milliseconds(4000);
// What the caller has not taken by then at the end is dropped.
constexpr int kLastWordsMilliseconds = 1000;

helper::OutputWriter* out = nullptr;
// Once the table is in place, every way the helper ends lifts it first.
helper::LeakGuard* guard = nullptr;

helper::Millis Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

void Say(const std::string& line) {
  if (out != nullptr) out->Say(line);
}

[[noreturn]] void End(int status) {
  std::string error;
  if (guard != nullptr && !guard->Lift(&error)) {
    Say(std::string(helper::kName) + ": the firewall table could not be removed (" + error +
        "): remove it with nft delete table inet " + firewall::kTableName);
  }
  if (out != nullptr) out->Finish(kLastWordsMilliseconds);
  std::_Exit(status);
}

[[noreturn]] void Refuse(const std::string& reason) {
  Say(helper::RefusedLine(reason));
  End(2);
}

[[noreturn]] void Fail(const std::string& reason) {
  Say(std::string(helper::kName) + ": failed: " + reason);
  End(1);
}

// Nothing of the caller's process reaches the engine: no descriptor, no variable.
void ClearInheritance() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) {
      const int opened = ::open("/dev/null", O_RDWR);
      if (opened != fd) std::_Exit(2);
    }
  }
  ::close_range(3, ~0U, 0);
  ::clearenv();
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
}

// Reads the request byte by byte, so that nothing after its last line ("stop") is taken.
std::string ReadRequest() {
  std::string text;
  int lines = 0;
  const Clock::time_point deadline = Clock::now() + kRequestTime;
  while (lines < tunnel::kRequestLines && text.size() <= tunnel::kMaxRequestBytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (left <= 0 || ::poll(&in, 1, static_cast<int>(left)) == 0) {
      Refuse("the request did not arrive within a second");
    }
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    text += c;
    if (c == '\n') ++lines;
  }
  // Whatever came with the request is part of it, unless it is the caller's "stop" already:
  // a line more is refused, not left for the command reader to pass over.
  pollfd more{STDIN_FILENO, POLLIN, 0};
  if (lines == tunnel::kRequestLines && ::poll(&more, 1, 0) == 1) {
    char extra[8] = {};
    const ssize_t n = ::read(STDIN_FILENO, extra, sizeof extra);
    if (n > 0 && std::string_view("stop\n").substr(0, static_cast<size_t>(n)) !=
                     std::string_view(extra, static_cast<size_t>(n))) {
      Refuse("the request has more than six lines");
    }
    if (n > 0) Refuse("stopped before the engine started");
  }
  return text;
}

// The caller's commands after the request, one a line: "stop" (or the end of its input, which
// is the same), and those the session takes ("restart", "figures on", "figures off"). Each is
// matched whole; anything else is passed over.
class Commands {
 public:
  // True when the caller wants the engine stopped; the other commands go to `session`.
  bool Read(helper::TunnelSession* session = nullptr) {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
      open_ = false;
      return true;
    }
    bool stop = false;
    pending_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string_view command = std::string_view(pending_).substr(0, end);
      if (command == "stop") {
        stop = true;
      } else if (session != nullptr) {
        session->OnCommand(command, Now());
      }
      pending_.erase(0, end + 1);
    }
    if (pending_.size() > 256) pending_.clear();
    return stop;
  }
  bool Open() const { return open_; }

 private:
  std::string pending_;
  bool open_ = true;
};

// A stop signal among those waiting in the signalfd.
bool StopSignalled(int signals) {
  bool stop = false;
  signalfd_siginfo info{};
  while (::read(signals, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo != SIGCHLD) stop = true;
  }
  return stop;
}

// /run/tesmira/attempt-<pid>-XXXXXX, root's alone.
std::string MakeAttemptFolder() {
  std::string folder =
      std::string(helper::kRunFolder) + "/attempt-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    Fail("cannot create a folder in " + std::string(helper::kRunFolder) + ": " +
         std::strerror(errno));
  }
  return folder;
}

// The profile the program writes, but with `address` (the server's, as the helper resolved it)
// on its remote line: the engine looks up no name that the firewall table would refuse.
void WriteFiles(const std::string& folder, const tunnel::EngineRequest& request,
                const std::string& address) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + folder);
  const std::string contents[] = {tunnel::ClientProfileText(address, request.port),
                                  std::string(TesmiraCaPem()),
                                  tunnel::CredentialsText(request.user, request.password)};
  for (int i = 0; i < 3; ++i) {
    if (const int error = platform::WriteNewFile(fd, helper::kAttemptFiles[i], contents[i], 0600);
        error != 0) {
      ::close(fd);
      helper::RemoveAttemptFolder(folder);
      Fail(std::string("cannot write ") + helper::kAttemptFiles[i] + ": " + std::strerror(error));
    }
  }
  ::close(fd);
}

// The account the engine drops to: the install's own, with its own group; where the install
// made none, the shared nobody with nogroup (or nobody's own group).
void EngineAccount(std::string* user, std::string* groupName, uid_t* uid) {
  const passwd* account = ::getpwnam(TESMIRA_ENGINE_ACCOUNT);
  const bool dedicated = account != nullptr;
  if (!dedicated) account = ::getpwnam("nobody");
  if (account == nullptr) {
    Fail(std::string("there is neither an account '") + TESMIRA_ENGINE_ACCOUNT +
         "' nor 'nobody' for the engine");
  }
  if (account->pw_uid == 0 || account->pw_gid == 0) {
    Fail(std::string("the engine's account '") + account->pw_name + "' is root's");
  }
  *user = account->pw_name;
  *uid = account->pw_uid;
  const gid_t primary = account->pw_gid;
  const struct group* named = dedicated ? nullptr : ::getgrnam("nogroup");
  if (named == nullptr) named = ::getgrgid(primary);
  if (named == nullptr || named->gr_gid == 0) {
    Fail(std::string("there is no group for the engine's account '") + *user + "'");
  }
  *groupName = named->gr_name;
}

// The VPN's DNS, applied when the hook hands it over and put back when the engine has ended.
struct DnsState {
  dns::PosixCommandRunner runner;
  dns::DnsSystem system = dns::DnsSystem::Installed(&runner);
  int channel = -1;
  std::string received;
  std::string appliedText;  // the settings in force, as the hook encoded them
  std::unique_ptr<dns::AppliedDns> applied;

  void Read(helper::TunnelSession& session) {
    char buffer[4096];
    const ssize_t n = ::read(channel, buffer, sizeof buffer);
    if (n <= 0 || received.size() > 65536) {
      ::close(channel);
      channel = -1;
      return;
    }
    received.append(buffer, static_cast<size_t>(n));
    if (!received.ends_with("end\n")) return;
    const std::string text = received.substr(0, received.size() - 4);
    received.clear();
    std::string error;
    dns::PushedDns pushed;
    const bool decoded = dns::DecodePushedDns(text, &pushed, &error);
    // The table learns the tunnel's addresses and DNS servers before the engine says the tunnel
    // is up, which it does only once the hook has its answer.
    if (decoded) UpdateTable(pushed.tunnelAddress4, pushed.tunnelAddress6, pushed.servers);
    // A restart keeps the tunnel device and runs no hook; one that changed what the server
    // pushes does, and the new settings replace the old.
    if (!(applied && text == appliedText)) {
      if (decoded) {
        PutBack();
        applied = dns::ApplyDns(pushed, system, &error);
        appliedText = applied ? text : std::string();
      }
      if (applied) {
        session.OnDnsApplied(pushed.device, pushed.servers);
      } else if (!error.empty()) {
        out->Send("dnsfail", error);
      }
    }
    // The engine goes on once the hook has this answer.
    [[maybe_unused]] const ssize_t sent = ::send(channel, "done\n", 5, MSG_NOSIGNAL);
  }

  // The tunnel's own addresses and its DNS servers, as the hook or the management interface
  // reports them: the table follows them. Nothing when not blocking.
  static void UpdateTable(const std::string& v4, const std::string& v6,
                          const std::vector<std::string>& servers) {
    if (guard == nullptr || !guard->Blocking()) return;
    std::vector<std::string> addresses;
    for (const std::string* address : {&v4, &v6})
      if (!address->empty()) addresses.push_back(*address);
    std::string error;
    if (!guard->TunnelUp(addresses, !v6.empty(), servers, &error)) {
      // The earlier table stays: still nothing outside the tunnel, only the finer rules wait.
      Say(std::string(helper::kName) +
          ": the firewall table could not be updated for the tunnel: " + error);
    }
  }

  void PutBack() {
    std::string error;
    if (applied && !applied->Revert(&error)) {
      Say(std::string(helper::kName) + ": the system's DNS could not be put back: " + error);
    }
    applied.reset();
  }
};

// What a start after a helper that died anyway ends: the reaper (and with it its namespace),
// or, without a namespace, the engine itself.
void RecordEngine(pid_t pid) {
  helper::ProcessIdentity identity;
  std::string error;
  if (!helper::IdentityOf(pid, &identity) || !helper::WriteEngineRecord(identity, &error)) {
    Say(std::string(helper::kName) + ": " +
        (error.empty() ? "the engine could not be recorded" : error));
  }
}

// Watches the engine until it has ended: forwards its output, takes "stop" from the caller, and
// has the reaper end it when asked, when the caller is gone, or on a stop signal. Every wait is
// for one of these, never for the caller to read.
// `stopping` says afterwards whether the engine was asked to end.
helper::EngineReport Supervise(helper::Reaper& reaper, int output, int signals, DnsState& dnsState,
                               helper::TunnelSession& session, Commands& commands, bool& stopping) {
  stopping = false;
  Clock::time_point killAt{};
  auto stop = [&] {
    if (stopping) return;
    stopping = true;
    helper::AskReaperToStop(reaper);
    killAt = Clock::now() + kReaperGrace;
    // The tunnel is no longer wanted: traffic flows normally again at once, not only once the
    // engine has taken its time to end.
    std::string error;
    if (guard != nullptr && !guard->Lift(&error)) {
      Say(std::string(helper::kName) + ": the firewall table could not be removed yet: " + error);
    }
  };
  helper::EngineReport report;
  bool recorded = false;
  std::string triedAddresses;
  for (;;) {
    int timeout = -1;
    if (stopping) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now()).count();
      if (left <= 0) {
        ::kill(reaper.pid, SIGKILL);
        timeout = 100;
      } else {
        timeout = static_cast<int>(left) + 1;
      }
    } else if (const helper::Millis due = session.Deadline(); due >= 0) {
      // The dead-link watch and a routing table that has been quiet long enough.
      timeout = static_cast<int>(std::clamp<helper::Millis>(due - Now(), 0, 60000));
    }
    std::vector<pollfd> watched = {{signals, POLLIN, 0},
                                   {output, POLLIN, 0},
                                   {commands.Open() ? STDIN_FILENO : -1, POLLIN, 0},
                                   {dnsState.channel, POLLIN, 0},
                                   {reaper.report, POLLIN, 0},
                                   {out->Pending() ? out->Fd() : -1, POLLOUT, 0}};
    constexpr size_t kOwn = 6;
    session.PollFds(&watched);
    if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) stop();
    if (watched[0].revents != 0 && StopSignalled(signals)) stop();
    if (watched[3].revents != 0) dnsState.Read(session);
    if (watched[1].revents != 0) {
      char buffer[65536];
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n > 0) {
        const std::string_view bytes(buffer, static_cast<size_t>(n));
        session.OnEngineOutput(bytes);
        out->Forward(bytes);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(output);
        output = -1;
      }
    }
    if (watched[2].revents != 0 && commands.Read(stopping ? nullptr : &session)) stop();
    for (size_t i = kOwn; i < watched.size(); ++i) session.Handle(watched[i], Now());
    if (!stopping) session.OnTime(Now());
    // A restart that ran no hook may still have brought the tunnel other addresses: the engine
    // reports them when it is up again. Each new pair is tried once.
    if (const helper::TunnelFacts& facts = session.Facts();
        facts.up && guard != nullptr && guard->Blocking() &&
        !guard->CurrentPlan().tunnelAddresses.empty()) {
      const std::vector<std::string>& known = guard->CurrentPlan().tunnelAddresses;
      const auto unknown = [&](const std::string& address) {
        return !address.empty() && std::find(known.begin(), known.end(), address) == known.end();
      };
      const std::string reported = facts.localIpv4 + " " + facts.localIpv6;
      if ((unknown(facts.localIpv4) || unknown(facts.localIpv6)) && reported != triedAddresses) {
        triedAddresses = reported;
        DnsState::UpdateTable(facts.localIpv4, facts.localIpv6, guard->CurrentPlan().dnsServers);
      }
    }
    // The caller gone (its end of our output closed) is the same as its input ending.
    if (watched[5].revents != 0 && !out->Flush()) stop();
    if (out->Gone()) stop();
    if (watched[4].revents != 0) {
      if (helper::ReadReport(reaper, &report)) break;
      if (reaper.enginePid > 0 && !recorded) RecordEngine(reaper.enginePid);
      recorded = recorded || reaper.enginePid > 0;
    }
  }
  // What the engine said last still reaches the caller, if it is there to take it.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
  while (output >= 0 && Clock::now() < until) {
    pollfd more{output, POLLIN, 0};
    if (::poll(&more, 1, 50) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n <= 0) break;
    out->Forward(std::string_view(buffer, static_cast<size_t>(n)));
  }
  if (output >= 0) ::close(output);
  return report;
}

// After an engine that ended on its own, while the table still holds: the caller's stop, the
// end of its input, its going away or a stop signal. Meanwhile the caller reads what is left.
void WaitForStop(Commands& commands, int signals) {
  for (;;) {
    pollfd watched[3] = {{signals, POLLIN, 0},
                         {commands.Open() ? STDIN_FILENO : -1, POLLIN, 0},
                         {out->Pending() ? out->Fd() : -1, POLLOUT, 0}};
    if (::poll(watched, 3, -1) < 0 && errno != EINTR) return;
    if (watched[0].revents != 0 && StopSignalled(signals)) return;
    if (watched[1].revents != 0 && commands.Read()) return;
    if (watched[2].revents != 0 && !out->Flush()) return;
    if (out->Gone() || !commands.Open()) return;
  }
}

}  // namespace

int main(int argc, char**) {
  ClearInheritance();
  if (argc != 1 || ::geteuid() != 0) {
    helper::OutputWriter writer(STDOUT_FILENO);
    out = &writer;
    Refuse(argc != 1 ? "it takes no arguments" : "it must run as root");
  }
  helper::ResetProcessState();
  helper::LeaveCallersSession();
  helper::OutputWriter writer(STDOUT_FILENO);
  out = &writer;
  const sigset_t handled = helper::HandledSignals();
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) Fail("no signal descriptor");

  tunnel::EngineRequest request;
  if (const std::string reason = tunnel::ParseEngineRequest(ReadRequest(), &request);
      !reason.empty()) {
    Refuse(reason);
  }

  const std::string enginePath =
      helper::EnginePathFor(platform::ModuleFileName(), helper::kEngineIs64);
  if (const std::string reason = helper::UnsafePathReason(enginePath); !reason.empty()) {
    Fail("the engine " + enginePath + " is not safe to run as root: " + reason);
  }
  std::string user;
  std::string group;
  uid_t engineUid = 0;
  EngineAccount(&user, &group, &engineUid);

  if (const std::string reason = helper::PrepareRunFolder(); !reason.empty()) Fail(reason);
  Commands early;
  auto waitOrStop = [&](int milliseconds) {
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(watched, 2, milliseconds) <= 0) return false;
    return (watched[0].revents != 0 && early.Read()) ||
           (watched[1].revents != 0 && StopSignalled(signals));
  };
  helper::LockOutcome outcome;
  std::string lockError;
  const int lock = helper::TakeTunnelLock(kLockWaitMilliseconds, waitOrStop, &outcome, &lockError);
  if (outcome == helper::LockOutcome::kHeld) Refuse(helper::kTunnelHeld);
  if (outcome == helper::LockOutcome::kStopped) Refuse("stopped before the engine started");
  if (lock < 0) Fail(lockError);

  // Under the lock, whatever a helper that died anyway left: its engine first, then its DNS and
  // its folder.
  if (const std::string note = helper::EndLeftoverEngine(); !note.empty()) {
    Say(std::string(helper::kName) + ": " + note);
  }
  DnsState dnsState;
  std::string note;
  if (!dns::RestoreLeftoverDns(dnsState.system, &note)) {
    Say(std::string(helper::kName) +
        ": an earlier connection's DNS could not be put back: " + note);
  } else if (!note.empty()) {
    Say(std::string(helper::kName) + ": " + note);
  }
  helper::RemoveLeftoverFolders();
  // And its firewall table: its owner is gone, and with blocking it would refuse this helper's
  // own lookup of the server's name.
  dns::PosixCommandRunner nftRunner;
  helper::LeakGuard leakGuard(firewall::Nft::Installed(&nftRunner));
  if (!leakGuard.RemoveLeftover(&note)) {
    Say(std::string(helper::kName) + ": " + note);
  } else if (!note.empty()) {
    Say(std::string(helper::kName) + ": " + note);
  }

  // The server's addresses, found before the table goes in: the table allows exactly these, and
  // the engine gets the first.
  std::vector<std::string> addresses;
  std::string resolveError;
  switch (helper::ResolveServerAside(request.host, helper::kResolveMilliseconds, waitOrStop,
                                     &addresses, &resolveError)) {
    case helper::Resolution::kStopped:
      Refuse("stopped before the engine started");
    case helper::Resolution::kFailed:
      Fail(resolveError);
    case helper::Resolution::kResolved:
      break;
  }
  if (request.blockOutside) {
    guard = &leakGuard;
    // Root makes the engine's first socket, its own account those after a restart.
    std::string line;
    if (!leakGuard.Block(addresses, static_cast<unsigned>(std::stoul(request.port)),
                         {0, static_cast<unsigned>(engineUid)}, request.allowLocalNetwork, &line)) {
      Fail(line);
    }
  }

  const std::string folder = MakeAttemptFolder();
  WriteFiles(folder, request, addresses.front());

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    helper::RemoveAttemptFolder(folder);
    Fail("no pipe for the engine's output");
  }
  // The hook is ours, beside the helper, and as safe to run as the engine; the engine's
  // command parser splits at blanks, so a folder with one gets no hook.
  std::string hook = helper::DnsHookPathFor(platform::ModuleFileName());
  int channel[2] = {-1, -1};
  std::string noHook;
  if (hook.find_first_of(" \t\"'\\") != std::string::npos) {
    noHook = "the helper's folder holds a blank or a quote";
  } else if (std::string reason = helper::UnsafePathReason(hook); !reason.empty()) {
    noHook = "its hook is not safe to run as root: " + reason;
  } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    noHook = "no channel for its hook";
  }
  if (!noHook.empty()) {
    hook.clear();
    out->Send("dnsfail", noHook);
  }
  dnsState.channel = channel[0];

  // The engine's management interface, in the attempt's folder: root's alone.
  helper::TunnelSession session([](std::string_view kind, std::string_view payload,
                                   bool droppable) { out->Send(kind, payload, droppable); });
  std::string sessionError;
  if (!session.Listen(folder + "/" + helper::kManagementSocket, &sessionError)) {
    helper::RemoveAttemptFolder(folder);
    Fail(sessionError);
  }
  // Without netlink only the network-change restart is missing; the tunnel works.
  session.WatchRoutes(&sessionError);

  helper::EngineStart start;
  start.argv = helper::EngineArgv(enginePath, folder, user, group, hook);
  for (const std::string& option : session.EngineOptions()) start.argv.push_back(option);
  start.outputFd = output[1];
  start.dnsChannel = channel[1];
  start.keep = {lock};
  start.helperPidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  // Should the helper die, its reaper does at once what the next start would do.
  start.cleanUp = [folder, blocking = leakGuard.Blocking()] {
    dns::PosixCommandRunner runner;
    std::string ignored;
    if (blocking) firewall::Lift(firewall::Nft::Installed(&runner), &ignored);
    dns::RestoreLeftoverDns(dns::DnsSystem::Installed(&runner), &ignored);
    helper::RemoveAttemptFolder(folder);
    helper::RemoveEngineRecord();
  };
  helper::Reaper reaper;
  std::string reaperError;
  const bool started = helper::StartReaper(start, &reaper, &reaperError);
  ::close(output[1]);
  if (channel[1] >= 0) ::close(channel[1]);
  if (!started) {
    helper::RemoveAttemptFolder(folder);
    Fail(reaperError);
  }
  if (!reaper.ownNamespace) {
    Say(std::string(helper::kName) +
        ": no PID namespace for the engine: it ends with the helper, but not with its reaper");
  }
  if (reaper.ownNamespace) RecordEngine(reaper.pid);

  Commands commands;
  bool stopped = false;
  const helper::EngineReport report =
      Supervise(reaper, output[0], signals, dnsState, session, commands, stopped);
  dnsState.PutBack();
  helper::RemoveAttemptFolder(folder);
  helper::RemoveEngineRecord();
  if (!report.started) {
    helper::ReleaseReaper(&reaper, 2000);
    Fail("cannot start the engine " + enginePath + ": " + std::strerror(report.value));
  }
  Say(helper::EngineEndLine(report.value));
  out->Send("ended", std::to_string(report.value));
  // An engine that ended unasked: the table holds until the caller has told the user and says
  // stop. Meanwhile the reaper stays, to lift it should the helper be killed; End lifts it.
  if (!stopped && leakGuard.Blocking()) WaitForStop(commands, signals);
  helper::ReleaseReaper(&reaper, 2000);
  End(0);
}
