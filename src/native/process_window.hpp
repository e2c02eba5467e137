#pragma once

// Visible top-level windows: which windows count as an application's window, and their facts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "native/os/windows.hpp"

namespace vistrel::native {

inline constexpr int kMaxTitleUnits = 4096;

// The outer rectangle in screen coordinates; width and height saturate at the 32-bit limits.
struct WindowRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct WindowInfo {
  // Never blank; stored untrimmed.
  std::string title{};
  // Empty when the class cannot be read.
  std::string class_name{};
  std::intptr_t hwnd = 0;
  WindowRect rect{};
  // Never 0.
  std::uint32_t pid = 0;

  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// The window's facts when it is a visible, titled, non-tool, non-shell window of positive size
// with a known owner; none otherwise. Stops reading at the first test that fails.
std::optional<WindowInfo> describe_window(const os::WindowProbe& probe);

// The enumeration's outcome: the windows gathered, unless it failed with a code other than
// 0, 5, 87 or 1400, which fails with `Other` "EnumWindows failed: {}".
base::Result<std::vector<WindowInfo>, core::CollectError> enumeration_result(
    std::vector<WindowInfo> windows, const std::optional<os::WindowEnumFailure>& failure);

// Every qualifying top-level window of the system, topmost first.
base::Result<std::vector<WindowInfo>, core::CollectError> enum_top_level_windows();

}  // namespace vistrel::native
