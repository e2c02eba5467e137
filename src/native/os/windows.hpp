#pragma once

// Top-level windows as the operating system enumerates them, topmost first. Each window's facts
// are read on demand through a probe, so that a window failing an early test costs no further
// calls. Linux has no top-level windows: its enumeration visits nothing and succeeds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vistrel::native::os {

inline constexpr std::uint32_t kToolWindowStyle = 0x80;

struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The facts of one window, valid only during the visit that receives it.
class WindowProbe {
 public:
  virtual ~WindowProbe() = default;
  virtual bool visible() const = 0;
  virtual std::uint32_t extended_style() const = 0;
  // The title's length in UTF-16 units as the system reports it (0 for none).
  virtual int title_length() const = 0;
  // The title read into a buffer of `capacity` units: the units the system wrote, at most
  // `capacity`; empty when it wrote none.
  virtual std::u16string title(int capacity) const = 0;
  // The class name, at most 256 units; empty when it cannot be read.
  virtual std::u16string class_name() const = 0;
  // The outer rectangle in screen coordinates; all zero when it cannot be read.
  virtual ScreenRect rect() const = 0;
  // The owning process id; 0 when unknown.
  virtual std::uint32_t owner_pid() const = 0;
  // The window handle's bits as a signed pointer-sized integer.
  virtual std::intptr_t handle() const = 0;
};

struct WindowEnumFailure {
  // The last error the failed enumeration left (0 when it left none).
  std::uint32_t code = 0;
  // The error as "{system message} (0x{HRESULT})".
  std::string text{};
};

// Visits every top-level window, topmost first. Returns the failure when the enumeration
// itself reports one; the windows visited until then have been visited.
std::optional<WindowEnumFailure> enumerate_top_level_windows(
    const std::function<void(const WindowProbe&)>& visit);

}  // namespace vistrel::native::os
