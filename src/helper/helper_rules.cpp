/*
 * Supports the root helper's decisions about what it runs and what it reports. A path is accepted
 * only after every folder from the root down, and every link met on the way, belongs to root and
 * cannot be changed by others. The engine's and the DNS hook's paths are derived from the helper's
 * own location, and the engine's argument list is built from those. A record of the engine's
 * process id and start time is written and read back in one strict format, so that a reused
 * process id is not mistaken for the engine.
 */
#include "helper/helper_rules.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace helper {
namespace {

// A path with no slash, or one directly below the root, has "/" as its parent.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Group or other write access is allowed only on a sticky folder, where others cannot replace
// entries they do not own.
std::string CheckEntry(const std::string& path, const struct stat& info) {
  if (info.st_uid != 0) return path + " does not belong to root";
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (othersWrite && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)) {
    return path + " can be changed by others";
  }
  return {};
}

// `linksLeft` bounds how many links are followed, so a loop of links ends with an error instead of
// endless recursion.
std::string Check(const std::string& path, int linksLeft) {
  if (path.empty() || path[0] != '/') return "'" + path + "' is not an absolute path";
  const std::string clean = std::filesystem::path(path).lexically_normal().string();
  // From the root down: a folder anyone else could change would let them swap what lies below.
  std::string sofar;
  // The component walk starts after the leading slash: for "/usr/sbin/nft" it checks "/usr", then
  // "/usr/sbin", then "/usr/sbin/nft".
  size_t start = 1;
  for (;;) {
    const size_t slash = clean.find('/', start);
    const std::string part = clean.substr(0, slash);
    sofar = part.empty() ? "/" : part;
    struct stat info {};
    if (::lstat(sofar.c_str(), &info) != 0) {
      return sofar + ": " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
      if (linksLeft == 0) return sofar + ": too many links";
      // A link itself cannot be changed, only replaced through its folder, checked above.
      char target[4096];
      const ssize_t n = ::readlink(sofar.c_str(), target, sizeof target - 1);
      if (n <= 0) return sofar + ": unreadable link";
      std::string next(target, static_cast<size_t>(n));
      // A relative target is resolved against the link's own folder, and the rest of the path is
      // appended, so the whole path is checked again along the link's target.
      if (next[0] != '/') next = Parent(sofar) + "/" + next;
      if (slash != std::string::npos) next += clean.substr(slash);
      return Check(next, linksLeft - 1);
    }
    if (std::string reason = CheckEntry(sofar, info); !reason.empty()) return reason;
    // Only the last component may be a regular file; every component before it must be a folder.
    if (slash == std::string::npos) {
      if (!S_ISREG(info.st_mode)) return sofar + " is not a file";
      return {};
    }
    if (!S_ISDIR(info.st_mode)) return sofar + " is not a folder";
    start = slash + 1;
  }
}

}  // namespace

// The engine lies two levels above the helper's folder: a helper at /usr/libexec/tesmira/helper
// gives /usr/lib/tesmira/64bit/openvpn. Any `is64` other than 1 selects 32bit.
std::string EnginePathFor(const std::string& helperPath, int is64) {
  const std::filesystem::path folder = std::filesystem::path(helperPath).parent_path();
  return (folder / "../../lib/tesmira" / (is64 == 1 ? "64bit" : "32bit") / "openvpn")
      .lexically_normal()
      .string();
}

// The walk in Check never examines "/" itself, so the root is checked here first. Up to 16 links
// may be followed.
std::string UnsafePathReason(const std::string& path) {
  struct stat root {};
  if (::lstat("/", &root) != 0) return "/ cannot be examined";
  if (std::string reason = CheckEntry("/", root); !reason.empty()) return reason;
  return Check(path, 16);
}

std::string DnsHookPathFor(const std::string& helperPath) {
  return (std::filesystem::path(helperPath).parent_path() / "tesmira-dns-hook").string();
}

std::vector<std::string> EngineArgv(const std::string& enginePath, const std::string& folder,
                                    const std::string& user, const std::string& group,
                                    const std::string& dnsHook) {
  std::vector<std::string> argv{enginePath,
                                "--cd",
                                folder,
                                "--config",
                                folder + "/Tesmira.clt",
                                "--auth-user-pass",
                                folder + "/Tesmira.upw",
                                "--dev",
                                kTunnelDevice,
                                "--dev-type",
                                "tun",
                                "--user",
                                user,
                                "--group",
                                group};
  // With an empty hook path, no script options are passed at all.
  if (!dnsHook.empty()) {
    // Scripts only for our own hook: nothing the server pushes can name one.
    for (const std::string& word :
         {std::string("--script-security"), std::string("2"), std::string("--route-up"), dnsHook}) {
      argv.push_back(word);
    }
  }
  return argv;
}

std::string RefusedLine(const std::string& reason) {
  return std::string(kName) + ": refused: " + reason;
}

std::string DroppedLine(std::size_t bytes) {
  return std::string(kName) + ": " + std::to_string(bytes) +
         " bytes of the engine's output were dropped: they were not read in time";
}

// Signal 15 gives "ended by signal 15 (SIGTERM)". The name part is left out when no abbreviation
// is known for the number.
std::string EngineEndLine(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    const int number = WTERMSIG(waitStatus);
    const char* name = ::sigabbrev_np(number);
    return std::string(kName) + ": the engine was ended by signal " + std::to_string(number) +
           (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
  }
  return std::string(kName) + ": the engine ended with exit status " +
         std::to_string(WEXITSTATUS(waitStatus));
}

namespace {

// Nineteen digits at most always fit in an unsigned long long, so the value cannot overflow.
// Leading zeros are refused, so each number has exactly one accepted spelling.
bool ParseNumber(std::string_view digits, unsigned long long* value) {
  if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits[0] == '0')) return false;
  *value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

}  // namespace

unsigned long long StartTimeFromStat(std::string_view stat) {
  // The process name may contain spaces or ')', so the search starts after its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return 0;
  // After the name: state (field 3) ... start time (field 22).
  std::string_view rest = stat.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const size_t end = std::min(rest.find(' '), rest.size());
    if (field == 22) {
      unsigned long long value = 0;
      return ParseNumber(rest.substr(0, end), &value) ? value : 0;
    }
    // Fields 3 to 21 are skipped; a missing field makes the result 0, which callers receive as no
    // start time.
    if (end == 0) return 0;
    rest.remove_prefix(end);
  }
  return 0;
}

std::string EngineRecordText(const ProcessIdentity& process) {
  return "process " + std::to_string(process.pid) + " " + std::to_string(process.startTime) + "\n";
}

// This accepts only the exact text EngineRecordText writes. An extra blank or a sign fails
// ParseNumber. A pid outside 2 to 4194304, or a start time of 0, is refused.
bool ParseEngineRecord(std::string_view text, ProcessIdentity* process) {
  constexpr std::string_view kKey = "process ";
  if (!text.starts_with(kKey) || !text.ends_with('\n')) return false;
  text = text.substr(kKey.size(), text.size() - kKey.size() - 1);
  const size_t blank = text.find(' ');
  unsigned long long pid = 0;
  unsigned long long start = 0;
  if (blank == std::string_view::npos || !ParseNumber(text.substr(0, blank), &pid) ||
      !ParseNumber(text.substr(blank + 1), &start) || pid < 2 || pid > 4194304 || start == 0) {
    return false;
  }
  process->pid = static_cast<pid_t>(pid);
  process->startTime = start;
  return true;
}

}  // namespace helper
