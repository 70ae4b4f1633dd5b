#pragma once
// One tunnel per computer: the helper holds an exclusive lock in its root-only run folder for as
// long as its engine may run (its reaper inherits the lock and holds it until the engine is
// gone). Beside the lock, a record of what ends the running engine (its reaper) lets the next
// start end one that a helper left behind, before anything else is done.

#include <functional>
#include <string>

#include "helper/helper_rules.h"

namespace helper {

// /run/tesmira made or checked (root's, 0700, no link). Empty, or why it cannot be used.
std::string PrepareRunFolder();

enum class LockOutcome { kTaken, kHeld, kStopped, kFailed };

// Takes the lock, trying for about `waitMilliseconds` (a Connect right after a Disconnect finds
// the ending helper still holding it). Between tries `waitOrStop(milliseconds)` waits and says
// whether the caller wants to stop. The lock's descriptor (close-on-exec) when taken, else -1
// with the outcome (and for kFailed the reason in *error).
int TakeTunnelLock(int waitMilliseconds, const std::function<bool(int)>& waitOrStop,
                   LockOutcome* outcome, std::string* error);

// The identity of a running process; false when it does not run (or is a zombie).
bool IdentityOf(pid_t pid, ProcessIdentity* identity);

// Written fresh (O_EXCL, no link) in the run folder.
bool WriteEngineRecord(const ProcessIdentity& process, std::string* error);
void RemoveEngineRecord();

// Under the lock: ends the process the record names (a reaper, and with it its whole namespace,
// or an engine), if that very process still runs, and removes the record. A note of what was done,
// empty when there was nothing to do.
std::string EndLeftoverEngine();

// Under the lock: removes the attempt folders whose helper is gone.
void RemoveLeftoverFolders();
// One attempt folder with the files the helper writes in it.
void RemoveAttemptFolder(const std::string& folder);
inline constexpr const char* kAttemptFiles[] = {"Tesmira.clt", "Tesmira.tmp", "Tesmira.upw"};

}  // namespace helper
