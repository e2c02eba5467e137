/*
 * Turns the tree of UI elements below a window into a flat list of nodes, and runs such captures
 * on worker threads with a time limit. The walk goes depth first with its own stack of levels;
 * visit_element decides for each element whether to keep it, replace it by its children, skip its
 * subtree or end the level, and UiaWalkState collects nodes and limits on the way. run_uia_worker
 * claims one of a limited number of slots, starts a detached thread and waits on a shared channel.
 * A worker that outlives the wait keeps its slot until its task returns.
 */
#include "native/uia.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/redact_sentinel.hpp"
#include "native/os/uia.hpp"

namespace vistrel::native {

namespace {

constexpr int kFirstControlType = 50000;
// The position is the control type minus kFirstControlType: 50004 gives index 4, input, and 50033
// gives index 33, pane. Reordering or inserting an entry would shift the roles after it.
constexpr std::array<std::string_view, 41> kRoles = {
    "button",     "calendar", "checkbox", "combobox",    "input",        "link",        "image",
    "listitem",   "list",     "menu",     "menubar",     "menuitem",     "progressbar", "radio",
    "scrollbar",  "slider",   "spinner",  "status",      "tablist",      "tab",         "text",
    "toolbar",    "tooltip",  "tree",     "treeitem",    "custom",       "group",       "thumb",
    "grid",       "dataitem", "document", "splitbutton", "window",       "pane",        "header",
    "headeritem", "table",    "titlebar", "separator",   "semanticzoom", "appbar"};

// A flag that could not be read counts as not set.
bool holds(const std::optional<bool>& flag) { return flag.value_or(false); }

// Title bars always, and the system menu bar and thumbs of the window frame, with their subtrees.
bool is_skipped_element(int control_type, std::string_view name, std::uint16_t depth) {
  if (control_type == UIA_TITLE_BAR) return true;
  bool frame_level = depth <= 1;
  if (control_type == UIA_MENU_BAR && frame_level) return base::ascii_iequals(name, "system");
  return control_type == UIA_THUMB && frame_level;
}

// visit_element looks for the text protected to decide on redaction, and build_node looks for
// focused, so these two spellings must stay in step with them.
std::vector<std::string> element_states(const UiaElement& element) {
  std::vector<std::string> states;
  if (holds(element.has_keyboard_focus())) states.emplace_back("focused");
  // Needs an explicit false; an element whose enabled flag is unknown is not called disabled.
  if (element.is_enabled() == false) states.emplace_back("disabled");
  if (holds(element.is_offscreen())) states.emplace_back("offscreen");
  if (holds(element.is_password())) states.emplace_back("protected");
  auto toggle = element.toggle_state();
  if (toggle == UIA_TOGGLE_ON) states.emplace_back("checked");
  if (toggle == UIA_TOGGLE_INDETERMINATE) states.emplace_back("indeterminate");
  if (holds(element.is_selected())) states.emplace_back("selected");
  auto expansion = element.expand_collapse_state();
  if (expansion == UIA_COLLAPSED) states.emplace_back("collapsed");
  if (expansion == UIA_EXPANDED) states.emplace_back("expanded");
  return states;
}

std::optional<UiaValueText> element_value(const UiaElement& element, bool is_protected) {
  // Returns before the value is asked for, so the text of a password field is not even read.
  if (is_protected) return UiaValueText{std::string(core::REDACTED)};
  auto raw = element.value();
  if (!raw) return std::nullopt;
  return uia_value_text(*raw);
}

bool is_full(const UiaWalkState& state) { return state.nodes.size() >= UIA_MAX_NODES; }

// What the walk does after looking at one element.
enum class Step { EndLevel, NextSibling, SameDepth, OneDeeper };

// A limit or the deadline ended this level.
Step cut_level(UiaWalkState& state) {
  // EndLevel closes the innermost level alone. Outer levels go on to their next sibling, which
  // then meets the same limit unless it is skipped.
  state.truncated = true;
  return Step::EndLevel;
}

model::UiNode build_node(const UiaElement& element, std::string name, std::string_view role,
                         std::vector<std::string> states, std::optional<std::string> value,
                         std::uint16_t depth, UiaWalkState& state) {
  model::UiNode node;
  // The id is one more than the node's index, so it must be formed before the node is appended:
  // the first node is e1 at index 0.
  node.id = fmt::format("e{}", state.nodes.size() + 1);
  bool focused = std::find(states.begin(), states.end(), "focused") != states.end();
  // Several elements may report focus; the first one met, which is the outer one when they are
  // nested, is kept.
  if (focused && !state.focused) state.focused = node.id;
  if (auto rect = element.bounding_rectangle()) node.bounds = uia_bounds(*rect);
  node.role = std::string(role);
  node.name = std::move(name);
  node.states = std::move(states);
  node.value = std::move(value);
  node.depth = depth;
  return node;
}

Step visit_element(const UiaElement& element, std::uint16_t depth, UiaWalkState& state) {
  if (base::is_expired(state.deadline)) return cut_level(state);
  if (state.visited >= UIA_MAX_VISITED) return cut_level(state);
  // Skipped and pruned elements count as visits too, which bounds the work on trees that yield few
  // nodes.
  ++state.visited;
  // An unreadable type becomes 0, which maps to the role control. That role is not prunable, so
  // such an element is kept.
  int control_type = element.control_type().value_or(0);
  std::string name(base::trim_white_space(element.name().value_or(std::string())));
  if (is_skipped_element(control_type, name, depth)) return Step::NextSibling;
  std::string_view role = uia_role_name(control_type);
  std::vector<std::string> states = element_states(element);
  bool is_protected = std::find(states.begin(), states.end(), "protected") != states.end();
  std::optional<UiaValueText> found = element_value(element, is_protected);
  std::optional<std::string> value;
  if (found) value = std::move(found->text);
  if (is_prunable_ui_node(role, name, value, states)) {
    if (is_full(state)) return cut_level(state);
    // The pruned element leaves no node and its children take its place at its own depth.
    return Step::SameDepth;
  }
  // Counted before the limit check, so elements met after the list is full still add to the total.
  ++state.emitted;
  if (is_full(state)) return cut_level(state);
  state.nodes.push_back(build_node(element, std::move(name), role, std::move(states),
                                   std::move(value), depth, state));
  // Stores the index of the node just appended, not its id; a cut value on e3 is recorded as 2.
  if (found && found->cut) state.cut_values.push_back(state.nodes.size() - 1);
  if (is_full(state)) return cut_level(state);
  // Descending even with no visits left lets the first unvisited child mark the cut.
  return Step::OneDeeper;
}

// One open level: the child being looked at and the depth of its siblings.
struct Level {
  std::unique_ptr<UiaElement> current;
  std::uint16_t depth = 0;
  // Set once the current child has been handled, so that the next turn of the walk moves to its
  // sibling. A fresh level starts with false because its first child has not been looked at.
  bool done_with_current = false;
};

void open_level(const UiaElement& parent, std::uint16_t depth, UiaWalkState& state,
                std::vector<Level>& levels) {
  if (depth > UIA_MAX_DEPTH) {
    state.truncated = true;
    return;
  }
  if (auto child = parent.first_child()) levels.push_back(Level{std::move(child), depth, false});
}

// Moves the innermost level on to its next sibling; false when the level has ended.
bool advance_level(Level& level) {
  // The first child of a new level is still waiting to be visited, so there is nothing to move
  // past.
  if (!level.done_with_current) return true;
  auto next = level.current->next_sibling();
  if (!next) return false;
  level.current = std::move(next);
  level.done_with_current = false;
  return true;
}

}  // namespace

std::string_view uia_role_name(std::optional<int> control_type) {
  if (!control_type) return "control";
  int index = *control_type - kFirstControlType;
  if (index < 0 || index >= static_cast<int>(kRoles.size())) return "control";
  return kRoles[static_cast<std::size_t>(index)];
}

bool is_prunable_ui_node(std::string_view role, std::string_view name,
                         const std::optional<std::string>& value,
                         const std::vector<std::string>& states) {
  static constexpr std::array<std::string_view, 5> kPrunableRoles = {"pane", "group", "custom",
                                                                     "scrollbar", "separator"};
  bool prunable_role =
      std::find(kPrunableRoles.begin(), kPrunableRoles.end(), role) != kPrunableRoles.end();
  // A value or a state keeps an otherwise empty container, so a focused pane without a name still
  // appears.
  return prunable_role && base::trim_white_space(name).empty() && !value && states.empty();
}

std::optional<UiaValueText> uia_value_text(std::string_view raw) {
  std::string_view trimmed = base::trim_white_space(raw);
  // Blank text counts as no value, which lets an empty container with a blank value be pruned.
  if (trimmed.empty()) return std::nullopt;
  if (base::count_chars(trimmed) > UIA_MAX_VALUE_CHARS) {
    return UiaValueText{base::truncate_chars(trimmed, UIA_MAX_VALUE_CHARS), true};
  }
  return UiaValueText{std::string(trimmed)};
}

std::optional<std::array<std::int32_t, 4>> uia_bounds(const UiaRect& rect) {
  if (rect.right <= rect.left && rect.bottom <= rect.top) return std::nullopt;
  auto span = [](std::int32_t from, std::int32_t to) {
    // The difference is taken in 64 bits because it may not fit in 32: from -2000000000 to
    // 2000000000 is 4000000000, which is clamped to 2147483647.
    std::int64_t size = static_cast<std::int64_t>(to) - from;
    size = std::clamp<std::int64_t>(size, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(size);
  };
  return std::array<std::int32_t, 4>{rect.left, rect.top, span(rect.left, rect.right),
                                     span(rect.top, rect.bottom)};
}

void walk_uia_children(const UiaElement& parent, std::uint16_t depth, UiaWalkState& state) {
  // Pruned elements do not add to the depth, so nesting can go deeper than UIA_MAX_DEPTH. Keeping
  // the levels in a vector spares the call stack from that.
  std::vector<Level> levels;
  open_level(parent, depth, state, levels);
  while (!levels.empty()) {
    if (!advance_level(levels.back())) {
      levels.pop_back();
      continue;
    }
    Level& level = levels.back();
    Step step = visit_element(*level.current, level.depth, state);
    if (step == Step::EndLevel) {
      levels.pop_back();
      continue;
    }
    // Must be set before open_level, which may grow the vector and leave this reference dangling.
    level.done_with_current = true;
    if (step == Step::NextSibling) continue;
    std::uint16_t child_depth = step == Step::OneDeeper ? level.depth + 1 : level.depth;
    // Refers to the element on the heap, not to its Level, so it stays valid when the vector moves
    // its entries.
    const UiaElement& element = *level.current;
    open_level(element, child_depth, state, levels);
  }
}

UiaCapture walk_uia_window(const UiaElement& window, base::Deadline deadline) {
  UiaWalkState state;
  state.deadline = deadline;
  // The window itself gives no node; its direct children are depth 0.
  walk_uia_children(window, 0, state);
  UiaCapture capture;
  // The total has to be taken before the nodes are moved out. It can exceed the list, since
  // elements that no longer fitted were counted.
  capture.total_count = std::max<std::uint64_t>(state.emitted, state.nodes.size());
  capture.nodes = std::move(state.nodes);
  capture.truncated = state.truncated;
  capture.focused = std::move(state.focused);
  capture.cut_values = std::move(state.cut_values);
  return capture;
}

namespace {

std::atomic<int> g_live_workers{0};

// One admitted worker's claim on the process-wide count, released wherever it is dropped.
class WorkerSlot {
 public:
  static std::optional<WorkerSlot> try_take() {
    int seen = g_live_workers.load();
    while (seen < MAX_UIA_WORKERS) {
      // A failed exchange reloads the count into seen, so the loop tests the limit again before
      // the next attempt. Checking and adding in separate steps could admit two workers to the
      // last slot.
      if (g_live_workers.compare_exchange_weak(seen, seen + 1)) return WorkerSlot();
    }
    return std::nullopt;
  }
  // The source gives up its claim, so the count goes down once however often the slot is handed
  // on.
  WorkerSlot(WorkerSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  WorkerSlot& operator=(WorkerSlot&&) = delete;
  ~WorkerSlot() {
    if (held_) g_live_workers.fetch_sub(1);
  }

 private:
  // Private because constructing a slot does not raise the count; try_take does that first.
  WorkerSlot() = default;
  bool held_ = true;
};

// Carries the single result from the worker to the caller; the caller may have stopped
// waiting by the time it arrives.
struct ResultChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<UiaCaptureResult> result;
  bool closed = false;
};

// The worker's end: closing it without a result tells the caller the worker died.
class ResultSender {
 public:
  explicit ResultSender(std::shared_ptr<ResultChannel> channel) : channel_(std::move(channel)) {}
  ResultSender(ResultSender&&) noexcept = default;
  ResultSender& operator=(ResultSender&&) = delete;
  ~ResultSender() {
    // A sender that was moved from has no channel and must not close the one its successor uses.
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    // Set after a successful send as well, so closed alone does not mean failure.
    channel_->closed = true;
    channel_->ready.notify_all();
  }
  void send(UiaCaptureResult result) {
    std::lock_guard lock(channel_->mutex);
    channel_->result.emplace(std::move(result));
    channel_->ready.notify_all();
  }

 private:
  std::shared_ptr<ResultChannel> channel_;
};

void uia_worker_main(ResultSender sender, UiaWorkerTask task, std::uint64_t ms, WorkerSlot slot) {
  os::name_uia_worker_thread();
  base::Deadline deadline = base::deadline_after(ms);
  try {
    sender.send(task(deadline));
  } catch (...) {
    // Nothing is sent: the caller learns from the closed channel that the worker died.
  }
  { WorkerSlot released = std::move(slot); }
}

UiaCaptureResult wait_for_result(ResultChannel& channel, std::uint64_t ms) {
  // Measured separately from the worker's deadline, so a task that overruns its own cannot hold
  // the caller.
  base::Deadline deadline = base::deadline_after(ms);
  std::unique_lock lock(channel.mutex);
  // The condition is tested before sleeping and after each wake-up, so a result that arrived
  // before the wait began is not missed.
  channel.ready.wait_until(lock, deadline, [&] { return channel.result || channel.closed; });
  // The result is looked at first because the channel may be closed by now too.
  if (channel.result) return std::move(*channel.result);
  if (channel.closed) {
    return base::fail(core::CollectError::other("UIA worker thread exited unexpectedly"));
  }
  return base::fail(core::CollectError::timeout(std::string(UIA_COLLECTOR), ms));
}

}  // namespace

int uia_workers_alive() { return g_live_workers.load(); }

UiaCaptureResult run_uia_worker(UiaWorkerTask task, std::uint64_t timeout_ms) {
  // The raised value serves the worker, the wait and the timeout message alike.
  std::uint64_t ms = std::max(timeout_ms, MIN_UIA_TIMEOUT_MS);
  auto slot = WorkerSlot::try_take();
  // With all slots taken the call fails at once, without waiting, and reports the same timeout
  // error as a slow capture.
  if (!slot) return base::fail(core::CollectError::timeout(std::string(UIA_COLLECTOR), ms));
  // Shared ownership lets a late worker lock the mutex and store its result after the caller has
  // given up and returned.
  auto channel = std::make_shared<ResultChannel>();
  try {
    // If the thread cannot start, the slot is released with the destroyed arguments or with the
    // local optional, so a failed start does not use up capacity.
    std::thread worker(uia_worker_main, ResultSender(channel), std::move(task), ms,
                       std::move(*slot));
    // Joining would make the caller wait for a stuck worker; the channel is the one link needed
    // between them.
    worker.detach();
  } catch (const std::system_error& error) {
    return base::fail(core::CollectError::other(
        fmt::format("failed to spawn UIA thread: {}", error.code().message())));
  } catch (const std::exception& error) {
    return base::fail(
        core::CollectError::other(fmt::format("failed to spawn UIA thread: {}", error.what())));
  }
  return wait_for_result(*channel, ms);
}

UiaCaptureResult capture_uia_tree(std::intptr_t hwnd, std::uint64_t timeout_ms) {
  // Refused before a slot is taken or a thread started.
  if (hwnd == 0) return base::fail(core::CollectError::not_found("invalid null window handle"));
  return run_uia_worker(
      [hwnd](base::Deadline deadline) { return os::uia_capture_window(hwnd, deadline); },
      timeout_ms);
}

}  // namespace vistrel::native
