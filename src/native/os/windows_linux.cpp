#include "native/os/windows.hpp"

namespace vistrel::native::os {

// Linux desktops have no top-level windows in this sense.
std::optional<WindowEnumFailure> enumerate_top_level_windows(
    const std::function<void(const WindowProbe&)>&) {
  return std::nullopt;
}

}  // namespace vistrel::native::os
