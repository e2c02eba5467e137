/*
 * Turns probes of top-level windows into WindowInfo records and leaves out those that fail the
 * filter. enum_top_level_windows passes each probe to describe_window, appends what it keeps in
 * the order of enumeration, then hands the list and any failure to enumeration_result, which
 * settles success or error.
 */
#include "native/process_window.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "base/text.hpp"

namespace vistrel::native {

namespace {

constexpr std::array<std::string_view, 4> kShellClasses = {"Progman", "WorkerW", "Shell_TrayWnd",
                                                           "Shell_SecondaryTrayWnd"};

std::int32_t saturating_difference(std::int32_t high, std::int32_t low) {
  // The subtraction is done in 64 bits because it can overflow 32: from -2147483648 to 2147483647
  // is 4294967295, clamped to 2147483647.
  std::int64_t difference = std::int64_t{high} - std::int64_t{low};
  difference = std::clamp<std::int64_t>(difference, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(difference);
}

std::optional<std::string> readable_title(const os::WindowProbe& probe) {
  int length = std::min(probe.title_length(), kMaxTitleUnits);
  if (length < 1) return std::nullopt;
  // One unit more than the length leaves room for the terminating NUL, so a capped title of 4096
  // asks for 4097.
  std::u16string units = probe.title(length + 1);
  // A positive length does not guarantee a title; the read can still come back empty.
  if (units.empty()) return std::nullopt;
  std::string title = base::utf16_to_utf8_lossy(units);
  if (base::trim_white_space(title).empty()) return std::nullopt;
  return title;
}

bool is_shell_class(std::string_view class_name) {
  return std::find(kShellClasses.begin(), kShellClasses.end(), class_name) != kShellClasses.end();
}

}  // namespace

std::optional<WindowInfo> describe_window(const os::WindowProbe& probe) {
  // Visibility is tested first so that the title of an invisible window is never read.
  if (!probe.visible()) return std::nullopt;
  if ((probe.extended_style() & os::kToolWindowStyle) != 0) return std::nullopt;
  std::optional<std::string> title = readable_title(probe);
  if (!title) return std::nullopt;
  std::string class_name = base::utf16_to_utf8_lossy(probe.class_name());
  if (is_shell_class(class_name)) return std::nullopt;
  os::ScreenRect rect = probe.rect();
  // Comparing the edges needs no subtraction, and it ensures that the width and height computed
  // below are at least 1.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return std::nullopt;
  std::uint32_t pid = probe.owner_pid();
  if (pid == 0) return std::nullopt;
  return WindowInfo{std::move(*title), std::move(class_name), probe.handle(),
                    WindowRect{rect.left, rect.top, saturating_difference(rect.right, rect.left),
                               saturating_difference(rect.bottom, rect.top)},
                    pid};
}

base::Result<std::vector<WindowInfo>, core::CollectError> enumeration_result(
    std::vector<WindowInfo> windows, const std::optional<os::WindowEnumFailure>& failure) {
  constexpr std::array<std::uint32_t, 4> kTolerated = {0, 5, 87, 1400};
  // A tolerated code, such as 5, still returns the windows gathered so far; another code, such as
  // 8, drops them for the error.
  if (failure &&
      std::find(kTolerated.begin(), kTolerated.end(), failure->code) == kTolerated.end()) {
    return base::fail(core::CollectError::other("EnumWindows failed: " + failure->text));
  }
  return windows;
}

base::Result<std::vector<WindowInfo>, core::CollectError> enum_top_level_windows() {
  std::vector<WindowInfo> windows;
  // The callback fills windows by reference during this call, so the list may be moved only after
  // it returns.
  std::optional<os::WindowEnumFailure> failure =
      os::enumerate_top_level_windows([&windows](const os::WindowProbe& probe) {
        if (std::optional<WindowInfo> window = describe_window(probe)) {
          windows.push_back(std::move(*window));
        }
      });
  return enumeration_result(std::move(windows), failure);
}

}  // namespace vistrel::native
