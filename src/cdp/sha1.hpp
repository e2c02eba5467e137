#pragma once

// SHA-1 (FIPS 180-4), for the WebSocket handshake only: no security rests on it.

#include <array>
#include <cstdint>
#include <string_view>

namespace vistrel::cdp {

std::array<std::uint8_t, 20> sha1(std::string_view data);

}  // namespace vistrel::cdp
