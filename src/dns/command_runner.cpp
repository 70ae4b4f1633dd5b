/*
 * Runs an external tool by absolute path with a fixed PATH and the C locale, feeding it input and
 * collecting its merged standard output and error up to a limit, within a time limit. The forked
 * child resets signals, mask and umask, leads its own process group and execs; an exec failure
 * comes back as errno through a close-on-exec pipe. The parent polls output, input socket and a
 * pidfd until the child is reaped and its output drained, or kills the whole group at the
 * deadline.
 */
#include "dns/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dns {
namespace {

// Owns one descriptor and closes it on destruction or Reset; -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// dup2 onto the same number keeps FD_CLOEXEC, so a descriptor that would land on 0, 1 or 2 (a
// helper started with one of them closed) is moved above them first.
bool AboveStandard(Fd* fd) {
  if (fd->get() > 2) return true;
  // Example: a descriptor numbered 1 is copied to the lowest free number from 3 up, with
  // close-on-exec set, and 1 is closed.
  const int moved = fcntl(fd->get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  fd->Reset(moved);
  return true;
}

bool NonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

std::string SystemError(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

int RecordingRunner::Run(const std::vector<std::string>& argv, const std::string& input,
                         std::string* output) {
  calls.push_back({argv, input});
  const Answer result = answer ? answer(calls.back()) : Answer{};
  if (output) *output = result.output;
  return result.status;
}

int PosixCommandRunner::Run(const std::vector<std::string>& argv, const std::string& input,
                            std::string* output) {
  std::string collected;
  auto fail = [&](int status, std::string why) {
    if (output) *output = std::move(why);
    return status;
  };
  // Only absolute paths run, since execve does no PATH search.
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
    return fail(kRunNotStarted, "not an absolute program path");

  // Standard input is a socket so that writing to a tool that stopped reading fails with
  // EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in the helper.
  int inPair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPair) != 0)
    return fail(kRunNotStarted, SystemError("socketpair", errno));
  Fd inChild(inPair[0]), inParent(inPair[1]);
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return fail(kRunNotStarted, SystemError("pipe", errno));
  Fd outParent(outPipe[0]), outChild(outPipe[1]);
  if (!AboveStandard(&inChild) || !AboveStandard(&outChild) || !NonBlocking(inParent.get()) ||
      !NonBlocking(outParent.get()))
    return fail(kRunNotStarted, SystemError("descriptors", errno));
  // The parent only writes to the tool, so its reading half is shut.
  shutdown(inParent.get(), SHUT_RD);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char locale[] = "LC_ALL=C";
  char* environment[] = {path, locale, nullptr};
  int failure[2];
  // Close-on-exec means a successful exec closes this pipe and the parent reads end-of-file; a
  // failed exec writes its errno here instead.
  if (pipe2(failure, O_CLOEXEC) != 0) return fail(kRunNotStarted, SystemError("pipe", errno));
  Fd failureRead(failure[0]), failureWrite(failure[1]);

  // fork rather than posix_spawn, which cannot set the umask: a tool that writes a file the
  // whole system reads (resolvconf writing resolv.conf) must not inherit the helper's 077.
  // Between fork and exec only system calls.
  const pid_t pid = fork();
  if (pid < 0) return fail(kRunNotStarted, SystemError(argv[0].c_str(), errno));
  if (pid == 0) {
    for (int s = 1; s < NSIG; ++s) {
      // Every catchable signal goes back to its default, since ignored signals would carry over
      // into the tool through exec; SIGKILL and SIGSTOP cannot be changed.
      if (s == SIGKILL || s == SIGSTOP || (s > SIGSYS && s < SIGRTMIN)) continue;
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigaction(s, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    umask(022);
    setpgid(0, 0);
    if (dup2(inChild.get(), 0) >= 0 && dup2(outChild.get(), 1) >= 0 &&
        dup2(outChild.get(), 2) >= 0) {
      // Descriptors from 3 up get close-on-exec, so the tool inherits only 0, 1 and 2, and the
      // failure pipe closes on a successful exec.
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      execve(argv[0].c_str(), args.data(), environment);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t n = write(failureWrite.get(), &error, sizeof error);
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that the time-out's kill reaches the group at once
  failureWrite.Close();
  int spawned = 0;
  ssize_t got;
  do {
    got = read(failureRead.get(), &spawned, sizeof spawned);
  } while (got < 0 && errno == EINTR);
  // A full errno means exec failed and the child is reaped at once; zero bytes (end-of-file) means
  // the exec succeeded.
  if (got == static_cast<ssize_t>(sizeof spawned)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(kRunNotStarted, SystemError(argv[0].c_str(), spawned));
  }
  // The parent's copies of the child's ends are closed so the output pipe reaches end-of-file once
  // the tool and its descendants let go.
  inChild.Close();
  outChild.Close();
  // If pidfd_open fails the Fd holds -1 and the loop falls back to short poll steps.
  Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

  const auto deadline = Now() + timeout_;
  std::size_t written = 0;
  if (input.empty()) inParent.Close();
  bool reaped = false;
  bool statusLost = false;
  int status = 0;
  char buffer[4096];
  while (true) {
    if (!reaped) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      // ECHILD: the helper ignores SIGCHLD, so the child was reaped without its status.
      statusLost = done < 0 && errno == ECHILD;
      reaped = done == pid || statusLost;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
    if (left.count() <= 0) break;
    pollfd watched[3];
    nfds_t count = 0;
    if (outParent.get() >= 0) watched[count++] = {outParent.get(), POLLIN, 0};
    if (inParent.get() >= 0) watched[count++] = {inParent.get(), POLLOUT, 0};
    if (!reaped && exited.get() >= 0) watched[count++] = {exited.get(), POLLIN, 0};
    if (count == 0 && reaped) break;
    // Once the child has ended, only what is already there is read: a descendant may keep
    // the output open. Without a pidfd, short steps notice the end.
    const long wait = reaped              ? 0
                      : exited.get() >= 0 ? left.count()
                                          : std::min<long>(left.count(), 20);
    const int ready = poll(watched, count, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) break;
    bool readSomething = false;
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      if (watched[i].revents == 0 || watched[i].fd == exited.get()) continue;
      if (watched[i].fd == outParent.get()) {
        const ssize_t got = read(outParent.get(), buffer, sizeof buffer);
        if (got > 0) {
          readSomething = true;
          // Output past maxOutput_ is read and dropped, so the pipe keeps draining and the tool is
          // never held up by a full pipe.
          const std::size_t room =
              maxOutput_ > collected.size() ? maxOutput_ - collected.size() : 0;
          collected.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          outParent.Close();
        }
      } else {
        const ssize_t sent =
            send(inParent.get(), input.data() + written, input.size() - written, MSG_NOSIGNAL);
        if (sent > 0) written += static_cast<std::size_t>(sent);
        // The socket closes once all input is sent or sending fails, which gives the tool
        // end-of-file.
        if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
          inParent.Close();
      }
    }
    // After the reap, a pass that read nothing ends the loop even if a descendant still holds the
    // output open.
    if (reaped && !readSomething) break;
  }
  if (!reaped) {
    // The negative pid kills the whole process group the child made, its descendants included.
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const long ms = static_cast<long>(timeout_.count());
    // Example: a 2500 ms limit reads "2.5 s", 3000 ms reads "3 s" and 2050 ms reads "2 s".
    const std::string seconds =
        std::to_string(ms / 1000) + (ms % 1000 >= 100 ? "." + std::to_string(ms % 1000 / 100) : "");
    return fail(kRunTimedOut, argv[0] + " did not finish within " + seconds + " s and was stopped");
  }
  if (statusLost) return fail(kRunSignalled, argv[0] + ": its exit status was lost");
  if (output) *output = std::move(collected);
  // A normal exit returns the tool's own status with its output; otherwise the output is replaced
  // by the reason.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return fail(kRunSignalled,
                argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status)));
  return fail(kRunSignalled, argv[0] + " ended abnormally");
}

}  // namespace dns
