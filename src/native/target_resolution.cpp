/*
 * Finds the process that a selector stands for and joins it with a window and a debugging
 * endpoint. resolve_native_target picks the resolver by selector kind and checks a text selector
 * against the denylist before anything is read from the system; the text resolvers do not repeat
 * that check on the query. Each resolver settles on one pid, loads its details through
 * load_process_details and hands both details and window to target_with_window. The system is read
 * anew on each call and no state is kept here.
 */
#include "native/target_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "core/denylist.hpp"

namespace vistrel::native {

namespace {

using TargetResult = base::Result<NativeTarget, core::CollectError>;

constexpr std::string_view kExeSuffix = ".exe";

core::CollectError protected_denial(std::string_view target) {
  return core::CollectError::denied(std::string(target), std::string(core::DENY_REASON_PROTECTED));
}

// Takes digits up to 4294967295, which keeps the narrowing cast exact. For 4294967296 or +4242 the
// result is absent, and an Auto selector goes on to treat the text as a title.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  const auto value = base::parse_decimal_digits(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::string name_stem(std::string_view lowered_name) {
  if (lowered_name.size() > 3 && lowered_name.ends_with(kExeSuffix)) {
    lowered_name.remove_suffix(kExeSuffix.size());
  }
  return std::string(lowered_name);
}

TargetResult target_with_window(ProcessDetails details, const std::optional<WindowInfo>& window,
                                const ProcessSystem& system) {
  NativeTarget target;
  target.pid = details.pid;
  // The endpoint lookup reads the details, so it has to run before they are moved into the target.
  target.cdp_endpoint = detect_cdp_endpoint(details, system);
  target.details = std::move(details);
  if (window) {
    target.hwnd = window->hwnd;
    target.title = window->title;
    target.rect = window->rect;
  }
  return target;
}

// The first window equal to the needle, else the topmost that contains it.
const WindowInfo* match_title(const std::vector<WindowInfo>& windows, std::string_view needle) {
  const WindowInfo* choice = nullptr;
  for (const WindowInfo& window : windows) {
    // Folding covers ASCII letters alone, and the needle must arrive already folded the same way.
    std::string title = base::ascii_lower(window.title);
    if (title == needle) return &window;
    // A containing title is only remembered, since an equal one may still follow. With Inbox -
    // Mail above Inbox, the needle inbox passes over the first and returns the second.
    if (choice == nullptr && title.find(needle) != std::string::npos) choice = &window;
  }
  return choice;
}

FirstWindowMap first_windows_of(const ProcessSystem& system) {
  FirstWindowMap first_windows;
  auto windows = list_visible_windows(system);
  // A failed window read is not an error here: the executable lookup then ranks by exactness and
  // pid, as if no process had a window.
  if (!windows) return first_windows;
  // try_emplace keeps the entry already present, so each pid holds on to its topmost window.
  for (WindowInfo& window : *windows) first_windows.try_emplace(window.pid, std::move(window));
  return first_windows;
}

}  // namespace

base::Result<void, core::CollectError> check_selector_denylist(std::string_view text) {
  // The text may be a phrase, a bare executable name or a path, so it is put to all three checks
  // whatever the selector kind.
  if (core::is_denied_text(text) || core::is_denied_exe_basename(text) ||
      core::is_denied_path_text(text)) {
    return base::fail(protected_denial(text));
  }
  return {};
}

TargetResult resolve_native_target(const TargetSelector& selector, const ProcessSystem& system) {
  switch (selector.kind) {
    case TargetSelector::Kind::Pid:
      return resolve_by_pid(selector.pid, system);
    case TargetSelector::Kind::Title:
      // The result is true when the text is allowed; the negated test enters the branch with the
      // denial as its error.
      if (auto denied = check_selector_denylist(selector.text); !denied) {
        return base::fail(std::move(denied).error());
      }
      return resolve_by_title(selector.text, system);
    case TargetSelector::Kind::Exe:
      if (auto denied = check_selector_denylist(selector.text); !denied) {
        return base::fail(std::move(denied).error());
      }
      return resolve_by_exe(selector.text, system);
    case TargetSelector::Kind::Auto:
      break;
  }
  std::string_view text = base::trim_white_space(selector.text);
  if (text.empty()) return base::fail(core::CollectError::not_found("empty target selector"));
  if (auto denied = check_selector_denylist(text); !denied) {
    return base::fail(std::move(denied).error());
  }
  // A text that parses as a pid is settled here, whatever the outcome. A window titled 2024 can
  // therefore be reached by a Title selector but not by an Auto one.
  if (std::optional<std::uint32_t> pid = parse_pid(text)) return resolve_by_pid(*pid, system);
  TargetResult by_title = resolve_by_title(text, system);
  // Only NotFound leads on to the executable lookup. A denial or a failed window read is returned
  // as it is, so the second lookup cannot hide it.
  if (!by_title && by_title.error().kind == core::CollectError::Kind::NotFound) {
    return resolve_by_exe(text, system);
  }
  return by_title;
}

TargetResult resolve_native_pid(std::uint32_t pid, const ProcessSystem& system) {
  return resolve_native_target(TargetSelector::by_pid(pid), system);
}

TargetResult resolve_native_selector(std::string_view text, const ProcessSystem& system) {
  return resolve_native_target(TargetSelector::automatic(std::string(text)), system);
}

TargetResult resolve_by_pid(std::uint32_t pid, const ProcessSystem& system) {
  auto details = load_process_details(pid, system);
  if (!details) return base::fail(std::move(details).error());
  // The details come first because their descendants are needed to find a window when the process
  // has none itself.
  std::optional<WindowInfo> window = window_for_process(pid, details->descendants, system);
  if (window && core::is_denied_text(window->title)) {
    return base::fail(protected_denial(window->title));
  }
  return target_with_window(std::move(*details), window, system);
}

TargetResult resolve_by_title(std::string_view query, const ProcessSystem& system) {
  std::string_view trimmed = base::trim_white_space(query);
  // An empty needle is contained in every title and would pick the topmost window.
  if (trimmed.empty()) return base::fail(core::CollectError::not_found("empty window title query"));
  std::string needle = base::ascii_lower(trimmed);
  auto windows = list_visible_windows(system);
  if (!windows) return base::fail(std::move(windows).error());
  const WindowInfo* chosen = match_title(*windows, needle);
  if (chosen == nullptr) {
    return base::fail(
        core::CollectError::not_found(fmt::format("no visible window matching title `{}`", query)));
  }
  // The query alone cannot show this: a short harmless text may be part of a protected title. The
  // denial ends the lookup, with no move to the next matching window.
  if (core::is_denied_text(chosen->title)) return base::fail(protected_denial(chosen->title));
  auto details = load_process_details(chosen->pid, system);
  if (!details) return base::fail(std::move(details).error());
  return target_with_window(std::move(*details), *chosen, system);
}

TargetResult resolve_by_exe(std::string_view query, const ProcessSystem& system) {
  std::string_view trimmed = base::trim_white_space(query);
  std::string lowered = base::ascii_lower(trimmed);
  std::string stem = lowered;
  // Chrome.EXE becomes the name chrome.exe and the stem chrome. A bare .exe leaves an empty stem,
  // which would be contained in every name, so it is refused below.
  if (stem.ends_with(kExeSuffix)) stem.resize(stem.size() - kExeSuffix.size());
  if (trimmed.empty() || stem.empty()) {
    return base::fail(core::CollectError::not_found("empty executable query"));
  }
  auto table = snapshot_processes(system);
  if (!table) return base::fail(std::move(table).error());
  FirstWindowMap first_windows = first_windows_of(system);

  std::vector<ExeCandidate> candidates;
  // Candidates point into the table, which must stay alive and unchanged until the best one has
  // been used.
  for (const auto& [pid, entry] : table->by_pid) {
    if (exe_candidate_matches(lowered, stem, entry)) candidates.push_back({pid, &entry});
  }
  if (candidates.empty()) {
    return base::fail(
        core::CollectError::not_found(fmt::format("no process matching `{}`", query)));
  }
  // The pid in the key breaks ties, so the unordered walk does not affect the result. For
  // chrome.exe, a windowed pid 61 has the key {false, false, 61}, ahead of {false, true, 50}
  // without a window and {true, false, 40} for chrome_proxy.exe.
  auto best = std::min_element(candidates.begin(), candidates.end(),
                               [&](const ExeCandidate& a, const ExeCandidate& b) {
                                 return exe_candidate_key(lowered, stem, first_windows, a) <
                                        exe_candidate_key(lowered, stem, first_windows, b);
                               });

  // The best candidate is the sole one tried; if its details cannot be loaded, the runner-up does
  // not take its place.
  auto details = load_process_details(best->pid, system);
  if (!details) return base::fail(std::move(details).error());
  std::optional<WindowInfo> window;
  if (auto first = first_windows.find(best->pid); first != first_windows.end()) {
    window = first->second;
  } else {
    window = window_for_process(best->pid, details->descendants, system);
  }
  return target_with_window(std::move(*details), window, system);
}

bool exe_candidate_matches(std::string_view lowered_query, std::string_view query_stem,
                           const ProcessEntry& entry) {
  // A denied process is no candidate at all, so a partial query such as relay cannot reach
  // relay-dock.exe.
  if (core::is_denied_exe_basename(entry.exe) || core::is_denied_path_text(entry.exe)) {
    return false;
  }
  std::string name = base::ascii_lower(entry.exe);
  std::string stem = name_stem(name);
  // Containment is tested on the stem, so the query exe does not match launcher.exe through its
  // suffix, yet does match FlexEdit.exe.
  return name == lowered_query || stem.find(query_stem) != std::string::npos;
}

ExeCandidateKey exe_candidate_key(std::string_view lowered_query, std::string_view query_stem,
                                  const FirstWindowMap& first_windows,
                                  const ExeCandidate& candidate) {
  std::string name = base::ascii_lower(candidate.entry->exe);
  bool exact = name == lowered_query || name_stem(name) == query_stem;
  // Both flags are negated because false sorts before true and the smallest key wins.
  return {!exact, !first_windows.contains(candidate.pid), candidate.pid};
}

}  // namespace vistrel::native
