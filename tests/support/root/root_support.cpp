/*
 * Support for tests that run the helper as root: turns helper record streams into text, makes and
 * removes a throwaway system user with a passwordless sudo rule, reads a process's state and
 * parent from /proc to find the helper below a given ancestor, and runs shell commands and polls
 * conditions. Call TestUser::Create before Uid, Gid or AsUser; until then both ids stay 0.
 */
#include "support/root/root_support.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/refservice/child_process.h"
#include "tunnel/helper_stream.h"

namespace testsupport {

std::string HelperText(std::string_view records) {
  tunnel::HelperStreamReader reader;
  std::vector<tunnel::HelperRecord> decoded;
  // Feed decodes the complete records into decoded; false means bytes were left that do not make a
  // whole record, so the text gets the broken-stream marker at its end.
  const bool whole = reader.Feed(records, &decoded);
  std::string text;
  for (const tunnel::HelperRecord& record : decoded) {
    if (record.kind == "log") text += record.payload;
    if (record.kind == "say") text += record.payload + "\n";
  }
  if (!whole) text += "<broken stream>";
  return text;
}

TestUser::TestUser(std::string prefix)
    : name_(prefix + "-" + std::to_string(::getpid())),
      sudoers_("/etc/sudoers.d/" + prefix + "-" + std::to_string(::getpid())) {}

TestUser::~TestUser() {
  ::unlink(sudoers_.c_str());
  if (created_) Shell("userdel " + name_);
}

bool TestUser::Create(std::string* error) {
  // useradd refuses while another one holds the password file's lock: try again.
  for (int i = 0; i < 20 && ::getpwnam(name_.c_str()) == nullptr; ++i) {
    const std::string said =
        Shell("useradd --system --no-create-home --shell /usr/sbin/nologin " + name_);
    // Set after any attempt, even a failed one, so the destructor's userdel runs whenever useradd
    // was tried.
    created_ = true;
    if (::getpwnam(name_.c_str()) == nullptr) {
      *error = said;
      // Up to 20 tries 100 ms apart, about 2 s in all, before the last useradd output becomes the
      // error.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const passwd* user = ::getpwnam(name_.c_str());
  if (user == nullptr) {
    *error = "could not create the user " + name_ + ": " + *error;
    return false;
  }
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  return true;
}

void TestUser::AllowSudo(const std::string& program) {
  // In a sudoers rule, "" after the command allows it only with no arguments.
  std::ofstream(sudoers_) << name_ << " ALL=(root) NOPASSWD: " << program << " \"\"\n";
  ::chmod(sudoers_.c_str(), 0440);
}

std::vector<std::string> TestUser::AsUser() const {
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
          "--clear-groups"};
}

char ProcessState(int pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself hold ')' or spaces, so the last ')' is used; in "12
  // (x) S 1 ..." the state letter sits two characters after it.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

bool Gone(int pid) {
  const char state = ProcessState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

int ParentOf(int pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  // The parent pid starts four characters after the last ')', past ") S ".
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  return std::atoi(stat.c_str() + close + 4);
}

HelperProcesses HelperBelow(int ancestor) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadFileBytes(entry.path() / "comm") != "tesmira-reaper\n") continue;
    const int reaper = std::stoi(name);
    if (Gone(reaper)) continue;
    int up = ParentOf(reaper);
    // Climbs at most 64 parents, stopping at the ancestor, at pid 1, or at 0 when a parent is
    // gone.
    for (int hops = 0; up > 1 && up != ancestor && hops < 64; ++hops) up = ParentOf(up);
    if (up == ancestor) return {ParentOf(reaper), reaper};
  }
  return {};
}

std::string Shell(const std::string& command) {
  std::string output;
  // Appending 2>&1 captures error output too; the result is empty when popen fails.
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return condition();
}

}  // namespace testsupport
