#pragma once
// Why a connection was lost or is being restarted, in words a user reads: the engine's restart
// reasons (its management interface's "ping-restart", "tls-error", ...), the helper's own
// ("dead-link", "network-changed", "resumed"), the engine's failure markers and its last error
// line. A reason this program does not know is shown as it came, made printable.

#include <string>
#include <string_view>

// "the server stopped answering", "the network changed", ...
std::string ReasonInWords(std::string_view reason);
