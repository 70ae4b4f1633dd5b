#pragma once
// The program's own small settings, beside tesm.tfg (whose two fields stay as they are): one
// "key=value" line each. Keys this version does not know are kept as they were when the file
// is written again, so an older and a newer version can share it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kProgramSettingsFileName[] = "tesmira.conf";

// The server connected to last: "<serverIp>|<ip>|<port>" of its row.
inline constexpr char kLastServerKey[] = "last-server";

// Leak protection, "1" or "0": traffic outside the VPN is blocked unless the file says "0", and
// the local network is allowed meanwhile only where it says "1".
inline constexpr char kBlockOutsideKey[] = "block-outside";
inline constexpr char kAllowLocalNetworkKey[] = "allow-local-network";

class ProgramSettings {
 public:
  // Reads `file` in the working directory; a missing or unreadable file is an empty one. Lines
  // without "=" and anything beyond kMaxBytes are ignored.
  void Load(const std::string& file = kProgramSettingsFileName);
  // Writes every value, owner-only, replacing the file as a whole. 0 or the error number.
  int Save(const std::string& file = kProgramSettingsFileName) const;

  std::optional<std::string> Get(std::string_view key) const;
  // False, changing nothing, when the key or value could not be read back as it was set: a key
  // that is empty or holds "=", or either holding a line break or another control byte.
  bool Set(std::string_view key, std::string_view value);
  // A yes-or-no value: "1" is true, "0" false, anything else (or nothing) `otherwise`.
  bool Flag(std::string_view key, bool otherwise) const;

  static constexpr size_t kMaxBytes = 64 * 1024;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};
