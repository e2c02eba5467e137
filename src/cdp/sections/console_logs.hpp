#pragma once

// The logs section of a CDP capture: console calls, uncaught exceptions and the browser's own
// log entries, read from the events of the watch window. Sends nothing and never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cdp/client.hpp"
#include "json/value.hpp"
#include "model/snapshot.hpp"

namespace vistrel::cdp {

// Appends one entry per console call, exception and log entry, keeping the newest 500.
void collect_console_logs(const std::vector<CdpEvent>& events, model::Snapshot& snapshot);

// The entry one event makes, if any; events of other methods make none.
std::optional<model::LogEntry> log_entry_from_event(const CdpEvent& event);

// The UTC time of day "HH:MM:SS.mmm" of a protocol time stamp: seconds below 1e11,
// milliseconds above.
std::optional<std::string> format_cdp_timestamp(const json::Value* value);
// "url", "url:line" or "url:line:column", counted from 1 (the protocol counts from 0).
std::optional<std::string> format_source_location(const std::string* url,
                                                  std::optional<std::uint64_t> line,
                                                  std::optional<std::uint64_t> column);
// The location of a stack trace's first call frame.
std::optional<std::string> stack_trace_location(const json::Value* stack_trace);
// One console argument (a remote object) as text.
std::string console_arg_text(const json::Value& argument);

}  // namespace vistrel::cdp
