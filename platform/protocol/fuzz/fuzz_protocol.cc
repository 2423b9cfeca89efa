// Feeds a byte stream to the message decoder frame by frame, as one side of
// the connection receives it. Every message that decodes must encode back to
// exactly the bytes it came from.
#include <cstdlib>
#include <cstring>

#include "messages.h"

using namespace kelo::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const bool from_plugin = KELO_FUZZ_FROM_PLUGIN;
  while (size >= kHeaderSize) {
    uint32_t type, length;
    std::string error;
    if (!check_header(data, from_plugin, type, length, error)) return 0;
    if (size - kHeaderSize < length) return 0;
    Msg msg;
    if (decode_message(type, data + kHeaderSize, length, msg, error)) {
      std::vector<uint8_t> frame;
      if (!encode_message(msg, frame, error)) abort();
      if (frame.size() != kHeaderSize + length || std::memcmp(frame.data(), data, frame.size()))
        abort();
    }
    data += kHeaderSize + length;
    size -= kHeaderSize + length;
  }
  return 0;
}
