/*
 * Creates files only by exclusive creation after removing whatever stood under the name, so an
 * earlier link or file is never opened or reused; failures come back as errno values.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

int WriteNewFile(int folderFd, const std::string& name, std::string_view bytes, unsigned mode) {
  ::unlinkat(folderFd, name.c_str(), 0);
  // The removal's own result is ignored: if something still stands under the name, O_EXCL makes
  // this open fail and that error is returned.
  const int fd =
      ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int error = 0;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes with data left becomes EIO, so the loop cannot spin forever.
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // A failing close counts only when the writes succeeded, and EINTR from close is not taken as a
  // failure.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) ::unlinkat(folderFd, name.c_str(), 0);
  return error;
}

int WriteNewFile(const std::string& name, std::string_view bytes, unsigned mode) {
  return WriteNewFile(AT_FDCWD, name, bytes, mode);
}

int ReplaceFile(const std::string& name, std::string_view bytes, unsigned mode) {
  const std::string fresh = name + ".new";
  if (const int error = WriteNewFile(AT_FDCWD, fresh, bytes, mode); error != 0) return error;
  // rename replaces `name` in one step; on failure its errno is kept before unlink can change it,
  // and the fresh file is removed.
  if (::rename(fresh.c_str(), name.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    return error;
  }
  return 0;
}

std::FILE* OpenNewFile(const std::string& name) {
  ::unlink(name.c_str());
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace platform
