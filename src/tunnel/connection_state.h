#pragma once
// Where the one connection of the program stands. The reader threads read it to classify the
// engine's output; the starter and the dialog move it on. Reconnecting: the tunnel was up and
// the engine is restarting it (a silent server, a changed network, after sleep).

#include <atomic>
#include <cstdint>

namespace tunnel {

enum class ConnectionState : int32_t { Idle = 0, Connecting = 1, Connected = 2, Reconnecting = 3 };

// Connecting is set by the tunnel starter, Connected and Reconnecting by the dialog as the
// engine reports, Idle by Disconnect.
extern std::atomic<ConnectionState> connectionState;

// Kept as the 32-bit value it has always been, shared between threads without a lock.
static_assert(sizeof(std::atomic<ConnectionState>) == sizeof(int32_t));
static_assert(std::atomic<ConnectionState>::is_always_lock_free);

}  // namespace tunnel
