// A stand-in for the OpenVPN engine: prints a scripted output to standard output, flushing each
// piece, so that tests can drive the log reader with exactly the output they need.
//
// Steps come from the arguments and then, when TESMIRA_ENGINE_SCRIPT names a file, from that
// file, one step a line. The engine's own options (--config, --auth-user-pass, --cd, --user,
// --group, --script-security, --route-up, each with its value) are accepted and skipped, so the
// stand-in can sit where the real engine would be started.
//
//   line:TEXT      TEXT and a line feed
//   chunk:TEXT     TEXT without a line end
//   sleep:MS       a pause
//   exit:CODE      ends with that status
//   hold           keeps running until a signal ends it
//   ignore-term    SIGTERM no longer ends it (only SIGKILL does)
//   trace:FILE     each SIGTERM received appends "TERM\n" to FILE
//   pidfile:FILE   writes the process id to FILE (as the machine sees it: the engine helper
//                  starts it in a PID namespace of its own)
//   argsfile:FILE  writes every argument (the program's name first), one a line, to FILE
//   waitfor:FILE   waits until FILE exists, so a test can say when the next piece comes
//   forget-parent  clears the parent-death signal, as the real engine's change of user does
//   flood:BYTES    BYTES of output lines as fast as they are taken
//   route-up:DNS   runs the --route-up hook as openvpn would once the tunnel is up, on tun0
//                  with the address 10.8.0.6, the DNS server DNS and the domain vpn.test
//                  pushed, and waits for it
//
// TEXT may hold \n, \r, \t and \\. Without exit or hold the program ends with status 0.
//
//   input:FILE     copies standard input to FILE; at its end writes "<EOF>" and ends (unless
//                  ignoring SIGTERM), as the engine helper does when its caller is gone
//
// Given --management PATH unix --management-client, it connects to PATH as the engine does and
// speaks the management interface's part that the helper uses: ">INFO:" first (and ">HOLD:"
// with --management-hold, the script waiting until "hold release"), "SUCCESS:" for "state on",
// "bytecount N", "hold off" and "hold release", and "signal SIGUSR1" restarts it as the engine
// would ("process restarting" in its output, RECONNECTING with reason SIGUSR1, then CONNECTED
// as before). "signal SIGTERM", or the helper closing the socket, ends it.
//
//   state:NAME,REASON[,IPV4,REMOTE,PORT]   a ">STATE:" line (the time filled in)
//   bytes:IN,OUT   a ">BYTECOUNT:" line
//   mgmt:TEXT      TEXT as a line of its own on the management socket
//   commands:FILE  every management command received is appended to FILE, one a line
//   outlive-management   the socket's end no longer ends it, as if it hung
//
// Standing in for the helper itself (the program's reader with a launcher of tests' own):
//
//   framed         from here on, output goes out as the helper's records: line: and chunk: as
//                  "log" records
//   record:KIND:PAYLOAD   one record as the helper writes it (PAYLOAD escaped as TEXT is)
//   raw:TEXT       TEXT as it is, framed or not
//   stderr:TEXT    TEXT and a line feed on standard error
//
// Without TESMIRA_ENGINE_SCRIPT, a file named as the program was started plus ".script" is the
// script, so a stand-in started by the engine helper (which clears the environment) has one.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t ignoreTerm = 0;
std::vector<std::string> allArguments;
std::string routeUp;
char traceFile[4096] = {0};
bool framed = false;
std::atomic<bool> outliveManagement{false};
std::mutex outputMutex;

void OnTerm(int) {
  if (traceFile[0] != '\0') {
    const int fd = open(traceFile, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      (void)!write(fd, "TERM\n", 5);
      close(fd);
    }
  }
  if (!ignoreTerm) _exit(143);
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

void WriteWhole(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

std::string Record(const std::string& kind, const std::string& payload) {
  return kind + " " + std::to_string(payload.size()) + "\n" + payload;
}

// Framed, as the helper does: at most 64 KiB a record.
void Print(const std::string& text) {
  std::lock_guard lock(outputMutex);
  if (!framed) {
    WriteWhole(STDOUT_FILENO, text);
    return;
  }
  for (size_t at = 0; at < text.size(); at += 65536) {
    WriteWhole(STDOUT_FILENO, Record("log", text.substr(at, 65536)));
  }
}

// The management interface, when the helper gave one.
class Management {
 public:
  bool Connect(const std::string& path, bool hold) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::fprintf(stderr, "stand_in_engine: no management at %s\n", path.c_str());
      return false;
    }
    held_ = hold;
    Send(">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info");
    if (hold) Send(">HOLD:Waiting for hold release:0");
    std::thread([this] { Serve(); }).detach();
    return true;
  }
  bool Active() const { return fd_ >= 0; }

  void Send(const std::string& line) {
    std::lock_guard lock(mutex_);
    WriteWhole(fd_, line + "\r\n");
  }
  void State(const std::string& fields) {
    // The remembered CONNECTED comes back after a restart.
    if (fields.rfind("CONNECTED", 0) == 0) {
      std::lock_guard lock(mutex_);
      connected_ = fields;
    }
    Send(">STATE:" + std::to_string(std::time(nullptr)) + "," + fields + ",,");
  }
  void WaitForRelease() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
  }
  void TraceTo(const std::string& file) {
    std::lock_guard lock(mutex_);
    trace_ = file;
  }

 private:
  void Serve() {
    std::string pending;
    char buffer[512];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // The helper gone: the real engine takes that as SIGTERM.
      if (n <= 0) {
        if (outliveManagement.load()) return;
        _exit(143);
      }
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        Command(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }

  void Command(const std::string& command) {
    std::string trace;
    {
      std::lock_guard lock(mutex_);
      trace = trace_;
    }
    if (!trace.empty()) {
      std::ofstream(trace, std::ios::app) << command << "\n";
    }
    if (command == "state on") {
      Send("SUCCESS: real-time state notification set to ON");
    } else if (command.rfind("bytecount ", 0) == 0) {
      Send("SUCCESS: bytecount interval changed");
    } else if (command == "hold off") {
      Send("SUCCESS: hold flag set to OFF");
    } else if (command == "hold release") {
      Send("SUCCESS: hold release succeeded");
      std::lock_guard lock(mutex_);
      held_ = false;
      released_.notify_all();
    } else if (command == "signal SIGUSR1") {
      Send("SUCCESS: signal SIGUSR1 thrown");
      Print("SIGUSR1[hard,] received, process restarting\n");
      State("RECONNECTING,SIGUSR1,,,");
      timespec pause{0, 200000000L};
      nanosleep(&pause, nullptr);
      std::string connected;
      {
        std::lock_guard lock(mutex_);
        connected = connected_;
      }
      if (!connected.empty()) State(connected);
    } else if (command == "signal SIGTERM") {
      Send("SUCCESS: signal SIGTERM thrown");
      _exit(0);
    } else {
      Send("ERROR: unknown command, enter 'help' for more options");
    }
  }

  int fd_ = -1;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::string connected_;
  std::string trace_;
};

Management management;

void Sleep(long milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// Whole or not at all: a test that sees the file also sees its content.
void WriteFile(const std::string& name, const std::string& content) {
  const std::string partial = name + ".partial";
  std::ofstream(partial, std::ios::binary) << content;
  std::rename(partial.c_str(), name.c_str());
}

bool StartsWith(const std::string& text, const char* prefix, std::string& rest) {
  const size_t n = std::strlen(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  rest = text.substr(n);
  return true;
}

// Copies its standard input to `path` as it comes; at its end writes "<EOF>" and ends, as the
// engine helper does when its caller is gone (unless SIGTERM is being ignored).
void CopyInput(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  char buffer[256];
  for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    (void)!write(fd, buffer, static_cast<size_t>(n));
  }
  (void)!write(fd, "<EOF>", 5);
  close(fd);
  if (!ignoreTerm) _exit(0);
}

// The process id in the machine's view: /proc is the machine's, even in a PID namespace.
std::string MachinePid() {
  char self[32] = {};
  if (readlink("/proc/self", self, sizeof self - 1) > 0) return self;
  return std::to_string(getpid());
}

void Flood(long bytes) {
  const std::string line(99, 'x');
  std::string block;
  while (block.size() < 65536) block += line + "\n";
  for (long left = bytes; left > 0; left -= static_cast<long>(block.size())) {
    Print(block.substr(0, static_cast<size_t>(std::min<long>(left, block.size()))));
  }
}

void RunRouteUp(const std::string& server) {
  if (routeUp.empty()) return;
  const pid_t child = fork();
  if (child == 0) {
    const std::string option = "foreign_option_1=dhcp-option DNS " + server;
    char* argv[] = {const_cast<char*>(routeUp.c_str()), nullptr};
    char* environment[] = {const_cast<char*>("dev=tun0"),
                           const_cast<char*>(option.c_str()),
                           const_cast<char*>("foreign_option_2=dhcp-option DOMAIN vpn.test"),
                           const_cast<char*>("redirect_gateway=1"),
                           const_cast<char*>("ifconfig_local=10.8.0.6"),
                           nullptr};
    execve(argv[0], argv, environment);
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Runs one step; returns false when the program is to end (after `status` is set).
bool Step(const std::string& step, int& status) {
  std::string rest;
  if (StartsWith(step, "line:", rest)) {
    Print(Unescape(rest) + "\n");
  } else if (StartsWith(step, "chunk:", rest)) {
    Print(Unescape(rest));
  } else if (StartsWith(step, "sleep:", rest)) {
    Sleep(std::atol(rest.c_str()));
  } else if (StartsWith(step, "exit:", rest)) {
    status = std::atoi(rest.c_str());
    return false;
  } else if (step == "hold") {
    for (;;) pause();
  } else if (step == "ignore-term") {
    ignoreTerm = 1;
  } else if (StartsWith(step, "trace:", rest)) {
    std::snprintf(traceFile, sizeof traceFile, "%s", rest.c_str());
  } else if (StartsWith(step, "argsfile:", rest)) {
    std::string all;
    for (const std::string& argument : allArguments) all += argument + "\n";
    WriteFile(rest, all);
  } else if (StartsWith(step, "waitfor:", rest)) {
    while (access(rest.c_str(), F_OK) != 0) Sleep(5);
  } else if (StartsWith(step, "input:", rest)) {
    std::thread(CopyInput, rest).detach();
  } else if (StartsWith(step, "pidfile:", rest)) {
    WriteFile(rest, MachinePid() + "\n");
  } else if (step == "forget-parent") {
    prctl(PR_SET_PDEATHSIG, 0);
  } else if (StartsWith(step, "flood:", rest)) {
    Flood(std::atol(rest.c_str()));
  } else if (StartsWith(step, "route-up:", rest)) {
    RunRouteUp(rest);
  } else if (step == "framed") {
    framed = true;
  } else if (StartsWith(step, "record:", rest)) {
    const size_t colon = rest.find(':');
    std::lock_guard lock(outputMutex);
    WriteWhole(STDOUT_FILENO,
               Record(rest.substr(0, colon),
                      colon == std::string::npos ? "" : Unescape(rest.substr(colon + 1))));
  } else if (StartsWith(step, "raw:", rest)) {
    std::lock_guard lock(outputMutex);
    WriteWhole(STDOUT_FILENO, Unescape(rest));
  } else if (StartsWith(step, "stderr:", rest)) {
    WriteWhole(STDERR_FILENO, Unescape(rest) + "\n");
  } else if (StartsWith(step, "state:", rest) && management.Active()) {
    // The fields up to the remote port; the local address, its port and IPv6 stay empty.
    size_t commas = 0;
    for (char c : rest) commas += c == ',';
    management.State(rest + std::string(commas < 4 ? 4 - commas : 0, ','));
  } else if (StartsWith(step, "bytes:", rest) && management.Active()) {
    management.Send(">BYTECOUNT:" + rest);
  } else if (StartsWith(step, "mgmt:", rest) && management.Active()) {
    management.Send(Unescape(rest));
  } else if (StartsWith(step, "commands:", rest)) {
    management.TraceTo(rest);
  } else if (step == "outlive-management") {
    outliveManagement.store(true);
  } else if (!step.empty()) {
    std::fprintf(stderr, "stand_in_engine: unknown step '%s'\n", step.c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);

  allArguments.assign(argv, argv + argc);
  std::vector<std::string> steps;
  std::string managementPath;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--config" || argument == "--auth-user-pass" || argument == "--user" ||
         argument == "--group" || argument == "--cd" || argument == "--script-security" ||
         argument == "--route-up") &&
        i + 1 < argc) {
      if (argument == "--route-up") routeUp = argv[i + 1];
      ++i;
      continue;
    }
    if (argument == "--management" && i + 2 < argc) {
      managementPath = argv[i + 1];
      i += 2;
      continue;
    }
    if (argument == "--management-client") continue;
    if (argument == "--management-hold") {
      hold = true;
      continue;
    }
    steps.push_back(argument);
  }
  // A helper that clears the environment still finds a script beside the name it runs.
  const char* variable = std::getenv("TESMIRA_ENGINE_SCRIPT");
  const std::string beside = std::string(argv[0]) + ".script";
  const char* script = variable != nullptr                 ? variable
                       : access(beside.c_str(), F_OK) == 0 ? beside.c_str()
                                                           : nullptr;
  if (script != nullptr) {
    std::ifstream in(script, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      steps.push_back(line);
    }
  }

  if (!managementPath.empty()) {
    // The helper's first commands come before any step runs.
    for (const std::string& step : steps) {
      std::string file;
      if (StartsWith(step, "commands:", file)) management.TraceTo(file);
    }
    if (!management.Connect(managementPath, hold)) return 1;
    management.WaitForRelease();
  }
  int status = 0;
  for (const std::string& step : steps) {
    if (!Step(step, status)) break;
  }
  // The management thread still reads: what it holds is no leak, so no sanitizer looks.
  if (management.Active()) std::_Exit(status);
  return status;
}
