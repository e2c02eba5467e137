#pragma once

// A minimal blocking RFC 6455 client for plain ws:// : the upgrade handshake, masked frames
// out, whole text or binary messages in, pings answered, the peer's Close honoured. Every
// operation runs against the caller's deadline; `max_frame` bounds what is kept of one received
// frame and one reassembled message (bigger data messages are read past, not stored) and (in
// the CDP client) one request. A connection belongs to one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/byte_stream.hpp"
#include "cdp/endpoint.hpp"

namespace vistrel::cdp {

enum class WsOpcode : std::uint8_t {
  Continuation = 0,
  Text = 1,
  Binary = 2,
  Close = 8,
  Ping = 9,
  Pong = 10,
};

// How many bytes of an oversized message are kept at each end: enough for a reply's "id"
// written first or last.
inline constexpr std::size_t WS_OVERSIZED_KEPT_BYTES = 64;

struct WsMessage {
  // Oversized: a data message above `max_frame`, read past without being stored.
  enum class Kind { Text, Binary, Oversized };

  Kind kind = Kind::Text;
  std::string data;        // valid UTF-8 for Text; for Oversized its first bytes only
  std::string tail{};      // Oversized: its last bytes
  std::uint64_t size = 0;  // Oversized: the whole message's length
};

class WsConnection {
 public:
  // `pending` holds the bytes that followed the handshake response; `rng` seeds the masks.
  WsConnection(std::unique_ptr<ByteStream> stream, std::string pending, std::uint64_t max_frame,
               std::uint64_t rng);

  std::uint64_t max_frame() const { return max_frame_; }

  // One frame with FIN set, masked; no size limit.
  CdpResult<void> send_frame(WsOpcode opcode, std::string_view payload, Deadline deadline,
                             std::uint64_t timeout_ms);
  // The next whole data message. A data message above `max_frame` is read past in small steps
  // and comes back as `Oversized`. A time-out or any failure part-way through a frame or a
  // fragmented message keeps what was read, so the next call goes on from there.
  CdpResult<WsMessage> read_message(Deadline deadline, std::uint64_t timeout_ms);

 private:
  struct FrameHeader {
    bool fin = false;
    unsigned rsv = 0;
    unsigned opcode = 0;
    bool masked = false;
    std::uint64_t length = 0;
    std::size_t size = 0;  // header bytes, masking key included
    std::array<std::uint8_t, 4> mask{};
    bool read_past = false;  // payload too big to keep: only the bytes at its ends are stored
  };

  CdpResult<void> fill(std::size_t count, Deadline deadline, std::uint64_t timeout_ms);
  CdpResult<FrameHeader> peek_header(Deadline deadline, std::uint64_t timeout_ms);
  // Marks a data frame that would take its message over `max_frame` as one to read past;
  // refuses any other frame above the limit.
  CdpResult<void> admit(FrameHeader& header) const;
  void consume(std::size_t count);
  // The payload of `frame_` into `payload_`: buffered bytes first, small rests through
  // `pending_`, large ones straight into place.
  CdpResult<void> read_payload(Deadline deadline, std::uint64_t timeout_ms);
  // The payload of `frame_` read through `pending_` and dropped, but for the bytes at its ends.
  CdpResult<void> read_past_payload(Deadline deadline, std::uint64_t timeout_ms);
  // A finished data message, or nothing when reading must go on.
  CdpResult<std::optional<WsMessage>> handle_frame(const FrameHeader& header, std::string payload,
                                                   Deadline deadline, std::uint64_t timeout_ms);
  CdpResult<std::optional<WsMessage>> handle_data(const FrameHeader& header, std::string payload);
  // A frame of the message being read past, with the bytes kept at its ends.
  std::optional<WsMessage> handle_oversized(const FrameHeader& header, std::string_view head,
                                            std::string_view tail);

  std::unique_ptr<ByteStream> stream_;
  std::string pending_;  // received, not yet consumed: bytes `head_` to `tail_`
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::uint64_t max_frame_;
  std::uint64_t rng_;
  std::optional<FrameHeader> frame_;  // header read, payload still arriving
  std::string payload_;               // of `frame_`: `payload_filled_` bytes so far
  std::string payload_tail_;          // of a `frame_` read past: its last bytes so far
  std::size_t payload_filled_ = 0;
  std::optional<WsOpcode> fragmented_;  // opcode of a message whose last fragment is missing
  std::string reassembly_;
  std::optional<WsMessage> oversized_;  // the fragmented message being read past, so far
};

// Opens the connection with the upgrade handshake. The endpoint must be a `Ws` endpoint.
CdpResult<WsConnection> ws_connect(const CdpEndpoint& endpoint, Deadline deadline,
                                   std::uint64_t timeout_ms, std::uint64_t max_frame,
                                   RemotePolicy allow_remote);

inline CdpResult<void> send_ws_frame(WsConnection& connection, WsOpcode opcode,
                                     std::string_view payload, Deadline deadline,
                                     std::uint64_t timeout_ms) {
  return connection.send_frame(opcode, payload, deadline, timeout_ms);
}
inline CdpResult<WsMessage> read_ws_message(WsConnection& connection, Deadline deadline,
                                            std::uint64_t timeout_ms) {
  return connection.read_message(deadline, timeout_ms);
}

// Opcode 1 (text: must be valid UTF-8) or 2 (binary).
CdpResult<WsMessage> ws_message_from_payload(WsOpcode opcode, std::string payload);
std::string websocket_accept_key(std::string_view key);
bool connection_header_has_upgrade(std::string_view value);

// The handshake key of a new connection and the mask generator's first state: two connections
// of one process differ even when the clock and process id agree.
struct WsKeyMaterial {
  std::string key_bytes;  // 16 bytes
  std::uint64_t rng;
};
WsKeyMaterial generate_ws_key();
// The same generator from a given time (ns since the epoch), process id and counter value.
WsKeyMaterial ws_key_from_seed(std::uint64_t time_ns, std::uint32_t pid, std::uint64_t counter);
// The generator step: SplitMix64's mix of x plus the golden-ratio constant.
std::uint64_t ws_rng_step(std::uint64_t x);

// Parses the handshake response's header block against the expected accept value.
CdpResult<void> check_ws_handshake(std::string_view header_block, std::string_view expected_accept,
                                   const CdpEndpoint& endpoint);

}  // namespace vistrel::cdp
