/*
 * Keeps the settings as a map from key to value, kept in key order. Load fills the map from
 * "key=value" lines; Get, Flag and Set read and change it in memory; Save writes the whole map
 * back. Set refuses anything Load could not read back, so a saved file loads to the same map.
 */
#include "service/program_settings.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/new_file.h"

namespace {

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

void ProgramSettings::Load(const std::string& file) {
  values_.clear();
  const platform::RegularFileReader reader(file);
  if (!reader.ok()) return;
  // At most kMaxBytes are read, so a longer file is read by its start only, and a line cut at that
  // point may load a shortened value.
  std::string text(static_cast<size_t>(std::min<std::uint64_t>(reader.Size(), kMaxBytes)), '\0');
  if (!reader.ReadAt(0, text.data(), text.size())) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // After the last line feed `rest` becomes empty and the loop ends, so "a=1\n" gives one line,
    // not an extra empty one.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t equals = line.find('=');
    // A line with no "=" or an empty key is skipped. A later line with the same key wins, because
    // insert_or_assign replaces the earlier value.
    if (equals == std::string_view::npos || equals == 0) continue;
    values_.insert_or_assign(std::string(line.substr(0, equals)),
                             std::string(line.substr(equals + 1)));
  }
}

int ProgramSettings::Save(const std::string& file) const {
  std::string text;
  for (const auto& [key, value] : values_) text += key + "=" + value + "\n";
  return platform::ReplaceFile(file, text, 0600);
}

std::optional<std::string> ProgramSettings::Get(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool ProgramSettings::Set(std::string_view key, std::string_view value) {
  if (key.empty() || key.find('=') != std::string_view::npos || HasControlByte(key) ||
      HasControlByte(value)) {
    return false;
  }
  values_.insert_or_assign(std::string(key), std::string(value));
  return true;
}

bool ProgramSettings::Flag(std::string_view key, bool otherwise) const {
  const std::optional<std::string> value = Get(key);
  // Comparing the empty optional with a literal is false, so a missing key falls through to
  // `otherwise`.
  if (value == "1") return true;
  if (value == "0") return false;
  return otherwise;
}
