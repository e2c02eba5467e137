#pragma once

// WebSocket frames for the transport tests and benchmarks: frames as a server sends them, and
// the masked frames a client wrote taken apart again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_peer.hpp"

namespace vistrel::test {

// A frame as a server sends it: unmasked unless a key is given.
inline std::string server_frame(unsigned first_byte, std::string_view payload,
                                std::optional<std::array<std::uint8_t, 4>> mask = std::nullopt) {
  std::string frame(1, static_cast<char>(first_byte));
  unsigned mask_bit = mask ? 0x80 : 0;
  if (payload.size() <= 125) {
    frame.push_back(static_cast<char>(mask_bit | payload.size()));
  } else if (payload.size() <= 0xffff) {
    frame.push_back(static_cast<char>(mask_bit | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(static_cast<char>((std::uint64_t{payload.size()} >> shift) & 0xff));
    }
  }
  std::string body(payload);
  if (mask) {
    frame.append(reinterpret_cast<const char*>(mask->data()), 4);
    for (std::size_t i = 0; i < body.size(); ++i)
      body[i] = static_cast<char>(body[i] ^ (*mask)[i % 4]);
  }
  return frame + body;
}

struct ClientFrame {
  unsigned first_byte = 0;
  std::string length_bytes;  // byte 1 and the extended length
  std::string payload;       // unmasked
};

// How many bytes of extended length follow a frame's second byte.
inline std::size_t extended_length_bytes(char second_byte) {
  unsigned code = static_cast<unsigned char>(second_byte) & 0x7f;
  return code == 126 ? 2 : code == 127 ? 8 : 0;
}

// The payload length that a frame's first 2 + extended bytes give.
inline std::uint64_t payload_length(std::string_view bytes) {
  std::size_t extended = extended_length_bytes(bytes[1]);
  if (extended == 0) return static_cast<unsigned char>(bytes[1]) & 0x7f;
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < extended; ++i) {
    length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
  }
  return length;
}

// Decodes one masked client frame from the front of `bytes`.
inline ClientFrame take_client_frame(std::string& bytes) {
  ClientFrame frame;
  frame.first_byte = static_cast<unsigned char>(bytes[0]);
  std::size_t extended = extended_length_bytes(bytes[1]);
  frame.length_bytes = bytes.substr(1, 1 + extended);
  std::uint64_t length = payload_length(bytes);
  std::string mask = bytes.substr(2 + extended, 4);
  frame.payload = bytes.substr(6 + extended, length);
  for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= mask[i % 4];
  bytes.erase(0, 6 + extended + length);
  return frame;
}

// One masked client frame read off the peer's side; nothing once the client is gone.
inline std::optional<ClientFrame> read_client_frame(PeerIo& io) {
  std::string bytes = io.read_exact(2);
  if (bytes.size() < 2) return std::nullopt;
  bytes += io.read_exact(extended_length_bytes(bytes[1]));
  bytes += io.read_exact(4 + payload_length(bytes));
  return take_client_frame(bytes);
}

// The payloads of all the masked frames a client wrote.
inline std::vector<std::string> client_payloads(std::string bytes) {
  std::vector<std::string> payloads;
  while (!bytes.empty()) payloads.push_back(take_client_frame(bytes).payload);
  return payloads;
}

}  // namespace vistrel::test
