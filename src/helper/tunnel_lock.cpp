/*
 * Keeps the root-only run folder and what lives in it: a lock file held with flock, a record
 * naming a process by pid and start time, and per-attempt folders. PrepareRunFolder makes or
 * checks the folder, and TakeTunnelLock retries a non-blocking flock until its budget runs out or
 * the caller stops. Holding the lock, EndLeftoverEngine kills the process a stale record still
 * names, and RemoveLeftoverFolders deletes attempt folders whose pid no longer exists. Each file
 * here is opened without following links and checked through fstat to be a regular file owned by
 * root.
 */
#include "helper/tunnel_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/new_file.h"

namespace helper {
namespace {

std::string InRunFolder(const char* name) { return std::string(kRunFolder) + "/" + name; }

// Root's own small file in root's own folder, read without following a link.
bool ReadSmallFile(const std::string& path, std::string* text) {
  // O_NONBLOCK keeps a FIFO at this path from blocking the open; the check below then rejects it
  // as not regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  char buffer[256];
  ssize_t n = -1;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0) {
    // A single read of at most 256 bytes, so a longer file is cut there.
    n = ::read(fd, buffer, sizeof buffer);
  }
  ::close(fd);
  if (n < 0) return false;
  text->assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

std::string PrepareRunFolder() {
  if (::mkdir(kRunFolder, 0700) != 0 && errno != EEXIST) {
    return std::string("cannot create ") + kRunFolder + ": " + std::strerror(errno);
  }
  struct stat info {};
  // lstat does not follow a link, so a symlink where the folder should be fails the directory
  // check.
  if (::lstat(kRunFolder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) {
    return std::string(kRunFolder) + " is not a folder of root's";
  }
  // All mode bits are compared, setuid and sticky included: a folder at 0755 or 01700 is set back
  // to 0700.
  if ((info.st_mode & 07777) != 0700 && ::chmod(kRunFolder, 0700) != 0) {
    return std::string("cannot make ") + kRunFolder + " private";
  }
  return {};
}

int TakeTunnelLock(int waitMilliseconds, const std::function<bool(int)>& waitOrStop,
                   LockOutcome* outcome, std::string* error) {
  const std::string path = InRunFolder(kLockName);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0) {
    *error = "cannot open " + path + (fd < 0 ? std::string(": ") + std::strerror(errno) : "");
    if (fd >= 0) ::close(fd);
    *outcome = LockOutcome::kFailed;
    return -1;
  }
  constexpr int kStep = 100;
  // The wait is counted in steps, not clock time. With waitMilliseconds 250 there are tries at 0,
  // 100, 200 and 300, and after the last one the outcome is kHeld; with 0 there is one try. EINTR
  // counts as just another failed try.
  for (int waited = 0;; waited += kStep) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      *outcome = LockOutcome::kTaken;
      return fd;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = "cannot lock " + path + ": " + std::strerror(errno);
      *outcome = LockOutcome::kFailed;
      break;
    }
    if (waited >= waitMilliseconds) {
      *outcome = LockOutcome::kHeld;
      break;
    }
    if (waitOrStop(kStep)) {
      *outcome = LockOutcome::kStopped;
      break;
    }
  }
  ::close(fd);
  return -1;
}

bool IdentityOf(pid_t pid, ProcessIdentity* identity) {
  std::string stat;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return false;
  stat.assign(buffer, static_cast<size_t>(n));
  // The command name in parentheses may itself hold ')', so the last one is searched for. The
  // state letter sits two characters after it, and 'Z' marks a zombie.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
    return false;
  identity->pid = pid;
  identity->startTime = StartTimeFromStat(stat);
  // A start time of 0 is taken as unreadable.
  return identity->startTime != 0;
}

bool WriteEngineRecord(const ProcessIdentity& process, std::string* error) {
  const int folder = ::open(kRunFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    *error = std::string("cannot open ") + kRunFolder + ": " + std::strerror(errno);
    return false;
  }
  // WriteNewFile reports an errno value, and 0 means written. The name is relative to the folder's
  // descriptor, which was opened without following a link.
  const int failed = platform::WriteNewFile(folder, kRecordName, EngineRecordText(process), 0600);
  ::close(folder);
  if (failed != 0)
    *error = std::string("cannot write the engine's record: ") + std::strerror(failed);
  return failed == 0;
}

void RemoveEngineRecord() { ::unlink(InRunFolder(kRecordName).c_str()); }

std::string EndLeftoverEngine() {
  std::string text;
  if (!ReadSmallFile(InRunFolder(kRecordName), &text)) return {};
  // The record is removed before it is parsed, so an unreadable one is dropped instead of being
  // met on every start.
  RemoveEngineRecord();
  ProcessIdentity recorded;
  if (!ParseEngineRecord(text, &recorded)) return "removed an unreadable engine record";
  // The descriptor pins the process; only then is it checked to be the recorded one, so a
  // process that took its number since is never touched.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, recorded.pid, 0));
  // No descriptor means the recorded pid is no longer running, so there is nothing to end.
  if (pidfd < 0) return {};
  ProcessIdentity now;
  std::string note;
  if (IdentityOf(recorded.pid, &now) && now.startTime == recorded.startTime &&
      ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
    pollfd ended{pidfd, POLLIN, 0};
    ::poll(&ended, 1, 2000);
    note =
        "ended the engine of an earlier connection (process " + std::to_string(recorded.pid) + ")";
  }
  ::close(pidfd);
  return note;
}

void RemoveAttemptFolder(const std::string& folder) {
  // rmdir fails on a folder that still holds other files, and such a folder is left in place.
  for (const char* name : kAttemptFiles) ::unlink((folder + "/" + name).c_str());
  ::unlink((folder + "/" + kManagementSocket).c_str());
  ::rmdir(folder.c_str());
}

void RemoveLeftoverFolders() {
  DIR* run = ::opendir(kRunFolder);
  if (run == nullptr) return;
  while (const dirent* entry = ::readdir(run)) {
    int pid = 0;
    // Only names of the form "attempt-<pid>-" with a positive pid are considered, so "." and ".."
    // are skipped.
    if (std::sscanf(entry->d_name, "attempt-%d-", &pid) != 1 || pid <= 0) continue;
    // A live helper of a version that took no lock keeps its folder.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    RemoveAttemptFolder(InRunFolder(entry->d_name));
  }
  ::closedir(run);
}

}  // namespace helper
