/*
 * Builds log entries from three kinds of browser events. collect_console_logs passes each event to
 * log_entry_from_event, which picks a builder by method name; a builder returns nothing when no
 * message can be made, and the event is then passed over. The new entries are gathered first and
 * appended in one go, which also applies the size limit. The helpers for times and places return
 * nothing for unusable input, so an entry can lack either and still be kept.
 */
#include "cdp/sections/console_logs.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/text.hpp"
#include "base/time.hpp"
#include "cdp/sections/protocol_json.hpp"
#include "json/writer.hpp"

namespace vistrel::cdp {
namespace {

using model::LogLevel;

// The last millisecond of the year 262142, the end of the usual date-time range.
const std::int64_t LAST_REPRESENTABLE_MILLIS = base::days_from_civil(262143, 1, 1) * 86400000 - 1;

// Types without a case of their own become info. That includes "warn", because the protocol's name
// for console.warn calls is "warning".
LogLevel console_level(std::string_view type) {
  std::string lower = base::ascii_lower(type);
  if (lower == "error" || lower == "assert") return LogLevel::error;
  if (lower == "warning") return LogLevel::warn;
  if (lower == "debug" || lower == "trace") return LogLevel::debug;
  return LogLevel::info;
}

LogLevel browser_log_level(std::string_view level) {
  std::string lower = base::ascii_lower(level);
  if (lower == "error") return LogLevel::error;
  if (lower == "warning") return LogLevel::warn;
  if (lower == "debug" || lower == "verbose") return LogLevel::debug;
  return LogLevel::info;
}

std::optional<std::string> timestamp_of(const json::Value* holder) {
  const json::Value* stamp = member(holder, "timestamp");
  if (stamp == nullptr) return std::nullopt;
  return format_cdp_timestamp(stamp);
}

std::optional<model::LogEntry> console_entry(const json::Value& params) {
  const std::string* type = member_string(&params, "type");
  const json::Value::Array* args = member_array(&params, "args");
  if (args == nullptr) return std::nullopt;
  std::string message;
  // The separator depends on the position and not on the text so far, so empty arguments keep
  // their spaces. Two empty strings give " ", which passes the check below, while a single one
  // gives no entry.
  for (std::size_t i = 0; i < args->size(); ++i) {
    if (i > 0) message += ' ';
    message += console_arg_text((*args)[i]);
  }
  if (message.empty()) return std::nullopt;
  model::LogEntry entry;
  entry.source = "console";
  entry.message = std::move(message);
  entry.timestamp = timestamp_of(&params);
  entry.location = stack_trace_location(member(&params, "stackTrace"));
  // A missing type is read as "log" and so ends up as info.
  entry.level = console_level(type == nullptr ? "log" : *type);
  return entry;
}

// Joins the event's text with the detail of the thrown value. The detail is the description or,
// failing that, a value that is a string; a thrown number such as 42 gives none. With only one of
// the two parts, that part is the message.
std::optional<std::string> exception_message(const json::Value* details) {
  const json::Value* exception = member(details, "exception");
  std::optional<std::string> detail = non_blank_trimmed(member_string(exception, "description"));
  if (!detail) detail = non_blank_trimmed(member_string(exception, "value"));
  std::optional<std::string> text = non_blank_trimmed(member_string(details, "text"));
  if (!detail) return text;
  if (!text) return detail;
  // Avoids saying the same thing twice: with the text "Uncaught" and the description "Uncaught
  // TypeError: x", the description stands alone. The comparison is case-sensitive.
  if (detail->find(*text) != std::string::npos) return detail;
  // A bare "Uncaught" reads as a prefix, as in "Uncaught Error: x". Longer texts get a colon:
  // "Uncaught (in promise): Error: x".
  if (base::ascii_iequals(*text, "uncaught")) return fmt::format("Uncaught {}", *detail);
  return fmt::format("{}: {}", *text, *detail);
}

std::optional<model::LogEntry> exception_entry(const json::Value& params) {
  const json::Value* details = member(&params, "exceptionDetails");
  if (details == nullptr) return std::nullopt;
  std::optional<std::string> message = exception_message(details);
  if (!message) return std::nullopt;
  model::LogEntry entry;
  entry.source = "pageerror";
  entry.message = std::move(*message);
  entry.timestamp = timestamp_of(&params);
  entry.location =
      format_source_location(member_string(details, "url"), member_u64(details, "lineNumber"),
                             member_u64(details, "columnNumber"));
  // The stack is consulted only when the details have no usable url, so a url without a line
  // number still wins over a more exact frame.
  if (!entry.location) entry.location = stack_trace_location(member(details, "stackTrace"));
  entry.level = LogLevel::error;
  return entry;
}

std::optional<model::LogEntry> browser_log_entry(const json::Value& params) {
  const json::Value* inner = member(&params, "entry");
  // The fields may sit in an "entry" member or directly in the params; everything below reads from
  // whichever was found.
  const json::Value* log = inner != nullptr ? inner : &params;
  std::optional<std::string> message = non_blank_trimmed(member_string(log, "text"));
  if (!message) return std::nullopt;
  const std::string* level = member_string(log, "level");
  const std::string* source = member_string(log, "source");
  model::LogEntry entry;
  // The trimmed copy only decides whether the source is blank; a source that isn't is stored with
  // its spaces.
  entry.source = source != nullptr && non_blank_trimmed(source) ? *source : "log";
  entry.message = std::move(*message);
  entry.timestamp = timestamp_of(log);
  entry.location =
      format_source_location(member_string(log, "url"), member_u64(log, "lineNumber"), {});
  if (!entry.location) entry.location = stack_trace_location(member(log, "stackTrace"));
  entry.level = browser_log_level(level == nullptr ? "info" : *level);
  return entry;
}

}  // namespace

std::optional<model::LogEntry> log_entry_from_event(const CdpEvent& event) {
  if (event.method == "Runtime.consoleAPICalled") return console_entry(event.params);
  if (event.method == "Runtime.exceptionThrown") return exception_entry(event.params);
  if (event.method == "Log.entryAdded") return browser_log_entry(event.params);
  return std::nullopt;
}

void collect_console_logs(const std::vector<CdpEvent>& events, model::Snapshot& snapshot) {
  std::vector<model::LogEntry> fresh;
  for (const CdpEvent& event : events) {
    if (auto entry = log_entry_from_event(event)) fresh.push_back(std::move(*entry));
  }
  model::LogsSection& logs = snapshot.logs;
  append_keeping_newest(logs.entries, logs.total_count, logs.truncated, std::move(fresh),
                        model::MAX_LOG_ENTRIES);
}

std::optional<std::string> format_cdp_timestamp(const json::Value* value) {
  // as_f64 gives nothing for a value that isn't a number, so a quoted "12" is turned down here as
  // well.
  std::optional<double> number = value == nullptr ? std::nullopt : value->as_f64();
  if (!number || !std::isfinite(*number) || *number <= 0) return std::nullopt;
  // Two units share one field and are told apart by size. 45296.789 is below 1e11, so it counts as
  // seconds and becomes 45296789 ms, or 12:34:56.789. As milliseconds 1e11 falls in 1973, as
  // seconds some 3000 years ahead, so present-day stamps of either unit land on the right side.
  double millis = std::round(*number < 1e11 ? *number * 1000 : *number);
  // This has to come before the cast below, since converting a double that doesn't fit the integer
  // type is undefined behaviour.
  if (millis > static_cast<double>(LAST_REPRESENTABLE_MILLIS)) return std::nullopt;
  return base::format_time_of_day_millis(base::from_unix_millis(static_cast<std::int64_t>(millis)));
}

std::optional<std::string> format_source_location(const std::string* url,
                                                  std::optional<std::uint64_t> line,
                                                  std::optional<std::uint64_t> column) {
  std::optional<std::string> place = non_blank_trimmed(url);
  if (!place) return std::nullopt;
  // Without a line the column is dropped too, because "url:column" would read as a line.
  if (!line) return place;
  if (!column) return fmt::format("{}:{}", *place, *line + 1);
  return fmt::format("{}:{}:{}", *place, *line + 1, *column + 1);
}

std::optional<std::string> stack_trace_location(const json::Value* stack_trace) {
  const json::Value::Array* frames = member_array(stack_trace, "callFrames");
  if (frames == nullptr || frames->empty()) return std::nullopt;
  // Only the innermost frame is tried. If its url is missing or blank, the result is empty even
  // when later frames have one.
  const json::Value& first = frames->front();
  return format_source_location(member_string(&first, "url"), member_u64(&first, "lineNumber"),
                                member_u64(&first, "columnNumber"));
}

std::string console_arg_text(const json::Value& argument) {
  // A "value" member wins even when it is null, which prints as "null". An undefined argument has
  // no such member and gets its text from "type" below.
  if (const json::Value* value = argument.find("value")) {
    switch (value->kind()) {
      case json::Value::Kind::null:
        return "null";
      case json::Value::Kind::boolean:
        return *value->as_bool() ? "true" : "false";
      case json::Value::Kind::string:
        return *value->as_string();
      case json::Value::Kind::array:
      case json::Value::Kind::object:
        return json::to_json_text(*value);
      default:
        return number_text(*value);
    }
  }
  // Tried from the most to the least telling. NaN, for example, has no JSON form and arrives as an
  // unserializableValue.
  for (std::string_view key : {"unserializableValue", "description", "className", "type"}) {
    if (const std::string* text = member_string(&argument, key)) return *text;
  }
  return {};
}

}  // namespace vistrel::cdp
