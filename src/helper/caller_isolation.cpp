#include "helper/caller_isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace helper {
namespace {

constexpr rlim_t kInfinity = RLIM_INFINITY;

struct Limit {
  int resource;
  rlim_t soft;
  rlim_t hard;
};

// Nothing that could end the helper halfway (CPU, file size, memory) is limited; the rest is
// what an ordinary system gives. Core dumps are off: the helper holds the tunnel's password.
constexpr Limit kLimits[] = {
    {RLIMIT_CPU, kInfinity, kInfinity},
    {RLIMIT_FSIZE, kInfinity, kInfinity},
    {RLIMIT_DATA, kInfinity, kInfinity},
    {RLIMIT_AS, kInfinity, kInfinity},
    {RLIMIT_RSS, kInfinity, kInfinity},
    {RLIMIT_STACK, 8 << 20, kInfinity},
    {RLIMIT_CORE, 0, 0},
    {RLIMIT_NOFILE, 1024, 4096},
    {RLIMIT_NPROC, 4096, 4096},
    {RLIMIT_MEMLOCK, 8 << 20, 8 << 20},
    {RLIMIT_LOCKS, kInfinity, kInfinity},
    {RLIMIT_SIGPENDING, 4096, 4096},
    {RLIMIT_MSGQUEUE, 819200, 819200},
    {RLIMIT_NICE, 0, 0},
    {RLIMIT_RTPRIO, 0, 0},
    {RLIMIT_RTTIME, kInfinity, kInfinity},
};

bool IsFault(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
      return true;
    default:
      return false;
  }
}

void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

[[noreturn]] void StayForTheCaller(pid_t child) {
  // Nothing of the caller's is held here: its pipes stay the child's alone, so their end is
  // seen there.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  if (null > 2) ::close(null);
  const sigset_t handled = HandledSignals();
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (done < 0 && errno != EINTR) std::_Exit(1);
    pollfd watched{signals, POLLIN, 0};
    if (::poll(&watched, 1, signals < 0 ? 100 : -1) <= 0 || signals < 0) continue;
    signalfd_siginfo info{};
    if (::read(signals, &info, sizeof info) != sizeof info) continue;
    if (info.ssi_signo != SIGCHLD) ::kill(child, static_cast<int>(info.ssi_signo));
  }
}

}  // namespace

sigset_t HandledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&handled, s);
  return handled;
}

void ResetProcessState() {
  for (const Limit& limit : kLimits) {
    rlimit value{limit.soft, limit.hard};
    if (::setrlimit(limit.resource, &value) == 0) continue;
    // Root without CAP_SYS_RESOURCE (some containers) cannot raise a hard limit: the soft one
    // goes as far as that allows, and what still does not fit fails cleanly, since the
    // signals of those limits are ignored.
    rlimit current{};
    if (::getrlimit(limit.resource, &current) != 0) continue;
    value.rlim_max = current.rlim_max;
    value.rlim_cur = std::min(limit.soft, current.rlim_max);
    ::setrlimit(limit.resource, &value);
  }
  // Blocked first, so that no stop signal can strike while its default is being set.
  const sigset_t handled = HandledSignals();
  ::sigprocmask(SIG_SETMASK, &handled, nullptr);
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP || (s > SIGSYS && s < SIGRTMIN)) continue;
    // The handled ones at their default too: a caller's SIG_IGN for SIGCHLD would make the
    // helper's children vanish unwaited.
    const bool keepDefault =
        IsFault(s) || sigismember(&handled, s) || s == SIGCONT || s == SIGWINCH || s == SIGURG;
    SetDisposition(s, keepDefault ? SIG_DFL : SIG_IGN);
  }

  const itimerval none{};
  for (int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) ::setitimer(timer, &none, nullptr);
  ::setpriority(PRIO_PROCESS, 0, 0);
  const sched_param ordinary{};
  ::sched_setscheduler(0, SCHED_OTHER, &ordinary);
  // IOPRIO_WHO_PROCESS, this process, no class: the ordinary best effort.
  ::syscall(SYS_ioprio_set, 1, 0, 0);
  // A caller's setarch reaches neither the helper's nor the engine's view of the machine.
  ::personality(PER_LINUX);
  ::prctl(PR_SET_PDEATHSIG, 0);
  if (const int adjust = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC); adjust >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(adjust, "0", 1);
    ::close(adjust);
  }
  [[maybe_unused]] const int changed = ::chdir("/");
  ::umask(077);
}

void LeaveCallersSession() {
  if (::setsid() >= 0 || errno != EPERM) return;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return;  // stays in the caller's session, but runs
  if (child > 0) StayForTheCaller(child);
  ::setsid();
  // Whoever ends the parent (root, the out-of-memory killer) ends the helper the ordinary way.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::kill(::getpid(), SIGTERM);
}

void ResetSignalsForChild() {
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP || (s > SIGSYS && s < SIGRTMIN)) continue;
    SetDisposition(s, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace helper
