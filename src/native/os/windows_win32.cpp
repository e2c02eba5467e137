/*
 * Lists the top-level windows through EnumWindows and hands each to the caller's visitor as a
 * HwndProbe. The visitor travels as a pointer in the callback's LPARAM, which works because
 * EnumWindows returns only after the last callback. A probe holds just the handle and asks the
 * system on demand; the window may vanish in between, so failed queries give empty or zero values.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "native/os/windows.hpp"
#include "native/os/windows_error.hpp"

namespace vistrel::native::os {

namespace {

constexpr int kClassNameUnits = 256;

class HwndProbe final : public WindowProbe {
 public:
  explicit HwndProbe(HWND hwnd) : hwnd_(hwnd) {}

  bool visible() const override { return IsWindowVisible(hwnd_) != FALSE; }
  std::uint32_t extended_style() const override {
    return static_cast<std::uint32_t>(GetWindowLongW(hwnd_, GWL_EXSTYLE));
  }
  int title_length() const override { return GetWindowTextLengthW(hwnd_); }
  // The capacity includes the terminating null, so 10 yields at most 9 units of the title. It must
  // not be negative, since the cast would turn it into a huge vector size.
  std::u16string title(int capacity) const override {
    std::vector<wchar_t> units(static_cast<std::size_t>(capacity), L'\0');
    int written = GetWindowTextW(hwnd_, units.data(), capacity);
    if (written < 1) return {};
    return std::u16string(units.begin(), units.begin() + std::min(written, capacity));
  }
  std::u16string class_name() const override {
    wchar_t units[kClassNameUnits] = {};
    int written = GetClassNameW(hwnd_, units, kClassNameUnits);
    if (written < 1) return {};
    return std::u16string(units, units + std::min(written, kClassNameUnits));
  }
  ScreenRect rect() const override {
    RECT rect{};
    if (!GetWindowRect(hwnd_, &rect)) return {};
    return {rect.left, rect.top, rect.right, rect.bottom};
  }
  std::uint32_t owner_pid() const override {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd_, &pid);
    return pid;
  }
  std::intptr_t handle() const override { return reinterpret_cast<std::intptr_t>(hwnd_); }

 private:
  HWND hwnd_;
};

using Visit = std::function<void(const WindowProbe&)>;

// Always asks for the next window; nothing may unwind through the system's frames.
BOOL CALLBACK visit_window(HWND hwnd, LPARAM context) {
  // A visitor that throws loses only the current window; the enumeration goes on.
  try {
    (*reinterpret_cast<const Visit*>(context))(HwndProbe(hwnd));
  } catch (...) {
  }
  return TRUE;
}

}  // namespace

std::optional<WindowEnumFailure> enumerate_top_level_windows(const Visit& visit) {
  // Clearing the code first keeps an older error of this thread out of the report if EnumWindows
  // fails without setting one.
  SetLastError(0);
  // A zero result comes from the system, as visit_window does not stop the enumeration itself.
  if (EnumWindows(visit_window, reinterpret_cast<LPARAM>(&visit))) return std::nullopt;
  // Read before any other call can overwrite the thread's last error.
  DWORD code = GetLastError();
  return WindowEnumFailure{code, win32_error_text(code)};
}

}  // namespace vistrel::native::os
