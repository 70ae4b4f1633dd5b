/*
 * Wraps pipes, polling, an eventfd and posix_spawn into the calls the engine runner uses. A
 * ChildProcess is spawned, then polled with HasEnded or waited for through its pidfd in
 * WaitForAny, and signalled; all its state sits behind one mutex, so a signal and the reaping
 * cannot interleave. A WakeEvent lets another thread end a WaitForAny early. Pipes and the wake
 * event are close-on-exec, so a child receives them only through the dup2 actions in Spawn.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>

extern char** environ;

namespace platform {

int CreatePipe(PipeEnds& ends) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  ends.read = fds[0];
  ends.write = fds[1];
  return 0;
}

int SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

// Setting -1 afterwards keeps a second call from closing a number that may since have been reused.
void CloseDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

long BytesWaiting(int fd) {
  int count = 0;
  // FIONREAD fills an int; 0 is given both when a pipe is empty and at its end.
  if (ioctl(fd, FIONREAD, &count) != 0) return -1;
  return count;
}

long ReadFile(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    // 0 means the end of input.
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

ChildProcess::~ChildProcess() {
  if (endFd_ >= 0) ::close(endFd_);
}

int ChildProcess::Spawn(const std::string& path, const std::vector<std::string>& arguments,
                        int stdoutFd, int stderrFd, int stdinFd) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // argv points into the strings of `arguments`; posix_spawn only reads them.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (stdinFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  // The program may block or catch signals for its own shutdown; the engine must still end
  // on SIGTERM, so it starts with the default handling and nothing blocked.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Only these eight signals are reset to their default; any other signal the parent ignores stays
  // ignored in the child.
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno; on failure the earlier pid and
  // descriptor are left as they were.
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return error;

  std::lock_guard lock(mutex_);
  pid_ = pid;
  reaped_ = false;
  status_ = 0;
  // The descriptor of an earlier child is closed first; when pidfd_open fails, endFd_ is -1.
  if (endFd_ >= 0) ::close(endFd_);
  // Not reaped yet, so the id cannot have been handed to another process.
  endFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return 0;
}

bool ChildProcess::HasEnded() {
  std::lock_guard lock(mutex_);
  if (pid_ < 0 || reaped_) return true;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid_, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  // With WNOHANG, 0 means still running.
  if (result == 0) return false;
  // Either reaped now, or not ours to wait for any more (ECHILD): ended in both cases.
  reaped_ = true;
  // After ECHILD no status is known and 0 is kept, which ExitCode reads as a normal exit with code
  // 0.
  status_ = result == pid_ ? status : 0;
  return true;
}

bool ChildProcess::Signal(int signalNumber) {
  std::lock_guard lock(mutex_);
  // Holding the lock across kill means HasEnded cannot reap between this check and the signal.
  if (pid_ < 0 || reaped_) return false;
  return ::kill(pid_, signalNumber) == 0;
}

bool ChildProcess::Terminate() { return Signal(SIGTERM); }
bool ChildProcess::Kill() { return Signal(SIGKILL); }

pid_t ChildProcess::Pid() const {
  std::lock_guard lock(mutex_);
  return pid_;
}

int ChildProcess::ExitStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

int ChildProcess::ExitCode() const {
  std::lock_guard lock(mutex_);
  // Example: a child killed by SIGKILL gives -1; one that called exit(3) gives 3.
  return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  // A reader that is gone must not end this program with SIGPIPE: the signal is held for this
  // thread alone and taken back when the write failed on it.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
  bool written = true;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A SIGPIPE raised by this write pends while blocked and is taken with a zero-timeout wait
      // before the mask is restored; if the caller already had it blocked, it is left pending as
      // it would have been anyway.
      if (n < 0 && errno == EPIPE && !sigismember(&saved, SIGPIPE)) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
      }
      written = false;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return written;
}

// Non-blocking, so Clear returns at once when nothing was signalled and Signal never waits.
WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}
void WakeEvent::Signal() {
  // Each write adds to the eventfd counter; one read in Clear takes back any number of Signals and
  // resets it to 0.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}
void WakeEvent::Clear() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

int WaitForAny(const std::vector<int>& fds, int milliseconds) {
  std::vector<pollfd> watched;
  watched.reserve(fds.size());
  // poll ignores a pollfd with a negative fd and leaves its revents 0, which is how negative
  // entries are skipped.
  for (int fd : fds) watched.push_back({fd, POLLIN, 0});
  int result;
  do {
    // An interrupted poll restarts with the full timeout.
    result = poll(watched.data(), watched.size(), milliseconds);
  } while (result < 0 && errno == EINTR);
  // POLLHUP, POLLERR and POLLNVAL are reported without being asked for, so an ended or failed
  // descriptor also ends the wait; the lowest ready index wins.
  for (size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].revents != 0) return static_cast<int>(i);
  }
  // Also -1 when poll failed other than by EINTR, since every revents is still 0.
  return -1;
}

}  // namespace platform
