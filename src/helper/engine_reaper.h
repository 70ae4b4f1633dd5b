#pragma once
// The engine runs below a small reaper of the helper's own: a fork of the helper, running as
// root, that is process 1 of a new PID namespace. The reaper starts the engine, reaps every
// process in the namespace (the DNS hook is the engine's child), ends the engine when the
// helper asks and reports how it ended. Its lifeline is a pipe whose write end only the helper
// holds: at the end of that pipe (the helper died, however) it kills the engine at once and
// puts back what the helper could not. Should the reaper itself die (even killed by root), the
// kernel kills everything in its namespace, the engine included. The engine thus never outlives
// its helper, whatever changes the engine's user and so clears a parent-death signal. Where
// root may not make a PID namespace, the reaper is a plain child: the engine still ends with
// its helper, but a killed reaper leaves it to the next start.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace helper {

struct EngineStart {
  std::vector<std::string> argv;  // argv[0]: the engine's absolute path
  int outputFd = -1;              // the engine's standard output and error
  int dnsChannel = -1;            // the engine's descriptor 3 (the DNS hook's channel), or -1
  std::vector<int> keep;          // held by the reaper for its whole life (the tunnel lock)
  int helperPidfd = -1;           // the helper's own pidfd: its end is when its files are let go
  // Run by the reaper once the engine has ended, when the helper died without finishing.
  std::function<void()> cleanUp;
};

// The helper's side of a running reaper.
struct Reaper {
  pid_t pid = -1;
  int lifeline = -1;         // written: stop the engine, or done; closed: the helper is gone
  int report = -1;           // readable: the engine's end (EngineReport)
  bool ownNamespace = true;  // false: a plain fork (no right to make a PID namespace)
  // Without a namespace, the engine as the reaper reported it (its end is then the helper's
  // to make should the reaper be killed, and the next start's should both be).
  pid_t enginePid = 0;
  int enginePidfd = -1;
};

struct EngineReport {
  bool started = true;  // false: the engine could not be executed, `value` is the error number
  int value = 0;        // when started: the engine's wait status
};

// Starts the reaper and, in it, the engine. False with the reason when there is no reaper.
bool StartReaper(const EngineStart& start, Reaper* reaper, std::string* error);

// Asks the reaper to end the engine: SIGTERM, then SIGKILL after the grace.
void AskReaperToStop(const Reaper& reaper);

// Reads the report once `reaper.report` is readable. True once the engine has ended; when the
// reaper died without a report (killed), *report says SIGKILL, which its namespace got (or,
// without one, the helper sends). False after the engine's process id (without a namespace).
bool ReadReport(Reaper& reaper, EngineReport* report);

// Tells the reaper that the helper has put everything back, and waits for it to end (killing it
// after `milliseconds`).
void ReleaseReaper(Reaper* reaper, int milliseconds);

}  // namespace helper
