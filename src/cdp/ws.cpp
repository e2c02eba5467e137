/*
 * Speaks the client side of WebSocket over a TCP stream. ws_connect sends the HTTP upgrade
 * request, checks the reply and hands the stream, with any bytes that followed the headers, to a
 * WsConnection. There read_message takes one frame at a time: peek_header parses it from pending_,
 * admit decides whether the payload is kept whole or just at its ends, and handle_frame or
 * handle_oversized builds messages, with Ping and Close answered on the way. The current frame and
 * the partial message live in members, so after a read times out the next call can carry on where
 * it stopped.
 */
#include "cdp/ws.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/os_paths.hpp"
#include "base/text.hpp"
#include "cdp/base64.hpp"
#include "cdp/http.hpp"
#include "cdp/sha1.hpp"

namespace vistrel::cdp {

namespace {

using base::fail;
using core::CollectError;

// The least that is asked of the stream when filling pending_, so several small frames can arrive
// in one read.
constexpr std::size_t READ_CHUNK = 8192;
// 16 MiB, the most that one read asks for, whatever length a frame header announces.
constexpr std::size_t LARGEST_READ = std::size_t{16} << 20;
constexpr std::size_t HANDSHAKE_HEADER_LIMIT = 32768;
constexpr std::uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;
// The protocol's limit for the payload of Close, Ping and Pong frames.
constexpr std::size_t CONTROL_LIMIT = 125;

// Sets apart keys made by one process within the same clock tick. Starting at 1 lets even the
// first key mix in GOLDEN, as a count of 0 would cancel it.
std::atomic<std::uint64_t> ws_key_counter{1};

CollectError protocol(std::string message) { return CollectError::protocol(std::move(message)); }

std::string little_endian(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

std::uint64_t wall_clock_ns() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Builds the header of an unfragmented, masked frame without the mask itself. 0x80 is the FIN bit
// in the first byte and the mask bit in the second. Lengths up to 125 sit in the second byte; 126
// and 127 there announce 2 or 8 length bytes, highest first. A length of 300 gives 0xfe 0x01 0x2c.
std::string frame_header(WsOpcode opcode, std::size_t length) {
  std::string header(1, static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  if (length <= 125) {
    header.push_back(static_cast<char>(0x80 | length));
  } else if (length <= 0xffff) {
    header.push_back(static_cast<char>(0xfe));
    header.push_back(static_cast<char>(length >> 8));
    header.push_back(static_cast<char>(length & 0xff));
  } else {
    header.push_back(static_cast<char>(0xff));
    for (int shift = 56; shift >= 0; shift -= 8) {
      header.push_back(static_cast<char>((static_cast<std::uint64_t>(length) >> shift) & 0xff));
    }
  }
  return header;
}

// `offset`: where in the payload the bytes start.
void apply_mask(char* data, std::size_t size, const std::array<std::uint8_t, 4>& mask,
                std::uint64_t offset = 0) {
  // The mask repeats every four payload bytes, so a piece cut from the middle must start at the
  // right one: at offset 5 the first byte uses mask[1]. Applying the same mask twice restores the
  // data.
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<char>(data[i] ^ mask[(offset + i) % 4]);
  }
}

// `kept` followed by `more`, cut to its last WS_OVERSIZED_KEPT_BYTES.
void keep_last_bytes(std::string& kept, std::string_view more) {
  // The new bytes alone fill the limit, so nothing kept earlier can survive. Were the limit 4,
  // "abc" followed by "de" would take the path below and leave "bcde".
  if (more.size() >= WS_OVERSIZED_KEPT_BYTES) {
    kept.assign(more.substr(more.size() - WS_OVERSIZED_KEPT_BYTES));
    return;
  }
  kept.append(more);
  if (kept.size() > WS_OVERSIZED_KEPT_BYTES) kept.erase(0, kept.size() - WS_OVERSIZED_KEPT_BYTES);
}

// Marks a message as complete for read_message, which takes an empty optional to mean that more
// frames are needed.
CdpResult<std::optional<WsMessage>> finished(CdpResult<WsMessage> message) {
  if (!message) return fail(std::move(message).error());
  return std::optional<WsMessage>(std::move(message).value());
}

struct HandshakeFlags {
  bool upgrade = false;
  bool websocket = false;
  std::optional<std::string> accept;
};

// Collects the three headers that the handshake depends on. Connection and Upgrade may be repeated
// and one match is enough, while for Sec-WebSocket-Accept the last one counts.
HandshakeFlags read_handshake_headers(std::string_view block) {
  HandshakeFlags flags;
  // Skips the status line; with no line break at all there are no headers, and the flags stay
  // unset.
  std::size_t start = block.find("\r\n");
  while (start != std::string_view::npos) {
    start += 2;
    std::size_t end = block.find("\r\n", start);
    std::string_view line = block.substr(start, end == std::string_view::npos ? end : end - start);
    // Moves on before the colon test, so that the continue for a line without a colon cannot loop
    // on the same line.
    start = end;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = base::trim_white_space(line.substr(0, colon));
    std::string_view value = base::trim_white_space(line.substr(colon + 1));
    if (base::ascii_iequals(name, "sec-websocket-accept")) {
      flags.accept = std::string(value);
    } else if (base::ascii_iequals(name, "connection")) {
      flags.upgrade = flags.upgrade || connection_header_has_upgrade(value);
    } else if (base::ascii_iequals(name, "upgrade")) {
      flags.websocket = flags.websocket || base::ascii_iequals(value, "websocket");
    }
  }
  return flags;
}

}  // namespace

// `pending` holds bytes already received after the handshake headers; they count as unread input
// from the start. Members are initialized in declaration order, so tail_ relies on pending_ being
// declared before it.
WsConnection::WsConnection(std::unique_ptr<ByteStream> stream, std::string pending,
                           std::uint64_t max_frame, std::uint64_t rng)
    : stream_(std::move(stream)),
      pending_(std::move(pending)),
      tail_(pending_.size()),
      max_frame_(max_frame),
      rng_(rng) {}

CdpResult<void> WsConnection::send_frame(WsOpcode opcode, std::string_view payload,
                                         Deadline deadline, std::uint64_t timeout_ms) {
  std::string frame = frame_header(opcode, payload.size());
  // Each frame gets a fresh mask, as the protocol demands of clients. It is the low 32 bits of the
  // new state, highest byte first: 0x11223344 gives 11 22 33 44.
  rng_ = ws_rng_step(rng_);
  std::array<std::uint8_t, 4> mask{};
  for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>((rng_ >> (24 - 8 * i)) & 0xff);
  frame.append(reinterpret_cast<const char*>(mask.data()), 4);
  std::size_t payload_start = frame.size();
  frame.append(payload);
  // Masks the copy inside the frame, so the caller's payload stays unchanged. Header and mask must
  // stay readable and are left out.
  apply_mask(frame.data() + payload_start, payload.size(), mask);
  return write_all_with_deadline(*stream_, frame, deadline, timeout_ms);
}

// Makes at least `count` unread bytes available from head_ on, and perhaps more. It may move or
// reallocate pending_, so pointers into the buffer must be taken again afterwards. If a read
// fails, the bytes that arrived earlier stay in place.
CdpResult<void> WsConnection::fill(std::size_t count, Deadline deadline, std::uint64_t timeout_ms) {
  while (tail_ - head_ < count) {
    if (head_ > 0) {
      // Unread bytes go to the front so that the space already consumed is reused. After this
      // tail_ is the number of unread bytes and below `count`, which keeps the subtraction below
      // from wrapping.
      std::memmove(pending_.data(), pending_.data() + head_, tail_ - head_);
      tail_ -= head_;
      head_ = 0;
    }
    // Large frames are read in steps, so memory follows the bytes that really arrived.
    std::size_t want = std::clamp(count - tail_, READ_CHUNK, LARGEST_READ);
    if (pending_.size() < tail_ + want)
      pending_.resize(std::max(tail_ + want, pending_.size() * 2));
    auto got = read_with_deadline(*stream_, pending_.data() + tail_, want, deadline, timeout_ms);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return fail(CollectError::connection("unexpected EOF on CDP WebSocket stream"));
    tail_ += *got;
  }
  return {};
}

void WsConnection::consume(std::size_t count) {
  head_ += count;
  // Once everything is consumed both positions go back to 0, which saves a later move.
  if (head_ == tail_) head_ = tail_ = 0;
}

// Fills payload_ up to the frame's length; payload_filled_ counts the bytes that are valid and
// survives a failed read, so a later call resumes there.
CdpResult<void> WsConnection::read_payload(Deadline deadline, std::uint64_t timeout_ms) {
  auto length = static_cast<std::size_t>(frame_->length);
  while (payload_filled_ < length) {
    std::size_t missing = length - payload_filled_;
    // Buffered bytes come first in the stream and must be used before reading directly. A short
    // remainder also goes through the buffer, where the same read can pick up the following
    // frames.
    if (missing < READ_CHUNK || tail_ > head_) {
      auto filled = fill(1, deadline, timeout_ms);
      if (!filled) return fail(std::move(filled).error());
      std::size_t count = std::min(missing, tail_ - head_);
      // payload_ may already be longer than what is filled; replace overwrites such spare bytes
      // and extends the string when there are none.
      payload_.replace(payload_filled_, count, pending_.data() + head_, count);
      payload_filled_ += count;
      consume(count);
      continue;
    }
    std::size_t step = std::min(missing, LARGEST_READ);
    if (payload_.size() < payload_filled_ + step) {
      // Doubles the size to avoid frequent copying, but not beyond the frame's length. Large
      // payloads are then read straight into place, without passing through pending_.
      payload_.resize(std::min(length, std::max(payload_filled_ + step, payload_.size() * 2)));
    }
    auto got =
        read_with_deadline(*stream_, payload_.data() + payload_filled_, step, deadline, timeout_ms);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return fail(CollectError::connection("unexpected EOF on CDP WebSocket stream"));
    payload_filled_ += *got;
  }
  return {};
}

// Parses the next header without consuming it. If time runs out halfway, the bytes stay in
// pending_ and the next call parses them again from the start.
CdpResult<WsConnection::FrameHeader> WsConnection::peek_header(Deadline deadline,
                                                               std::uint64_t timeout_ms) {
  auto filled = fill(2, deadline, timeout_ms);
  if (!filled) return fail(std::move(filled).error());
  const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.data() + head_);
  FrameHeader header;
  header.fin = (bytes[0] & 0x80) != 0;
  header.rsv = (bytes[0] >> 4) & 0x7;
  header.opcode = bytes[0] & 0x0f;
  header.masked = (bytes[1] & 0x80) != 0;
  unsigned code = bytes[1] & 0x7f;
  std::size_t extended = code == 126 ? 2 : code == 127 ? 8 : 0;
  filled = fill(2 + extended, deadline, timeout_ms);
  if (!filled) return fail(std::move(filled).error());
  // fill may have moved the buffer, so the earlier pointer is no longer valid.
  bytes = reinterpret_cast<const unsigned char*>(pending_.data() + head_);
  header.length = code;
  if (extended > 0) header.length = 0;
  // Joins the length bytes, highest first: 0x01 0x2c becomes 300.
  for (std::size_t i = 0; i < extended; ++i) header.length = header.length << 8 | bytes[2 + i];
  if (code == 127 && (header.length >> 63) != 0) {
    return fail(protocol("invalid WebSocket 64-bit frame length with MSB set"));
  }
  // The length is judged before the mask and payload are awaited, so a frame over the limit is
  // turned down without reading its body.
  auto admitted = admit(header);
  if (!admitted) return fail(std::move(admitted).error());
  header.size = 2 + extended + (header.masked ? 4 : 0);
  filled = fill(header.size, deadline, timeout_ms);
  if (!filled) return fail(std::move(filled).error());
  if (header.masked) std::memcpy(header.mask.data(), pending_.data() + head_ + 2 + extended, 4);
  return header;
}

// Chooses between three outcomes: read the frame normally, read past it, or fail. Data frames that
// fit the message sequence are read past when too large, which keeps the connection usable; a
// control or misplaced frame of that size is an error.
CdpResult<void> WsConnection::admit(FrameHeader& header) const {
  bool starts_message = (header.opcode == 1 || header.opcode == 2) && !fragmented_;
  bool continues_message = header.opcode == 0 && fragmented_;
  // The limit applies to the whole message: with a limit of 100, 60 bytes collected and 50 more to
  // come make 110, and the frame is read past. Saturating keeps a huge length from wrapping to a
  // small sum.
  std::uint64_t message_size =
      continues_message ? base::saturating_add(reassembly_.size(), header.length) : header.length;
  // Once oversized_ is set, reassembly_ is empty and the sum would start over, so the flag sends
  // the remaining fragments the same way.
  if ((starts_message || continues_message) && (oversized_ || message_size > max_frame_)) {
    header.read_past = true;
    return {};
  }
  if (header.length > max_frame_) {
    return fail(
        protocol(fmt::format("WebSocket frame ({} bytes) exceeds max frame limit ({} bytes)",
                             header.length, max_frame_)));
  }
  return {};
}

// Reads the whole payload off the stream but stores just its first and last
// WS_OVERSIZED_KEPT_BYTES. The bytes have to be consumed all the same, or the next header would be
// looked for inside this payload.
CdpResult<void> WsConnection::read_past_payload(Deadline deadline, std::uint64_t timeout_ms) {
  while (payload_filled_ < frame_->length) {
    auto filled = fill(1, deadline, timeout_ms);
    if (!filled) return fail(std::move(filled).error());
    auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(frame_->length - payload_filled_, tail_ - head_));
    std::string_view chunk(pending_.data() + head_, count);
    // payload_ stops growing at the limit; from then on the length here is 0 and nothing is added.
    payload_.append(chunk.substr(0, WS_OVERSIZED_KEPT_BYTES - payload_.size()));
    keep_last_bytes(payload_tail_, chunk);
    payload_filled_ += count;
    consume(count);
  }
  return {};
}

CdpResult<WsMessage> WsConnection::read_message(Deadline deadline, std::uint64_t timeout_ms) {
  while (true) {
    // A frame left over from a call that failed while reading its payload is continued; its header
    // has already been consumed.
    if (!frame_) {
      auto header = peek_header(deadline, timeout_ms);
      if (!header) return fail(std::move(header).error());
      consume(header->size);
      frame_ = *header;
      payload_filled_ = 0;
    }
    auto read = frame_->read_past ? read_past_payload(deadline, timeout_ms)
                                  : read_payload(deadline, timeout_ms);
    if (!read) return fail(std::move(read).error());
    // Frame and payload leave the members before they are handled, so the next pass starts with a
    // new header.
    FrameHeader header = *std::exchange(frame_, std::nullopt);
    std::string payload = std::exchange(payload_, {});
    std::string payload_tail = std::exchange(payload_tail_, {});
    // A frame read past kept only the bytes at its ends.
    if (!header.read_past) payload.resize(payload_filled_);
    if (header.masked) {
      // The kept head starts at payload offset 0. The tail ends at the frame's end, so its offset
      // is the length less its own size: 1000 bytes with 100 kept start at 900.
      apply_mask(payload.data(), payload.size(), header.mask);
      apply_mask(payload_tail.data(), payload_tail.size(), header.mask,
                 header.length - payload_tail.size());
    }
    // These bits have meaning only under an extension, and the upgrade request asks for none.
    if (header.rsv != 0) {
      return fail(protocol(fmt::format("unexpected WebSocket RSV bits: {:#x}", header.rsv)));
    }
    if (header.read_past) {
      if (auto oversized = handle_oversized(header, payload, payload_tail)) return *oversized;
      continue;
    }
    auto message = handle_frame(header, std::move(payload), deadline, timeout_ms);
    if (!message) return fail(std::move(message).error());
    if (*message) return std::move(**message);
  }
}

// Returns a message when this frame completes one, an empty optional to keep reading, or an error.
// Control frames may arrive between the fragments of a message and leave the partial message
// untouched.
CdpResult<std::optional<WsMessage>> WsConnection::handle_frame(const FrameHeader& header,
                                                               std::string payload,
                                                               Deadline deadline,
                                                               std::uint64_t timeout_ms) {
  bool control_ok = header.fin && payload.size() <= CONTROL_LIMIT;
  switch (header.opcode) {
    case 0:
    case 1:
    case 2:
      return handle_data(header, std::move(payload));
    // The reply is sent as a courtesy, and its result is dropped because the connection ends here
    // in either case.
    case 8:
      if (!control_ok)
        return fail(protocol("invalid fragmented or oversized WebSocket Close frame"));
      (void)send_frame(WsOpcode::Close, {}, deadline, timeout_ms);
      return fail(CollectError::connection("CDP WebSocket closed by remote peer"));
    case 9: {
      if (!control_ok)
        return fail(protocol("invalid fragmented or oversized WebSocket Ping frame"));
      // A Pong has to carry the same payload as the Ping it answers.
      auto sent = send_frame(WsOpcode::Pong, payload, deadline, timeout_ms);
      if (!sent) return fail(std::move(sent).error());
      return std::optional<WsMessage>{};
    }
    case 10:
      if (!control_ok)
        return fail(protocol("invalid fragmented or oversized WebSocket Pong frame"));
      // Nothing waits for a Pong, so a well-formed one is skipped.
      return std::optional<WsMessage>{};
    default:
      return fail(protocol(fmt::format("unsupported WebSocket opcode {:#x}", header.opcode)));
  }
}

// Joins fragments: opcode 1 or 2 opens a message, and opcode 0 continues it until a frame with
// FIN. fragmented_ holds the opening opcode, since continuation frames do not repeat the type.
CdpResult<std::optional<WsMessage>> WsConnection::handle_data(const FrameHeader& header,
                                                              std::string payload) {
  if (header.opcode != 0) {
    if (fragmented_) {
      return fail(
          protocol("received new data frame while fragmented WebSocket message was in progress"));
    }
    auto opcode = static_cast<WsOpcode>(header.opcode);
    if (header.fin) return finished(ws_message_from_payload(opcode, std::move(payload)));
    fragmented_ = opcode;
    reassembly_ = std::move(payload);
    return std::optional<WsMessage>{};
  }
  if (!fragmented_) return fail(protocol("received unexpected WebSocket continuation frame"));
  reassembly_ += payload;
  if (!header.fin) return std::optional<WsMessage>{};
  WsOpcode opcode = *fragmented_;
  fragmented_.reset();
  // UTF-8 is checked on the joined text, because a character may be split between two fragments.
  return finished(ws_message_from_payload(opcode, std::exchange(reassembly_, {})));
}

// Adds one frame to the oversized message, and returns that message once FIN is seen. nullopt
// means that more fragments follow.
std::optional<WsMessage> WsConnection::handle_oversized(const FrameHeader& header,
                                                        std::string_view head,
                                                        std::string_view tail) {
  // The limit may be passed in the middle of a message. What was collected so far then supplies
  // the beginning, the tail and the starting size, and its memory is released.
  if (!oversized_) {
    std::string so_far = std::exchange(reassembly_, {});
    oversized_ = WsMessage{
        WsMessage::Kind::Oversized, so_far.substr(0, WS_OVERSIZED_KEPT_BYTES), {}, so_far.size()};
    keep_last_bytes(oversized_->tail, so_far);
  }
  oversized_->size = base::saturating_add(oversized_->size, header.length);
  // Adds to the beginning until it is full; after that the count is 0 and later fragments change
  // the tail and the size.
  oversized_->data.append(head.substr(0, WS_OVERSIZED_KEPT_BYTES - oversized_->data.size()));
  keep_last_bytes(oversized_->tail, tail);
  // The first frame sets the type, so that admit recognizes the continuation frames that follow.
  if (header.opcode != 0) fragmented_ = static_cast<WsOpcode>(header.opcode);
  if (!header.fin) return std::nullopt;
  fragmented_.reset();
  return std::exchange(oversized_, std::nullopt);
}

// Binary payloads pass unchecked; for any other opcode the payload must be valid UTF-8, or the
// call fails.
CdpResult<WsMessage> ws_message_from_payload(WsOpcode opcode, std::string payload) {
  if (opcode == WsOpcode::Binary) return WsMessage{WsMessage::Kind::Binary, std::move(payload)};
  if (!base::is_valid_utf8(payload))
    return fail(protocol("WebSocket text frame is not valid UTF-8"));
  return WsMessage{WsMessage::Kind::Text, std::move(payload)};
}

// The server proves that it understood the upgrade by returning this value. The fixed text comes
// from the WebSocket standard and is appended to the key in its base64 form, not to the decoded
// bytes.
std::string websocket_accept_key(std::string_view key) {
  std::string text(key);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<std::uint8_t, 20> digest = sha1(text);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 20));
}

// The header is a comma-separated list, so "keep-alive, Upgrade" matches on its second item. Whole
// items are compared, without regard to case.
bool connection_header_has_upgrade(std::string_view value) {
  while (true) {
    std::size_t comma = value.find(',');
    if (base::ascii_iequals(base::trim_white_space(value.substr(0, comma)), "upgrade")) {
      return true;
    }
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// The mixing function of SplitMix64, with arithmetic that wraps at 64 bits. Callers feed the
// result back in as the next state. Each stage can be inverted, so different inputs never give the
// same output.
std::uint64_t ws_rng_step(std::uint64_t x) {
  std::uint64_t z = x + GOLDEN;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Depends on its arguments alone, so equal inputs give equal keys. The second and third steps form
// the 16 key bytes the protocol asks for, and the fourth becomes the starting state for frame
// masks.
WsKeyMaterial ws_key_from_seed(std::uint64_t time_ns, std::uint32_t pid, std::uint64_t counter) {
  std::uint64_t seed = time_ns ^ (std::uint64_t{pid} << 17) ^ (counter * GOLDEN);
  std::uint64_t x1 = ws_rng_step(seed);
  std::uint64_t x2 = ws_rng_step(x1);
  std::uint64_t x3 = ws_rng_step(x2);
  return WsKeyMaterial{little_endian(x2) + little_endian(x3), ws_rng_step(x3)};
}

WsKeyMaterial generate_ws_key() {
  return ws_key_from_seed(wall_clock_ns(), base::process_id(), ws_key_counter.fetch_add(1));
}

CdpResult<void> check_ws_handshake(std::string_view header_block, std::string_view expected_accept,
                                   const CdpEndpoint& endpoint) {
  if (!base::is_valid_utf8(header_block)) {
    return fail(protocol("WebSocket handshake headers are not valid UTF-8"));
  }
  // Without a line break find yields npos, and the whole block is taken as the status line.
  auto status = parse_status_line(header_block.substr(0, header_block.find("\r\n")));
  if (!status) return fail(std::move(status).error());
  if (*status != 101) {
    return fail(protocol(fmt::format("WebSocket upgrade rejected with HTTP {} (`{}`)", *status,
                                     fmt_cdp_endpoint(endpoint))));
  }
  HandshakeFlags flags = read_handshake_headers(header_block);
  if (!flags.upgrade || !flags.websocket) {
    return fail(protocol("WebSocket handshake missing Upgrade/Connection headers"));
  }
  // The key is compared exactly, case included, as base64 is case-sensitive. A missing header is
  // treated like a wrong one.
  if (!flags.accept || *flags.accept != expected_accept) {
    return fail(protocol("WebSocket handshake Sec-WebSocket-Accept mismatch"));
  }
  return {};
}

// One deadline covers connecting, sending the request and reading the reply; the steps do not get
// a fresh time-out each.
CdpResult<WsConnection> ws_connect(const CdpEndpoint& endpoint, Deadline deadline,
                                   std::uint64_t timeout_ms, std::uint64_t max_frame,
                                   RemotePolicy allow_remote) {
  // Checked before any connection is opened, so a wrong scheme causes no network traffic.
  if (endpoint.scheme != EndpointScheme::Ws) {
    return fail(protocol(fmt::format("expected ws:// endpoint for WebSocket connect, got `{}`",
                                     fmt_cdp_endpoint(endpoint))));
  }
  auto stream = connect_cdp_endpoint(endpoint, deadline, timeout_ms, allow_remote);
  if (!stream) return fail(std::move(stream).error());
  WsKeyMaterial material = generate_ws_key();
  std::string key = base64_encode(material.key_bytes);
  std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: {}\r\nSec-WebSocket-Version: 13\r\n\r\n",
      endpoint.path, fmt_cdp_authority(endpoint), key);
  auto written = write_all_with_deadline(*stream, request, deadline, timeout_ms);
  if (!written) return fail(std::move(written).error());
  auto block = read_http_headers(*stream, deadline, timeout_ms, HANDSHAKE_HEADER_LIMIT);
  if (!block) return fail(std::move(block).error());
  // The expected answer is computed from the base64 text that was sent, so `key` must be the same
  // string as in the request.
  auto checked = check_ws_handshake(block->headers, websocket_accept_key(key), endpoint);
  if (!checked) return fail(std::move(checked).error());
  // The server may send frames right behind its headers; those bytes are in `rest`, and dropping
  // them would lose the start of the first frame.
  return WsConnection(std::make_unique<TcpStream>(std::move(stream).value()),
                      std::move(block->rest), max_frame, material.rng);
}

}  // namespace vistrel::cdp
