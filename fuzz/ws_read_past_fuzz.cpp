// The WebSocket frame reader with a small message limit beside one whose limit no input reaches:
// the first byte picks how many bytes each read returns, the second the small limit (125 to 380
// bytes, so that every valid control frame fits), the rest is what the server sent. Message by
// message, a message read past keeps the length and the first and last bytes that the other
// reader sees, every other message is the same for both, and the small reader fails only where
// the other does, or after reading past a message that the other refuses.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "cdp/memory_stream.hpp"
#include "cdp/ws.hpp"

namespace {

using vistrel::cdp::WsConnection;
using vistrel::cdp::WsMessage;

void require(bool condition) {
  if (!condition) std::abort();
}

WsConnection connection(std::string_view input, std::size_t piece, std::uint64_t max_frame) {
  return WsConnection(std::make_unique<vistrel::cdp::MemoryStream>(input, piece), "", max_frame, 7);
}

auto next_message(WsConnection& connection) {
  return vistrel::cdp::read_ws_message(connection, vistrel::base::deadline_after(1000), 1000);
}

void check_read_past(const WsMessage& small, const WsMessage& whole, std::uint64_t small_limit) {
  require(whole.kind != WsMessage::Kind::Oversized && small.size == whole.data.size());
  require(small.size > small_limit);
  const std::size_t kept = std::min(vistrel::cdp::WS_OVERSIZED_KEPT_BYTES, whole.data.size());
  require(small.data == whole.data.substr(0, kept));
  require(small.tail == whole.data.substr(whole.data.size() - kept));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::uint64_t small_limit = 125 + std::uint64_t{data[1]};
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  WsConnection small = connection(input, piece, small_limit);
  WsConnection whole = connection(input, piece, std::uint64_t{1} << 20);
  while (true) {
    auto small_message = next_message(small);
    auto whole_message = next_message(whole);
    if (!small_message || !whole_message) {
      require(small_message ? small_message->kind == WsMessage::Kind::Oversized : !whole_message);
      return 0;
    }
    if (small_message->kind == WsMessage::Kind::Oversized) {
      check_read_past(*small_message, *whole_message, small_limit);
    } else {
      require(small_message->kind == whole_message->kind);
      require(small_message->data == whole_message->data);
    }
  }
}
