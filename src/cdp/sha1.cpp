/*
 * Computes a SHA-1 digest in one call over data held in memory. sha1 pads a copy of the input to
 * whole 64-byte blocks, compress folds each block into five words of state, and the state is
 * written out as 20 bytes, high byte first. Blocks must go in order, since each starts from the
 * state the one before left.
 */
#include "cdp/sha1.hpp"

#include <string>

namespace vistrel::cdp {

namespace {

// bits must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for
// this type.
std::uint32_t rotate_left(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

void compress(std::array<std::uint32_t, 5>& state, const unsigned char* block) {
  std::array<std::uint32_t, 80> w{};
  for (int i = 0; i < 16; ++i) {
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  auto [a, b, c, d, e] = state;
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6;
    }
    std::uint32_t next = rotate_left(a, 5) + f + e + k + w[i];
    e = d, d = c, c = rotate_left(b, 30), b = a, a = next;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view data) {
  std::array<std::uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string message(data);
  std::uint64_t bit_length = static_cast<std::uint64_t>(data.size()) * 8;
  // The 0x80 byte is added to every message, then zeros until 8 bytes remain for the length in
  // bits. Three bytes of data fill one block; 56 bytes need two, as the length no longer fits
  // behind the marker.
  message.push_back(static_cast<char>(0x80));
  while (message.size() % 64 != 56) message.push_back('\0');
  for (int shift = 56; shift >= 0; shift -= 8) {
    message.push_back(static_cast<char>((bit_length >> shift) & 0xff));
  }
  for (size_t offset = 0; offset < message.size(); offset += 64) {
    compress(state, reinterpret_cast<const unsigned char*>(message.data() + offset));
  }
  std::array<std::uint8_t, 20> digest{};
  for (size_t i = 0; i < 20; ++i) {
    // For i = 5 this takes state[1] shifted right by 16, its second-highest byte.
    digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

}  // namespace vistrel::cdp
