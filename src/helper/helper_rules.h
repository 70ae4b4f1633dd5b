#pragma once
// The engine helper's decisions, apart from its process handling, so that tests can check them
// without root: where the engine is, whether root may run it, the engine's argument vector, the
// record of a running engine and the helper's own lines.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

inline constexpr char kName[] = "tesmira-engine-helper";
// Each attempt's folder lives here; root's alone.
inline constexpr char kRunFolder[] = "/run/tesmira";
// Held by the helper (and its reaper) for as long as an engine may run: one tunnel per computer.
inline constexpr char kLockName[] = "tunnel.lock";
// The process whose end ends the running engine (its reaper, or without a PID namespace the
// engine itself), so that a start after a helper that died anyway can end it.
inline constexpr char kRecordName[] = "engine.record";
inline constexpr char kTunnelHeld[] = "another Tesmira tunnel is active on this computer";
// The engine's tunnel device: one tunnel per computer makes a fixed name safe, and the firewall
// table can name it before the engine has made it.
inline constexpr char kTunnelDevice[] = "tesmira0";
// In each attempt's folder: the socket the engine's management interface connects to.
inline constexpr char kManagementSocket[] = "management";

// The engine the build installed beside the helper: a 64-bit build runs the 64bit one. The
// caller's personality (setarch) has no say in it.
inline constexpr int kEngineIs64 = sizeof(void*) == 8 ? 1 : 0;

// The engine beside an installed helper: <prefix>/libexec/tesmira/<helper> finds
// <prefix>/lib/tesmira/64bit/openvpn (or 32bit).
std::string EnginePathFor(const std::string& helperPath, int is64);

// Empty when root may run `path`: the file, each folder above it and, through links, whatever
// they lead to belong to root and cannot be changed by anyone else (a folder writable by others
// passes only with its sticky bit, which keeps them from replacing root's entries in it). Else
// what is wrong.
std::string UnsafePathReason(const std::string& path);

// The engine's whole argument vector: the profile by absolute path, its folder as the engine's
// working folder, the helper's tunnel device (after the profile, so it wins over the profile's
// "dev tun"), the unprivileged account it drops to once the tunnel is up, and, unless
// `dnsHook` is empty, the helper's own DNS hook as its only script.
std::vector<std::string> EngineArgv(const std::string& enginePath, const std::string& folder,
                                    const std::string& user, const std::string& group,
                                    const std::string& dnsHook = {});

// The DNS hook beside the helper.
std::string DnsHookPathFor(const std::string& helperPath);

// "tesmira-engine-helper: refused: <reason>".
std::string RefusedLine(const std::string& reason);
// Said where engine output was dropped because the caller did not read it.
std::string DroppedLine(std::size_t bytes);
// How the engine ended, from waitpid's status: the helper's last line.
std::string EngineEndLine(int waitStatus);

// The identity of a process: its id and its start time in clock ticks since boot (field 22 of
// /proc/<pid>/stat), which together no other process ever has.
struct ProcessIdentity {
  pid_t pid = 0;
  unsigned long long startTime = 0;
};
// The start time from the text of /proc/<pid>/stat; 0 when it is malformed. The command name in
// it may hold blanks and parentheses, so the fields are counted from its last ')'.
unsigned long long StartTimeFromStat(std::string_view stat);
std::string EngineRecordText(const ProcessIdentity& process);
// False for anything but exactly what EngineRecordText writes.
bool ParseEngineRecord(std::string_view text, ProcessIdentity* process);

}  // namespace helper
