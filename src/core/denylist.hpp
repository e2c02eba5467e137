#pragma once

// The protected-proxy denylist: the one place where protected names live and where texts, paths,
// process identities and target heads are matched against them. Tests answer true when the input
// is protected; checks answer success or a `Denied` error. Nothing here keeps state or fails
// otherwise; every function may run on any thread.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "core/lexical_path.hpp"
#include "core/path_probe.hpp"
#include "model/records.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

inline constexpr std::string_view DENY_REASON_PROTECTED = "protected by ADR-006 proxy denylist";
inline constexpr std::string_view DENY_REASON_PATH = "path protected by ADR-006 proxy denylist";
inline constexpr std::string_view DENY_REASON_SYMLINK =
    "symlink target protected by ADR-006 proxy denylist";
inline constexpr std::string_view DENY_REASON_METADATA =
    "metadata protected by ADR-006 proxy denylist";

using DenyCheck = base::Result<void, CollectError>;

// The last path piece, ASCII case folded, without one ".exe", is a protected executable name.
bool is_denied_exe_basename(std::string_view text);
// The path's components, compared exactly, end in a protected name or hold a protected folder.
bool is_denied_path_text(std::string_view text);
// Names, selectors, titles, command lines, endpoint texts and metadata values.
bool is_denied_text(std::string_view text);

// Occurrence of `needle` in `haystack` with a boundary character (or the text's end) each side.
bool contains_delimited(std::string_view haystack, std::string_view needle);

// The canonical form of the longest existing leading part of `path` with the rest appended.
std::optional<LexicalPath> canonicalize_existing_prefix(const LexicalPath& path,
                                                        const PathProbe& probe);

// A user-named path, as written, made absolute, canonical and, for a link, its target. The
// denial names `path` as written. The overload with a style and probe is the same check under
// the given platform's rules.
DenyCheck check_path_denied(const std::filesystem::path& path);
DenyCheck check_path_denied(std::string_view path, PathStyle style, const PathProbe& probe);

DenyCheck check_process_identity_denied(std::optional<std::string_view> name,
                                        std::optional<std::string_view> exe_path);
DenyCheck check_process_identity_denied(std::optional<std::string_view> name,
                                        std::optional<std::string_view> exe_path, PathStyle style,
                                        const PathProbe& probe);

// The head's label and executable, label, title, then every extra value in key order.
DenyCheck check_target_meta_denied(const model::TargetMeta& head);
// Title, detail, id; the denial names the title, or the detail when the title is empty.
DenyCheck check_target_entry_denied(const model::TargetEntry& entry);
// The entries none of whose title, detail and id is protected, in their order.
std::vector<model::TargetEntry> filter_denied_targets(std::vector<model::TargetEntry> entries);

}  // namespace vistrel::core
