// The records the program reads from the engine helper. The helper is trusted, but whatever
// reaches the reader must never be read as more than it is: every record decoded re-encodes to
// exactly the bytes it came from, however the stream was cut, and every typed payload that is
// accepted is written back byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/helper_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = data[0] % (input.size() + 1);
  tunnel::HelperStreamReader reader;
  std::vector<tunnel::HelperRecord> records;
  const bool whole =
      reader.Feed(input.substr(0, cut), &records) && reader.Feed(input.substr(cut), &records);
  std::string again;
  for (const tunnel::HelperRecord& record : records) {
    again += tunnel::EncodeHelperRecord(record.kind, record.payload);
    if (record.kind == "state") {
      tunnel::EngineState state;
      if (tunnel::DecodeEngineState(record.payload, &state) &&
          tunnel::EncodeEngineState(state) != record.payload) {
        std::abort();
      }
    } else if (record.kind == "bytes") {
      uint64_t in = 0, out = 0;
      if (tunnel::DecodeByteCounts(record.payload, &in, &out) &&
          tunnel::EncodeByteCounts(in, out) != record.payload) {
        std::abort();
      }
    } else if (record.kind == "dns") {
      std::vector<std::string> servers;
      if (tunnel::DecodeDnsServers(record.payload, &servers) &&
          tunnel::EncodeDnsServers(servers) != record.payload) {
        std::abort();
      }
    }
  }
  if (input.substr(0, again.size()) != again) std::abort();
  if (whole && reader.AtBoundary() && again.size() != input.size()) std::abort();
  return 0;
}
