#pragma once
// For tests that run the engine helper as root: whether this program's /run/tesmira is its own
// (see private_run.cpp), an ordinary user that may start the helper through "sudo -n" as the
// README's rule allows, and the processes the helper runs.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Null when this program runs in a mount namespace of its own with fresh /run/tesmira and
// /var/lib/tesmira; else why not (then tests that start the helper must skip).
const char* PrivateRunFoldersFailure();
// Null when this program runs in a network namespace of its own with its loopback up (a program
// that links tesmira_private_network); else why not.
const char* PrivateNetworkFailure();

// An account of the test's own ("<prefix>-<pid>": cases that run side by side each get theirs),
// removed again with its sudo rule.
class TestUser {
 public:
  explicit TestUser(std::string prefix = "tesmira-test");
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  // Makes the account; false with the reason.
  bool Create(std::string* error);
  // The README's sudo rule: `program` with no arguments, as root, without a password.
  void AllowSudo(const std::string& program);

  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  // The words that run a program as this user, with no other group.
  std::vector<std::string> AsUser() const;

 private:
  std::string name_;
  std::string sudoers_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool created_ = false;
};

// The helper's output as text: the engine's output and the helper's own lines, each of those
// ended by a line feed, as they came; its other records left out. "<broken stream>" where the
// records end in something that is not one.
std::string HelperText(std::string_view records);

// The state letter of a process from /proc/<pid>/stat; 0 when there is no such process.
char ProcessState(int pid);
// Ended: no such process, or a zombie.
bool Gone(int pid);
int ParentOf(int pid);

// The engine helper and its reaper running below `ancestor` (0 when there is none).
struct HelperProcesses {
  int helper = 0;
  int reaper = 0;
};
HelperProcesses HelperBelow(int ancestor);

// Runs a command line through the shell; its output and error.
std::string Shell(const std::string& command);

// Whether `condition` holds within `limit`, looking every 10 ms.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace testsupport
