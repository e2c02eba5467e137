// The WebSocket frame reader over arbitrary bytes: the first byte picks how many bytes each read
// returns, the rest is what the server sent. Messages are read until the first failure.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/text.hpp"
#include "cdp/memory_stream.hpp"
#include "cdp/ws.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::uint64_t max_frame = 65536;
  std::size_t piece = std::size_t{data[0]} + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  vistrel::cdp::WsConnection connection(std::make_unique<vistrel::cdp::MemoryStream>(input, piece),
                                        "", max_frame, 7);
  while (true) {
    auto message =
        vistrel::cdp::read_ws_message(connection, vistrel::base::deadline_after(1000), 1000);
    if (!message) break;
    if (message->data.size() > max_frame) __builtin_trap();
    if (message->tail.size() > vistrel::cdp::WS_OVERSIZED_KEPT_BYTES) __builtin_trap();
    if (message->kind == vistrel::cdp::WsMessage::Kind::Text &&
        !vistrel::base::is_valid_utf8(message->data)) {
      __builtin_trap();
    }
  }
  return 0;
}
