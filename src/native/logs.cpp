#include "native/logs.hpp"

#include <algorithm>
#include <array>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "base/text_encoding.hpp"
#include "core/denylist.hpp"
#include "native/named_file.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;
using model::LogEntry;
using model::LogLevel;

constexpr std::size_t kFirstRingReserve = 64;
constexpr std::size_t kLevelPiecesSearched = 8;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `pattern` uses 'D' for an ASCII digit and '*' for any byte; other bytes must match exactly.
bool matches_shape(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char want = pattern[i];
    if (want == 'D' ? !is_digit(text[i]) : want != '*' && want != text[i]) return false;
  }
  return true;
}

bool starts_with_date_time(std::string_view text) {
  return matches_shape(text, "DDDD-DD-DD*DD:DD:DD") && (text[10] == 'T' || text[10] == ' ');
}

// Byte offset of the first white-space character at or after `from`, or the text's size.
std::size_t find_white_space(std::string_view text, std::size_t from) {
  for (std::size_t offset = from; offset < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, offset);
    if (base::is_white_space(c.code_point)) return offset;
    offset += c.length;
  }
  return text.size();
}

struct TimestampSplit {
  std::optional<std::string_view> timestamp;
  std::string_view rest;
};

TimestampSplit split_timestamp(std::string_view s) {
  if (s.starts_with('[')) {
    const std::size_t close = s.find(']');
    if (close != std::string_view::npos) {
      const std::string_view inner = s.substr(1, close - 1);
      if (looks_like_timestamp(inner)) {
        return {inner, base::trim_white_space_start(s.substr(close + 1))};
      }
    }
  }
  // A date and time may hold a space, so its word ends only after its first 19 bytes (with any
  // fraction or zone); otherwise the first word is tried.
  const bool date_time = starts_with_date_time(s);
  const std::size_t word_end = find_white_space(s, date_time ? 19 : 0);
  const std::string_view word = s.substr(0, word_end);
  if (date_time || looks_like_timestamp(word)) {
    return {word, base::trim_white_space_start(s.substr(word_end))};
  }
  return {std::nullopt, s};
}

std::optional<LogLevel> level_of_piece(std::string_view piece) {
  struct Named {
    std::string_view piece;
    LogLevel level;
  };
  static constexpr std::array<Named, 15> kTable{{
      {"ERR", LogLevel::error},
      {"CRIT", LogLevel::error},
      {"ERROR", LogLevel::error},
      {"FATAL", LogLevel::error},
      {"PANIC", LogLevel::error},
      {"CRITICAL", LogLevel::error},
      {"EXCEPTION", LogLevel::error},
      {"WRN", LogLevel::warn},
      {"WARN", LogLevel::warn},
      {"WARNING", LogLevel::warn},
      {"INF", LogLevel::info},
      {"INFO", LogLevel::info},
      {"DBG", LogLevel::debug},
      {"DEBUG", LogLevel::debug},
      {"TRACE", LogLevel::debug},
  }};
  for (const Named& named : kTable) {
    if (named.piece == piece) return named.level;
  }
  return std::nullopt;
}

bool is_ascii_alnum(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The level named by one of the first pieces between non-alphanumeric characters.
std::optional<LogLevel> level_of_first_pieces(std::string_view upper) {
  std::size_t piece_start = 0;
  std::size_t pieces = 0;
  for (std::size_t offset = 0; offset < upper.size() && pieces < kLevelPiecesSearched;) {
    if (is_ascii_alnum(upper[offset])) {
      ++offset;
      continue;
    }
    if (auto level = level_of_piece(upper.substr(piece_start, offset - piece_start))) return level;
    ++pieces;
    offset += base::decode_utf8(upper, offset).length;
    piece_start = offset;
  }
  if (pieces < kLevelPiecesSearched) return level_of_piece(upper.substr(piece_start));
  return std::nullopt;
}

LogLevel find_level(std::string_view rest, LogLevel default_level) {
  std::string upper(rest);
  std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
  if (auto level = level_of_first_pieces(upper)) return *level;
  for (std::string_view alarm : {"TRACEBACK", "UNHANDLED", "SEGFAULT"}) {
    if (upper.find(alarm) != std::string::npos) return LogLevel::error;
  }
  return default_level;
}

// The newest entries of one file, oldest first once taken out.
class EntryRing {
 public:
  explicit EntryRing(std::size_t limit) : limit_(limit) {
    entries_.reserve(std::min(limit, kFirstRingReserve));
  }

  void push(LogEntry entry) {
    if (limit_ == 0) return;
    if (entries_.size() < limit_) {
      entries_.push_back(std::move(entry));
      return;
    }
    entries_[oldest_] = std::move(entry);
    oldest_ = (oldest_ + 1) % limit_;
  }

  std::vector<LogEntry> take() && {
    std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(oldest_),
                entries_.end());
    return std::move(entries_);
  }

 private:
  std::size_t limit_;
  std::size_t oldest_ = 0;
  std::vector<LogEntry> entries_;
};

std::string source_name(const base::Path& path) {
  if (auto name = base::path_to_utf8_checked(path.filename())) return *name;
  return "log";
}

// The file's last `budget` bytes of text, decoded. Its first bytes tell the encoding, and its
// byte order mark is no part of the text. Each decoded byte takes at most one code unit, so that
// many units from the end hold the window; a half unit at the end is still being written.
// `cut` tells whether text came before the window.
base::Result<std::string, CollectError> read_tail_text(const base::ReadOnlyFile& file,
                                                       std::size_t budget, bool& cut) {
  auto size = file.size();
  if (!size) return base::fail(CollectError::io(size.error()));
  auto leading = file.read_range(0, base::ENCODING_PROBE_BYTES);
  if (!leading) return base::fail(CollectError::io(leading.error()));
  const base::DetectedEncoding detected = *base::detect_text_encoding(*leading, true);
  const std::uint64_t unit = base::code_unit_bytes(detected.encoding);
  const std::uint64_t text_bytes = base::saturating_sub(*size, detected.bom_bytes);
  const std::uint64_t whole_units = text_bytes - text_bytes % unit;
  const std::uint64_t skipped =
      base::saturating_sub(whole_units, base::saturating_mul(budget, unit));
  auto bytes = file.read_range(detected.bom_bytes + skipped,
                               static_cast<std::size_t>(whole_units - skipped));
  if (!bytes) return base::fail(CollectError::io(bytes.error()));
  std::string text = base::decode_text(*bytes, detected.encoding);
  std::string_view window = base::last_at_char_boundary(text, budget);
  cut = skipped > 0 || window.size() < text.size();
  return std::string(window);
}

LogTail parse_lines(std::string_view text, std::string_view source, std::size_t limit) {
  EntryRing ring(limit);
  LogTail tail;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (base::trim_white_space(line).empty()) continue;
    line = base::cut_at_char_boundary(line, MAX_LOG_LINE_BYTES);
    ring.push(parse_log_line(source, line, LogLevel::info));
    ++tail.total_count;
  }
  tail.entries = std::move(ring).take();
  return tail;
}

}  // namespace

bool looks_like_timestamp(std::string_view text) {
  return matches_shape(text, "DD:DD:DD") || starts_with_date_time(text);
}

LogEntry parse_log_line(std::string_view source, std::string_view line, LogLevel default_level) {
  while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
  const TimestampSplit split = split_timestamp(base::trim_white_space_start(line));
  LogEntry entry;
  if (split.timestamp) entry.timestamp = std::string(*split.timestamp);
  entry.level = find_level(split.rest, default_level);
  entry.source = std::string(source);
  entry.message = std::string(base::trim_white_space(split.rest));
  return entry;
}

base::Result<LogTail, CollectError> tail_log_file(const base::Path& path, std::size_t limit,
                                                  std::size_t byte_budget) {
  auto file = open_named_file(path, "log");
  if (!file) return base::fail(std::move(file).error());
  bool cut = false;
  auto text = read_tail_text(*file, std::max<std::size_t>(byte_budget, 1), cut);
  if (!text) return base::fail(std::move(text).error());
  std::string_view window = *text;
  if (cut) {
    const std::size_t first_break = window.find('\n');
    window =
        first_break == std::string_view::npos ? std::string_view{} : window.substr(first_break + 1);
  }
  LogTail tail = parse_lines(window, source_name(path), limit);
  tail.truncated = cut || tail.total_count > tail.entries.size();
  return tail;
}

base::Result<LogTail, CollectError> tail_log_files(const std::vector<base::Path>& paths,
                                                   std::size_t limit) {
  limit = std::min(limit, MAX_LOG_TAIL_ENTRIES);
  for (const base::Path& path : paths) {
    if (auto denied = core::check_path_denied(path); !denied) return base::fail(denied.error());
  }
  LogTail all;
  for (const base::Path& path : paths) {
    auto one = tail_log_file(path, limit, LOG_TAIL_BYTES);
    if (!one) return base::fail(std::move(one).error());
    std::move(one->entries.begin(), one->entries.end(), std::back_inserter(all.entries));
    all.total_count = base::saturating_add(all.total_count, one->total_count);
    all.truncated = all.truncated || one->truncated;
  }
  if (all.entries.size() > limit) {
    all.entries.erase(all.entries.begin(), all.entries.end() - static_cast<std::ptrdiff_t>(limit));
    all.truncated = true;
  }
  all.total_count = std::max<std::uint64_t>(all.total_count, all.entries.size());
  return all;
}

}  // namespace vistrel::native
