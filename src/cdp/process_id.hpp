#pragma once

#include <cstdint>

namespace vistrel::cdp {

// The calling process's id; seeds the WebSocket key generator.
std::uint32_t current_process_id();

}  // namespace vistrel::cdp
