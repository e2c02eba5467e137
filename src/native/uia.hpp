#pragma once

// The UI tree of a native window through UI Automation: the control view walked on a detached
// worker thread, flattened into nodes in pre-order under a deadline and three size limits. The
// walk itself runs over `UiaElement`, so that it can be driven by COM on Windows and by an
// in-memory tree in tests.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/saturating.hpp"
#include "core/collect_error.hpp"
#include "model/snapshot.hpp"

namespace vistrel::native {

inline constexpr int MAX_UIA_WORKERS = 4;
inline constexpr std::uint64_t MIN_UIA_TIMEOUT_MS = 250;
inline constexpr std::uint16_t UIA_MAX_DEPTH = 24;
inline constexpr std::uint64_t UIA_MAX_VISITED = 8000;
inline constexpr std::size_t UIA_MAX_NODES = 2000;
inline constexpr std::size_t UIA_MAX_VALUE_CHARS = 512;
inline constexpr std::string_view UIA_COLLECTOR = "native-uia";

inline constexpr int UIA_TITLE_BAR = 50037;
inline constexpr int UIA_MENU_BAR = 50010;
inline constexpr int UIA_THUMB = 50027;

inline constexpr int UIA_TOGGLE_ON = 1;
inline constexpr int UIA_TOGGLE_INDETERMINATE = 2;
inline constexpr int UIA_COLLAPSED = 0;
inline constexpr int UIA_EXPANDED = 1;

struct UiaCapture {
  std::optional<std::uint64_t> total_count{};
  std::vector<model::UiNode> nodes{};
  bool truncated = false;
  std::optional<std::string> focused{};
  // Positions in `nodes` of the values cut at UIA_MAX_VALUE_CHARS: such a value may end inside a
  // secret that no rule recognises from its start alone.
  std::vector<std::size_t> cut_values{};
};

struct UiaRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// One element of the control view. Every read answers none when the property or pattern cannot
// be read; the walk then leaves that piece out. Navigation answers none for no element and for
// a failed request alike. Called only on the thread that walks.
class UiaElement {
 public:
  virtual ~UiaElement() = default;
  virtual std::optional<int> control_type() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<bool> has_keyboard_focus() const = 0;
  virtual std::optional<bool> is_enabled() const = 0;
  virtual std::optional<bool> is_offscreen() const = 0;
  virtual std::optional<bool> is_password() const = 0;
  virtual std::optional<int> toggle_state() const = 0;
  virtual std::optional<bool> is_selected() const = 0;
  virtual std::optional<int> expand_collapse_state() const = 0;
  virtual std::optional<std::string> value() const = 0;
  virtual std::optional<UiaRect> bounding_rectangle() const = 0;
  virtual std::unique_ptr<UiaElement> first_child() const = 0;
  virtual std::unique_ptr<UiaElement> next_sibling() const = 0;
};

struct UiaWalkState {
  std::vector<model::UiNode> nodes{};
  std::optional<std::string> focused{};
  base::Deadline deadline{};
  // Elements that were not prunable, emitted or refused because the list was full.
  std::uint64_t emitted = 0;
  std::uint64_t visited = 0;
  bool truncated = false;
  std::vector<std::size_t> cut_values{};  // as in UiaCapture
};

// Appends the nodes below `parent`, whose children sit at `depth`. Never fails; every outcome
// lands in `state`. Keeps its own stack, so a chain as deep as the visited limit is fine.
void walk_uia_children(const UiaElement& parent, std::uint16_t depth, UiaWalkState& state);

// The capture of a whole window whose own element is `window` (not emitted itself).
UiaCapture walk_uia_window(const UiaElement& window, base::Deadline deadline);

bool is_prunable_ui_node(std::string_view role, std::string_view name,
                         const std::optional<std::string>& value,
                         const std::vector<std::string>& states);

// "button", ...; "control" for an id outside the table.
std::string_view uia_role_name(std::optional<int> control_type);

struct UiaValueText {
  std::string text;
  bool cut = false;
};
// Trimmed; none when empty; above 512 characters cut to 511 and "…", and marked as cut.
std::optional<UiaValueText> uia_value_text(std::string_view raw);

// None for a rectangle empty in both directions; sizes saturate at the 32-bit limits.
std::optional<std::array<std::int32_t, 4>> uia_bounds(const UiaRect& rect);

using UiaCaptureResult = base::Result<UiaCapture, core::CollectError>;
// What a worker runs: the whole capture on the worker's thread, bounded by the deadline.
using UiaWorkerTask = std::function<UiaCaptureResult(base::Deadline)>;

// Entry point of the native collector: `NotFound` for a null handle, else a worker over the
// system's UI Automation.
UiaCaptureResult capture_uia_tree(std::intptr_t hwnd, std::uint64_t timeout_ms);

// Admits a worker (at most four alive, refused at once with `Timeout`), starts it detached and
// waits max(timeout_ms, 250) ms for its result. The task must own everything it uses: it may
// outlive the call.
UiaCaptureResult run_uia_worker(UiaWorkerTask task, std::uint64_t timeout_ms);

// Workers alive in the process right now.
int uia_workers_alive();

}  // namespace vistrel::native
