#pragma once

// The newest lines of log files as log entries, and the heuristic line parser that splits a
// line into an optional timestamp, a level and a message. Each file is read only at its start,
// whose bytes tell its encoding (UTF-8, or UTF-16 as Windows tools write it), and at its end,
// at most LOG_TAIL_BYTES of text, so any file costs two positioned reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/path_text.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "model/snapshot.hpp"

namespace vistrel::native {

inline constexpr std::size_t LOG_TAIL_BYTES = 262144;
inline constexpr std::size_t MAX_LOG_LINE_BYTES = 16384;
inline constexpr std::size_t MAX_LOG_TAIL_ENTRIES = 500;

struct LogTail {
  std::vector<model::LogEntry> entries;  // oldest first
  // Per entry: its line was cut at MAX_LOG_LINE_BYTES (see `mask_cut_messages`).
  std::vector<bool> cut;
  std::uint64_t total_count = 0;  // non-blank lines seen, never below entries.size()
  bool truncated = false;

  friend bool operator==(const LogTail&, const LogTail&) = default;
};

// Every path is checked against the denylist before any file is read; the first failure of any
// file ends the whole tail. The newest `limit` (at most 500) entries of all files are kept.
base::Result<LogTail, core::CollectError> tail_log_files(const std::vector<base::Path>& paths,
                                                         std::size_t limit);

// One file: links and anything but a regular file are refused; the last `byte_budget` bytes
// (0 counts as 1) of its text, decoded to UTF-8 without a byte order mark, are parsed and the
// newest `limit` entries kept.
base::Result<LogTail, core::CollectError> tail_log_file(const base::Path& path, std::size_t limit,
                                                        std::size_t byte_budget);

// A line parsed after its cut to its first MAX_LOG_LINE_BYTES at a character boundary.
struct ParsedLine {
  model::LogEntry entry;
  bool cut = false;  // something was left out
};
ParsedLine parse_capped_line(std::string_view source, std::string_view line,
                             model::LogLevel default_level);

// A cut line's message may end inside a secret that no rule recognises from its start alone (a
// URL's user information before its "@", a key below its length): masks that end in the message
// of every entry whose `cut` flag is set. The capture calls it when it redacts.
void mask_cut_messages(std::span<model::LogEntry> entries, const std::vector<bool>& cut);

// Never fails: a line without a recognisable part is its trimmed text at `default_level`.
model::LogEntry parse_log_line(std::string_view source, std::string_view line,
                               model::LogLevel default_level);

// Bytes of the date and time that start `text`: "DDDD-DD-DD[T ]DD:DD:DD" or "DD:DD:DD", then a
// fraction ("." or "," and digits) and a zone ("Z", "+HH", "+HHMM", "+HH:MM", either sign) when
// present; 0 when none does.
std::size_t timestamp_length(std::string_view text);

}  // namespace vistrel::native
