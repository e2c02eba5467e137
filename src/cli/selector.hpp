#pragma once

// The grammar of target selectors: URL and "cdp:" forms, native target ids, and the label of a
// capture that names only files. Pure functions; nothing here looks at the system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture_request.hpp"
#include "model/records.hpp"

namespace vistrel::cli {

inline constexpr std::string_view NATIVE_ID_PREFIX = "native:pid-";

// The rest after "cdp:" (any ASCII case), trimmed; other texts unchanged.
std::string strip_cdp_prefix(std::string_view text);
bool has_cdp_prefix(std::string_view text);
// "http://", "ws://", "https://" or "wss://", any ASCII case.
bool has_url_scheme(std::string_view text);
// A URL, a bare port of digits, or a text with ":" that parses as an endpoint.
bool is_cdp_endpoint_selector(std::string_view text);

bool has_native_id_prefix(std::string_view text);

struct NativeTargetId {
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> hwnd;

  friend bool operator==(const NativeTargetId&, const NativeTargetId&) = default;
};

// "native:pid-{pid}[-hwnd-{hex}]" with both numbers non-zero; nothing when it does not parse.
std::optional<NativeTargetId> parse_native_target_id(std::string_view selector);

// The last component of the first log path, else of the first storage folder, else "local".
std::string files_only_label(const core::CaptureRequest& request);
// The last component of `path` when it is valid UTF-8 and not blank.
std::optional<std::string> usable_last_component(const std::filesystem::path& path);

// The first entry whose id is "cdp:{q}", whose id (without "cdp:") contains q, or whose title
// or detail contains q, all in ASCII lower case; `lowered_query` is already lowered.
std::optional<model::TargetEntry> match_cdp_target(const std::vector<model::TargetEntry>& entries,
                                                   std::string_view lowered_query);

// The trimmed text, or nothing when it is absent or blank.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

}  // namespace vistrel::cli
