/*
 * Decides where the program keeps its per-user files and makes that place private. The working
 * directory is kept unless the flag is set, it is the home folder or the root, it cannot be read,
 * or another user owns it or others may write to it; otherwise a state folder under XDG_STATE_HOME
 * or the home folder is used. The folder is created as needed, then checked and narrowed to 0700
 * through an open descriptor, and start-up changes into it through that same descriptor. The
 * runtime-folder lookup reuses the same preparation when XDG_RUNTIME_DIR is unfit.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {
namespace {

// Compares device and inode rather than strings, so "/home/u/" and "/home/u", or a path through a
// symlink, match; a null or empty b never matches, and a failing stat on either side counts as
// different.
bool SameFolder(const std::string& a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return b != nullptr && *b != '\0' && ::stat(a.c_str(), &sa) == 0 && ::stat(b, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// HOME, or the password database's entry when the environment has none.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // sysconf gives -1 when there is no fixed limit; 16384 bytes is then used.
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with `found` null when there is no entry; the result is then empty.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::string Reason(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

std::string SharedFolderReason(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Reason("cannot examine", path, errno);
  if (info.st_uid != ::geteuid()) return path + " belongs to another user";
  // Only ownership and group or other write access are refused; a folder others can read passes.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + " can be written by others";
  return {};
}

bool WantsPrivateFolder(const char* flag, const std::string& workingDir, const char* home) {
  if (flag != nullptr && std::strcmp(flag, "1") == 0) return true;
  if (workingDir.empty()) return false;
  return SameFolder(workingDir, "/") || SameFolder(workingDir, home);
}

std::string PrivateFolderPath(const char* xdgStateHome, const char* home) {
  std::string base;
  // Example: a home of "/home/u//" gives "/home/u/.local/state/tesmira"; an XDG_STATE_HOME of "/"
  // is stripped to "" and gives "/tesmira".
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    base = xdgStateHome;
  } else if (home != nullptr && home[0] == '/') {
    base = home;
    while (!base.empty() && base.back() == '/') base.pop_back();
    base += "/.local/state";
  } else {
    // A relative base would put the folder wherever the program happens to start.
    return {};
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/tesmira";
}

std::string PrivateFolderPath() {
  const std::string home = HomeFolder();
  return PrivateFolderPath(std::getenv("XDG_STATE_HOME"), home.c_str());
}

int OpenPrivateFolder(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/') {
    *error = "there is no home folder to keep the private folder in";
    return -1;
  }
  // Only missing folders are made: an existing one on the way is left as its owner wants it.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    struct stat info {};
    if (!part.empty() && ::stat(part.c_str(), &info) != 0) {
      if (errno != ENOENT || (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)) {
        *error = Reason("cannot create", part, errno);
        return -1;
      }
    }
    if (end == std::string::npos) break;
  }
  // Checked and mended through the descriptor, so the folder cannot be swapped in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // O_DIRECTORY makes this open fail for anything but a directory, which enforces the directory
  // rule.
  if (fd < 0) {
    *error = Reason("cannot open the folder", path, errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *error = Reason("cannot examine", path, errno);
    ::close(fd);
    return -1;
  }
  if (info.st_uid != ::geteuid()) {
    *error = path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    ::close(fd);
    return -1;
  }
  // All mode bits, setuid, setgid and sticky included, are compared: 0755 or 01700 become 0700.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    *error = Reason("cannot make private", path, errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool EnterPrivateFolderIfWanted(std::string* error) {
  std::error_code unknown;
  // current_path reports failure through `unknown` instead of throwing.
  const std::filesystem::path workingDir = std::filesystem::current_path(unknown);
  const std::string home = HomeFolder();
  // A working directory that is gone or unreadable is no place for the files either.
  const std::string path = PrivateFolderPath(std::getenv("XDG_STATE_HOME"), home.c_str());
  // With an unknown working directory, or one that calls for the private folder, the shared-folder
  // check is skipped and the private folder is used.
  if (!unknown &&
      !WantsPrivateFolder(std::getenv(kPrivateFolderVariable), workingDir.string(), home.c_str())) {
    // Another user could plant or swap the profile files there.
    const std::string shared = SharedFolderReason(workingDir.string());
    if (shared.empty()) return true;
    std::fprintf(stderr, "tesmira: %s: keeping the files in %s instead\n", shared.c_str(),
                 path.c_str());
  }
  const int fd = OpenPrivateFolder(path, error);
  if (fd < 0) return false;
  // fchdir enters the very folder that was checked, not whatever the path names by now; the
  // descriptor is closed either way.
  const bool entered = ::fchdir(fd) == 0;
  if (!entered) *error = Reason("cannot enter", path, errno);
  ::close(fd);
  return entered;
}

std::string PrivateRuntimeFolder(std::string* error) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    // The runtime folder must be an owned directory with no group or other bits at all.
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
      return runtime;
    }
  }
  const std::string folder = PrivateFolderPath();
  if (folder.empty()) {
    *error = "there is no home folder";
    return {};
  }
  // Only the checks need the descriptor; the path is what is returned.
  const int fd = OpenPrivateFolder(folder, error);
  if (fd < 0) return {};
  ::close(fd);
  return folder;
}

}  // namespace platform
