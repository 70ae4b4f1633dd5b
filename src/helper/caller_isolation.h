#pragma once
// The helper runs as root on behalf of a caller it does not trust. Whatever that caller could set
// before starting it (resource limits, signal dispositions and mask, priority, personality,
// timers, its session and process group) is replaced by the helper's own, so that the caller
// can neither kill nor freeze nor starve it.

#include <signal.h>

namespace helper {

// The signals the helper acts on (TERM, INT, HUP and QUIT end the engine; CHLD), blocked so that
// they are read through a signalfd instead of being delivered.
sigset_t HandledSignals();

// Resource limits, signals, scheduling, personality, timers, working folder and umask of the
// helper's own. Every signal whose default would end or stop the helper is ignored, but the
// handled ones (blocked) and those that only a real fault raises (SEGV, BUS, ILL, FPE, ABRT,
// SYS, TRAP), which keep their default.
void ResetProcessState();

// Leaves the caller's session and process group, so that neither its terminal's job control nor
// its process group's signals reach the helper. A process-group leader (sudo with a pty may make
// it one) cannot: it forks, and the parent stays as the caller's child, ignoring everything but
// passing the handled signals on, until the child ends, whose status it ends with. Returns in
// the process that goes on as the helper.
void LeaveCallersSession();

// For the tools and the engine the helper starts: every signal at its default, none blocked.
// Safe between fork and exec.
void ResetSignalsForChild();

}  // namespace helper
