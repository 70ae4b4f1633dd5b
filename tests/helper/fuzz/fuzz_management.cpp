// The engine's management lines, whose fields a server partly chooses. Whatever the bytes, the
// helper keeps only states that the program's own reader accepts again, printable short texts
// and ping intervals within their bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "helper/management.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  helper::ManagementLines reader;
  std::vector<std::string> lines;
  const size_t cut = input.size() / 2;
  reader.Feed(input.substr(0, cut), &lines);
  reader.Feed(input.substr(cut), &lines);
  for (const std::string& line : lines) {
    if (line.size() > helper::kMaxManagementLine) std::abort();
    const helper::ManagementMessage message = helper::ParseManagementLine(line);
    if (message.kind == helper::ManagementMessage::Kind::kState) {
      tunnel::EngineState again;
      if (!tunnel::DecodeEngineState(tunnel::EncodeEngineState(message.state), &again) ||
          !(again == message.state)) {
        std::abort();
      }
    }
    if (message.text.size() > tunnel::kMaxStateReason) std::abort();
    for (char c : message.text) {
      if (c < 0x20 || c >= 0x7F) std::abort();
    }
    const int ping = helper::PingIntervalFromLogLine(line);
    if (ping < -1 || ping > 3600) std::abort();
  }
  return 0;
}
