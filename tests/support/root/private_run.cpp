// One tunnel per computer: the helper takes its lock in /run/tesmira. Test programs run side by
// side (CTest's parallel runs, other checkouts on the same machine), so every program that runs
// the real helper gets a mount namespace of its own with a fresh /run/tesmira and
// /var/lib/tesmira, before any thread exists; its helpers (also those started through sudo) see
// only these. The machine's folders are never touched.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/root/root_support.h"

namespace testsupport {
namespace {

const char* privateRunFailure = "the tests do not run as root";

const char* MakePrivate() {
  if (::geteuid() != 0) return "the tests do not run as root";
  if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace of its own (unshare failed)";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return "the mounts could not be made private";
  }
  for (const char* folder : {"/run/tesmira", "/var/lib/tesmira"}) {
    if (::mkdir(folder, 0700) != 0 && errno != EEXIST) return "no mount point for the run folders";
    if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
      return "the run folders could not be mounted";
    }
  }
  return nullptr;
}

[[gnu::constructor]] void PrivateRunFoldersAtStart() {
  privateRunFailure = MakePrivate();
  if (privateRunFailure != nullptr && ::geteuid() == 0) {
    std::fprintf(stderr, "private /run/tesmira: %s: %s\n", privateRunFailure, std::strerror(errno));
  }
}

}  // namespace

const char* PrivateRunFoldersFailure() { return privateRunFailure; }

}  // namespace testsupport
