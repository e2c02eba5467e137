#pragma once

// What a user types to name a desktop application (a process id, a window title, an executable
// name, or one text that may be any of these), resolved to one process with the window that
// represents it and the debugging endpoint it exposes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "native/process_inventory.hpp"

namespace vistrel::native {

struct TargetSelector {
  // Auto tries a process id, then a title, then an executable name.
  enum class Kind { Pid, Title, Exe, Auto };

  Kind kind = Kind::Auto;
  std::uint32_t pid = 0;  // Pid
  std::string text{};     // Title, Exe, Auto

  static TargetSelector by_pid(std::uint32_t pid) { return {Kind::Pid, pid, {}}; }
  static TargetSelector by_title(std::string text) { return {Kind::Title, 0, std::move(text)}; }
  static TargetSelector by_exe(std::string text) { return {Kind::Exe, 0, std::move(text)}; }
  static TargetSelector automatic(std::string text) { return {Kind::Auto, 0, std::move(text)}; }
};

// One resolved desktop target, as it was at the moment of resolution. The window may belong to
// a descendant; pid and details are always those of the resolved process.
struct NativeTarget {
  std::uint32_t pid = 0;
  ProcessDetails details{};
  // The three window fields are present together or absent together.
  std::optional<std::intptr_t> hwnd{};
  std::optional<std::string> title{};
  std::optional<WindowRect> rect{};
  // "http://127.0.0.1:{port}".
  std::optional<std::string> cdp_endpoint{};
};

base::Result<NativeTarget, core::CollectError> resolve_native_target(
    const TargetSelector& selector, const ProcessSystem& system = host_process_system());
base::Result<NativeTarget, core::CollectError> resolve_native_pid(
    std::uint32_t pid, const ProcessSystem& system = host_process_system());
base::Result<NativeTarget, core::CollectError> resolve_native_selector(
    std::string_view text, const ProcessSystem& system = host_process_system());

// Denies a selector that names a protected process, path or text.
base::Result<void, core::CollectError> check_selector_denylist(std::string_view text);

base::Result<NativeTarget, core::CollectError> resolve_by_pid(
    std::uint32_t pid, const ProcessSystem& system = host_process_system());
// Exact title (ASCII case folded) wins over the topmost title that contains the query.
base::Result<NativeTarget, core::CollectError> resolve_by_title(
    std::string_view query, const ProcessSystem& system = host_process_system());
// Exact names first, then those with a visible window, then the lowest pid.
base::Result<NativeTarget, core::CollectError> resolve_by_exe(
    std::string_view query, const ProcessSystem& system = host_process_system());

struct ExeCandidate {
  std::uint32_t pid = 0;
  const ProcessEntry* entry = nullptr;
};

// Not exact, no window, pid: ascending, false before true.
struct ExeCandidateKey {
  bool not_exact = false;
  bool no_window = false;
  std::uint32_t pid = 0;

  friend auto operator<=>(const ExeCandidateKey&, const ExeCandidateKey&) = default;
};

using FirstWindowMap = std::unordered_map<std::uint32_t, WindowInfo>;

bool exe_candidate_matches(std::string_view lowered_query, std::string_view query_stem,
                           const ProcessEntry& entry);
ExeCandidateKey exe_candidate_key(std::string_view lowered_query, std::string_view query_stem,
                                  const FirstWindowMap& first_windows,
                                  const ExeCandidate& candidate);

}  // namespace vistrel::native
