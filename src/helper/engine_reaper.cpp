#include "helper/engine_reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/caller_isolation.h"

namespace helper {
namespace {

using Clock = std::chrono::steady_clock;

// How long the engine has to end on SIGTERM before it is killed.
constexpr auto kEngineGrace = std::chrono::milliseconds(2000);
constexpr char kStop = 'T';
constexpr char kDone = 'D';
constexpr int kEngineChannel = 3;

// What the reaper tells the helper: where it has no namespace, the engine's process id first
// (the helper ends the engine itself should the reaper be killed); at the end, how it ended.
enum MessageKind : int32_t { kNotStarted = 0, kEnded = 1, kEnginePid = 2 };
struct Message {
  int32_t kind;
  int32_t value;
};

void CloseAllBut(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 0;
  for (const int fd : keep) {
    if (fd < 0 || static_cast<unsigned>(fd) < from) continue;
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

// In the engine's process, between fork and exec: nothing of the reaper's but its three streams
// and the hook's channel, default signals, and a umask that leaves what it creates readable.
[[noreturn]] void ExecEngine(char* const* argv, char* const* environment, int output, int channel,
                             int failure) {
  ResetSignalsForChild();
  ::umask(022);
  // Its own process group, which the reaper can end whole where it has no namespace.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  output = ::fcntl(output, F_DUPFD_CLOEXEC, 10);
  if (channel >= 0) channel = ::fcntl(channel, F_DUPFD_CLOEXEC, 10);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (output < 0 || null < 0 || ::dup2(null, STDIN_FILENO) < 0 ||
      ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0 ||
      (channel >= 0 && ::dup2(channel, kEngineChannel) < 0)) {
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(failure, &error, sizeof error);
    ::_exit(127);
  }
  ::close_range(channel >= 0 ? kEngineChannel + 1 : kEngineChannel, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(argv[0], argv, environment);
  const int error = errno;
  [[maybe_unused]] const ssize_t n = ::write(failure, &error, sizeof error);
  ::_exit(127);
}

// Not reaped yet, so none of these numbers can have gone to another process.
std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  const std::string path = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/children";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return children;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return children;
  buffer[n] = '\0';
  for (char* at = buffer; *at != '\0';) {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    if (pid > 0) children.push_back(static_cast<pid_t>(pid));
    at = end;
  }
  return children;
}

void ReapAll(pid_t engine, int* engineStatus, bool* engineDone) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done <= 0) return;
    if (done == engine) {
      *engineStatus = status;
      *engineDone = true;
    }
  }
}

[[noreturn]] void RunReaper(const EngineStart& start, int lifeline, int reportFd) {
  ::prctl(PR_SET_NAME, "tesmira-reaper");
  // Process 1 of its namespace; without one (no right to make it), the engine's grandchildren
  // are still its to reap.
  const bool ownNamespace = ::getpid() == 1;
  if (!ownNamespace) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The caller's streams stay the helper's: the reaper must not keep them open when it dies.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
  }
  std::vector<int> keep{
      0, 1, 2, lifeline, reportFd, start.outputFd, start.dnsChannel, start.helperPidfd};
  keep.insert(keep.end(), start.keep.begin(), start.keep.end());
  CloseAllBut(keep);
  const sigset_t handled = HandledSignals();
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);

  std::vector<char*> argv;
  for (const std::string& word : start.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* environment[] = {path, nullptr};

  Message report{kEnded, 0};
  int failure[2] = {-1, -1};
  pid_t engine = -1;
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    report = {kNotStarted, errno};
  } else {
    engine = ::fork();
    if (engine == 0)
      ExecEngine(argv.data(), environment, start.outputFd, start.dnsChannel, failure[1]);
    if (engine < 0) report = {kNotStarted, errno};
    if (engine > 0 && !ownNamespace) {
      const Message pid{kEnginePid, engine};
      [[maybe_unused]] const ssize_t n = ::write(reportFd, &pid, sizeof pid);
    }
    ::close(failure[1]);
    int error = 0;
    ssize_t n;
    do {
      n = ::read(failure[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof error)) report = {kNotStarted, error};
    ::close(failure[0]);
  }
  if (start.outputFd >= 0) ::close(start.outputFd);
  if (start.dnsChannel >= 0) ::close(start.dnsChannel);

  bool engineDone = engine < 0;
  // Everything the engine started: the whole namespace; else the engine's process group while
  // the engine holds its number, and every child of the reaper's (orphans come to it).
  auto killAll = [&] {
    if (ownNamespace) {
      ::kill(-1, SIGKILL);
      return;
    }
    if (!engineDone) ::kill(-engine, SIGKILL);
    for (const pid_t child : ChildrenOfThisProcess()) ::kill(child, SIGKILL);
  };
  int engineStatus = 0;
  bool helperGone = false;
  bool stopping = false;
  Clock::time_point killAt{};
  auto stop = [&] {
    if (stopping) return;
    stopping = true;
    if (engine > 0) ::kill(engine, SIGTERM);
    killAt = Clock::now() + kEngineGrace;
  };
  while (!engineDone) {
    int timeout = -1;
    if (stopping) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now()).count();
      if (left <= 0) {
        killAll();
        timeout = 100;
      } else {
        timeout = static_cast<int>(left) + 1;
      }
    }
    pollfd watched[2] = {{helperGone ? -1 : lifeline, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(watched, 2, timeout) < 0 && errno != EINTR) killAll();
    if (watched[0].revents != 0) {
      char command = 0;
      const ssize_t n = ::read(lifeline, &command, 1);
      if (n == 1) {
        stop();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The helper is gone: nothing may outlive it.
        helperGone = true;
        killAll();
      }
    }
    if (watched[1].revents != 0) {
      signalfd_siginfo info{};
      while (::read(signals, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo != SIGCHLD) stop();
      }
    }
    ReapAll(engine, &engineStatus, &engineDone);
  }
  // The engine's children (a hook still running) go with it; one that left the engine's process
  // group (possible only without a namespace) is not waited for for ever.
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
  for (int status = 0;;) {
    killAll();
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done > 0 || (done < 0 && errno == EINTR)) continue;
    if (done < 0 || Clock::now() > giveUp) break;
    ::usleep(10000);
  }
  if (report.kind == kEnded) report.value = engineStatus;

  if (!helperGone) {
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &report, sizeof report);
    // Until the helper has put everything back, its death leaves that to the reaper.
    for (;;) {
      char command = 0;
      const ssize_t got = ::read(lifeline, &command, 1);
      if (got == 1 && command == kDone) break;
      if (got == 0 || (got < 0 && errno != EINTR)) {
        helperGone = true;
        break;
      }
    }
  }
  if (helperGone && start.cleanUp) {
    // Its locks (the DNS backup's) are let go only as it finishes dying.
    pollfd ended{start.helperPidfd, POLLIN, 0};
    ::poll(&ended, 1, 2000);
    start.cleanUp();
  }
  ::_exit(0);
}

}  // namespace

bool StartReaper(const EngineStart& start, Reaper* reaper, std::string* error) {
  int lifeline[2];
  int report[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) {
    *error = std::string("no pipe for the reaper: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("no pipe for the reaper: ") + std::strerror(errno);
    ::close(lifeline[0]);
    ::close(lifeline[1]);
    return false;
  }
  // A raw clone rather than unshare: only the reaper and what it starts are in the namespace,
  // not the tools the helper runs later. The helper is single-threaded, so this is a fork.
  // Where root may not make a namespace (a container without CAP_SYS_ADMIN), a plain fork: the
  // engine still ends with its helper, only no longer with a killed reaper.
  long pid = ::syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, 0, 0, 0, 0);
  if (pid < 0 && (errno == EPERM || errno == EINVAL || errno == ENOSPC)) {
    reaper->ownNamespace = false;
    pid = ::fork();
  }
  if (pid == 0) {
    ::close(lifeline[1]);
    ::close(report[0]);
    RunReaper(start, lifeline[0], report[1]);
  }
  const int cloneError = errno;
  ::close(lifeline[0]);
  ::close(report[1]);
  if (pid < 0) {
    *error = std::string("cannot start the engine's reaper: ") + std::strerror(cloneError);
    ::close(lifeline[1]);
    ::close(report[0]);
    return false;
  }
  reaper->pid = static_cast<pid_t>(pid);
  reaper->lifeline = lifeline[1];
  reaper->report = report[0];
  return true;
}

void AskReaperToStop(const Reaper& reaper) {
  [[maybe_unused]] const ssize_t n = ::write(reaper.lifeline, &kStop, 1);
}

bool ReadReport(Reaper& reaper, EngineReport* report) {
  Message message{};
  ssize_t n;
  do {
    n = ::read(reaper.report, &message, sizeof message);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof message) && message.kind == kEnginePid) {
    // Still the reaper's unreaped child, so the number is the engine's.
    if (reaper.enginePidfd < 0 && message.value > 0) {
      reaper.enginePid = message.value;
      reaper.enginePidfd = static_cast<int>(::syscall(SYS_pidfd_open, message.value, 0));
    }
    return false;
  }
  if (n == static_cast<ssize_t>(sizeof message)) {
    *report = {message.kind == kEnded, message.value};
    return true;
  }
  if (n < 0 && errno == EAGAIN) return false;
  // Killed: the kernel killed its namespace, the engine with it; without a namespace the
  // helper does.
  if (reaper.enginePidfd >= 0)
    ::syscall(SYS_pidfd_send_signal, reaper.enginePidfd, SIGKILL, nullptr, 0);
  *report = {true, SIGKILL};
  return true;
}

void ReleaseReaper(Reaper* reaper, int milliseconds) {
  if (reaper->pid <= 0) return;
  [[maybe_unused]] const ssize_t n = ::write(reaper->lifeline, &kDone, 1);
  ::close(reaper->lifeline);
  reaper->lifeline = -1;
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, reaper->pid, 0));
  if (ended >= 0) {
    pollfd watched{ended, POLLIN, 0};
    if (::poll(&watched, 1, milliseconds) == 0) ::kill(reaper->pid, SIGKILL);
    ::close(ended);
  }
  int status = 0;
  while (::waitpid(reaper->pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (reaper->report >= 0) ::close(reaper->report);
  reaper->report = -1;
  if (reaper->enginePidfd >= 0) ::close(reaper->enginePidfd);
  reaper->enginePidfd = -1;
  reaper->pid = -1;
}

}  // namespace helper
