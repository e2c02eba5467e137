#include <windows.h>

#include "cdp/process_id.hpp"

namespace vistrel::cdp {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace vistrel::cdp
