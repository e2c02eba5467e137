#pragma once

// One-line texts that both front ends print: the summary of a saved capture and the lines of
// the target listing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/records.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

// "\"{label}\" ({kind}) | ui=.. logs=.. (.. err) net=.. (.. fail, .. sock) storage=.. |
// id={id} ({size}B)", with " | [WARNING: redaction disabled]" when the snapshot is not redacted.
// Counts are list lengths as they stand.
std::string capture_summary_line(const model::Snapshot& snapshot, std::string_view id,
                                 std::uint64_t size_bytes);

// True when the request failed, carries an error text or has a status above 399.
bool is_failed_request(const model::NetRequest& request);

// "{id} [{kind}] \"{title}\"", then " — {detail}", " (pid={pid})" unless the detail already
// names the pid, and " (cdp={endpoint})".
std::string format_target_line(const model::TargetEntry& entry);

// One line per entry joined with "\n" (none after the last); `empty_hint` when there are none.
std::string format_target_lines(std::span<const model::TargetEntry> entries,
                                std::string_view empty_hint);

}  // namespace vistrel::core
