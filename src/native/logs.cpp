/*
 * Reads the end of log files and turns each non-blank line into an entry with timestamp, level,
 * source and message. For a list of files, the paths are checked against the denylist first; then
 * each file's last bytes are decoded, split into lines, parsed and passed through a ring that
 * keeps the newest. The results are joined in path order and cut to the limit again. A list of
 * `cut` flags runs parallel to the entries throughout, so the two must change together;
 * mask_cut_messages relies on that pairing.
 */
#include "native/logs.hpp"

#include <algorithm>
#include <array>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "base/text_encoding.hpp"
#include "core/denylist.hpp"
#include "core/redact.hpp"
#include "native/named_file.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;
using model::LogEntry;
using model::LogLevel;

// Caps the first allocation only: a large limit costs no memory for a short file, and the ring
// still grows up to its limit.
constexpr std::size_t kFirstRingReserve = 64;
// Empty pieces count too: "[INFO] x" has an empty piece before the bracket, so INFO is its second.
constexpr std::size_t kLevelPiecesSearched = 8;

// `pattern` uses 'D' for an ASCII digit; other bytes must match exactly.
bool matches_shape(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return false;
  // The text may be longer than the pattern; only its start is compared.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char want = pattern[i];
    if (want == 'D' ? !base::is_ascii_digit(text[i]) : want != text[i]) return false;
  }
  return true;
}

std::size_t digits_from(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && base::is_ascii_digit(text[end])) ++end;
  return end - from;
}

// "Z", or "+HH", "+HHMM" or "+HH:MM" with either sign; 0 when none starts the text.
std::size_t zone_length(std::string_view text) {
  if (text.starts_with('Z') || text.starts_with('z')) return 1;
  if (!text.starts_with('+') && !text.starts_with('-')) return 0;
  // Longest shape first: "+0530" must match "DDDD" and give 5. Trying "DD" earlier would give 3
  // and leave "30" in the message.
  for (std::string_view shape : {"DD:DD", "DDDD", "DD"}) {
    if (matches_shape(text.substr(1), shape)) return 1 + shape.size();
  }
  return 0;
}

// The time of day at `from`, with any fraction and zone; 0 when there is none.
std::size_t time_length(std::string_view text, std::size_t from) {
  // `from` must not exceed the text's size, or substr throws. Digits are not range-checked, so
  // "99:99:99" passes as a time.
  if (!matches_shape(text.substr(from), "DD:DD:DD")) return 0;
  std::size_t end = from + 8;
  if (end < text.size() && (text[end] == '.' || text[end] == ',')) {
    const std::size_t fraction = digits_from(text, end + 1);
    // A point or comma without digits after it stays outside the time. "12:00:01.250Z" gives 8 + 4
    // + 1 = 13.
    if (fraction > 0) end += 1 + fraction;
  }
  return end + zone_length(text.substr(end)) - from;
}

std::size_t date_time_length(std::string_view text) {
  // The size check guards both text[10] and the start at 11 below. A date without a time gives 0.
  if (!matches_shape(text, "DDDD-DD-DD") || text.size() < 11) return 0;
  if (text[10] != 'T' && text[10] != ' ') return 0;
  const std::size_t time = time_length(text, 11);
  return time == 0 ? 0 : 11 + time;
}

struct TimestampSplit {
  // Both views point into the caller's line and must not outlive it.
  std::optional<std::string_view> timestamp;
  std::string_view rest;
};

// Only the date and time count: what follows them on the line, separated or not, is the message.
TimestampSplit split_timestamp(std::string_view s) {
  if (s.starts_with('[')) {
    const std::size_t close = s.find(']');
    if (close != std::string_view::npos) {
      const std::string_view inner = s.substr(1, close - 1);
      // The whole bracket must be a timestamp, so "[12:00:01 main]" is not split. The empty test
      // is needed because "[]" has length 0 and would otherwise count as a match.
      if (!inner.empty() && timestamp_length(inner) == inner.size()) {
        return {inner, base::trim_white_space_start(s.substr(close + 1))};
      }
    }
  }
  const std::size_t length = timestamp_length(s);
  if (length == 0) return {std::nullopt, s};
  return {s.substr(0, length), base::trim_white_space_start(s.substr(length))};
}

std::optional<LogLevel> level_of_piece(std::string_view piece) {
  struct Named {
    std::string_view piece;
    LogLevel level;
  };
  // Pieces must match in full and in upper case: "ERRORS" names no level.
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

// Plain ranges instead of isalnum, which depends on the locale and is undefined for negative char
// values, as bytes of UTF-8 text can be.
bool is_ascii_alnum(char c) {
  return base::is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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
    // Steps over a whole character, so a multi-byte separator ends one piece instead of adding an
    // empty piece for each of its bytes.
    offset += base::decode_utf8(upper, offset).length;
    piece_start = offset;
  }
  // The last piece has no separator after it and is checked here. Once eight pieces have been
  // seen, the rest is ignored: in "a b c d e f g h ERROR" no level is found.
  if (pieces < kLevelPiecesSearched) return level_of_piece(upper.substr(piece_start));
  return std::nullopt;
}

LogLevel find_level(std::string_view rest, LogLevel default_level) {
  std::string upper(rest);
  std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
  if (auto level = level_of_first_pieces(upper)) return *level;
  // Searched anywhere in the line, even inside longer words, but only after no piece named a
  // level: "INFO traceback saved" stays info.
  for (std::string_view alarm : {"TRACEBACK", "UNHANDLED", "SEGFAULT"}) {
    if (upper.find(alarm) != std::string::npos) return LogLevel::error;
  }
  return default_level;
}

// The newest lines of one file, oldest first once taken out.
class LineRing {
 public:
  explicit LineRing(std::size_t limit) : limit_(limit) {
    lines_.reserve(std::min(limit, kFirstRingReserve));
  }

  void push(ParsedLine line) {
    // With a limit of 0 there is no slot to overwrite and the modulo below would divide by zero.
    if (limit_ == 0) return;
    if (lines_.size() < limit_) {
      lines_.push_back(std::move(line));
      return;
    }
    lines_[oldest_] = std::move(line);
    oldest_ = (oldest_ + 1) % limit_;
  }

  void take_into(LogTail& tail) && {
    // Brings the oldest line to the front: 4, 5, 3 becomes 3, 4, 5. A ring that never wrapped has
    // `oldest_` at 0 and stays as it is.
    std::rotate(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(oldest_),
                lines_.end());
    for (ParsedLine& line : lines_) {
      tail.entries.push_back(std::move(line.entry));
      tail.cut.push_back(line.cut);
    }
  }

 private:
  std::size_t limit_;
  std::size_t oldest_ = 0;
  std::vector<ParsedLine> lines_;
};

std::string source_name(const base::Path& path) {
  if (auto name = base::path_to_utf8_checked(path.filename())) return *name;
  // Used when the file name has no valid UTF-8 form.
  return "log";
}

// The file's last `budget` bytes of text, decoded. Its first bytes tell the encoding, and its
// byte order mark is no part of the text. Each decoded byte takes at most one code unit, so that
// many units from the end hold the window; a half unit at the end is still being written.
// `cut` tells whether text came before the window.
base::Result<std::string, CollectError> read_tail_text(const base::ReadOnlyFile& file,
                                                       std::size_t budget, bool& cut) {
  // The size is taken once and bounds the window, so lines appended during the read are left out.
  auto size = file.size();
  if (!size) return base::fail(CollectError::io(size.error()));
  auto leading = file.read_range(0, base::ENCODING_PROBE_BYTES);
  if (!leading) return base::fail(CollectError::io(leading.error()));
  const base::DetectedEncoding detected = *base::detect_text_encoding(*leading, true);
  const std::uint64_t unit = base::code_unit_bytes(detected.encoding);
  // The file can grow between the size and the probe. A mark longer than the recorded size must
  // give 0 here, not wrap round.
  const std::uint64_t text_bytes = base::saturating_sub(*size, detected.bom_bytes);
  const std::uint64_t whole_units = text_bytes - text_bytes % unit;
  // Always a multiple of the unit, so the read starts on a unit boundary. With two-byte units, a
  // budget of 1000 and 5000 bytes of text, 3000 are skipped and 2000 read.
  const std::uint64_t skipped =
      base::saturating_sub(whole_units, base::saturating_mul(budget, unit));
  auto bytes = file.read_range(detected.bom_bytes + skipped,
                               static_cast<std::size_t>(whole_units - skipped));
  if (!bytes) return base::fail(CollectError::io(bytes.error()));
  std::string text = base::decode_text(*bytes, detected.encoding);
  // Decoding can lengthen the text, since one UTF-16 unit may take three bytes in UTF-8, so the
  // budget is applied again.
  std::string_view window = base::last_at_char_boundary(text, budget);
  cut = skipped > 0 || window.size() < text.size();
  return std::string(window);
}

LogTail parse_lines(std::string_view text, std::string_view source, std::size_t limit) {
  LineRing ring(limit);
  LogTail tail;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Removed before the length cap is applied; otherwise a CRLF line exactly at the cap would be
    // marked as cut.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (base::trim_white_space(line).empty()) continue;
    ring.push(parse_capped_line(source, line, LogLevel::info));
    // Counts lines the ring has since dropped as well, which is how tail_log_file notices that the
    // limit took effect. Blank lines are not counted.
    ++tail.total_count;
  }
  std::move(ring).take_into(tail);
  return tail;
}

}  // namespace

// Accepts a date with a time, or a time alone; a result of 0 means that the text starts with
// neither.
std::size_t timestamp_length(std::string_view text) {
  const std::size_t date_time = date_time_length(text);
  return date_time != 0 ? date_time : time_length(text, 0);
}

LogEntry parse_log_line(std::string_view source, std::string_view line, LogLevel default_level) {
  while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
  const TimestampSplit split = split_timestamp(base::trim_white_space_start(line));
  LogEntry entry;
  if (split.timestamp) entry.timestamp = std::string(*split.timestamp);
  // The level is sought after the timestamp, whose numbers would otherwise use up most of the
  // eight pieces. The level word itself stays in the message.
  entry.level = find_level(split.rest, default_level);
  entry.source = std::string(source);
  entry.message = std::string(base::trim_white_space(split.rest));
  return entry;
}

ParsedLine parse_capped_line(std::string_view source, std::string_view line,
                             LogLevel default_level) {
  // The cap applies to the raw line, timestamp included, so that parsing works on bounded input.
  const std::string_view kept = base::cut_at_char_boundary(line, MAX_LOG_LINE_BYTES);
  return {parse_log_line(source, kept, default_level), kept.size() < line.size()};
}

void mask_cut_messages(std::span<LogEntry> entries, const std::vector<bool>& cut) {
  // Stops at the shorter of the two lists; entries without a flag are left as they are.
  for (std::size_t i = 0; i < entries.size() && i < cut.size(); ++i) {
    if (cut[i]) entries[i].message = core::redact_cut_text(entries[i].message);
  }
}

base::Result<LogTail, CollectError> tail_log_file(const base::Path& path, std::size_t limit,
                                                  std::size_t byte_budget) {
  auto file = open_named_file(path, "log");
  if (!file) return base::fail(std::move(file).error());
  bool cut = false;
  auto text = read_tail_text(*file, std::max<std::size_t>(byte_budget, 1), cut);
  if (!text) return base::fail(std::move(text).error().about(base::path_to_utf8_lossy(path)));
  std::string_view window = *text;
  if (cut) {
    // A cut window usually starts in the middle of a line, so everything up to the first line
    // break is dropped: "rror x\nINFO ok" leaves "INFO ok". A window without a break gives no
    // entries, but the tail is still marked as truncated.
    const std::size_t first_break = window.find('\n');
    window =
        first_break == std::string_view::npos ? std::string_view{} : window.substr(first_break + 1);
  }
  LogTail tail = parse_lines(window, source_name(path), limit);
  // Either the byte window or the entry limit may have dropped lines. After a byte cut, the total
  // covers just the lines inside the window.
  tail.truncated = cut || tail.total_count > tail.entries.size();
  return tail;
}

base::Result<LogTail, CollectError> tail_log_files(const std::vector<base::Path>& paths,
                                                   std::size_t limit) {
  limit = std::min(limit, MAX_LOG_TAIL_ENTRIES);
  // Every path is checked before the first file is opened, so a denied path at the end of the list
  // means that none is read.
  for (const base::Path& path : paths) {
    if (auto denied = core::check_path_denied(path); !denied) return base::fail(denied.error());
  }
  LogTail all;
  for (const base::Path& path : paths) {
    auto one = tail_log_file(path, limit, LOG_TAIL_BYTES);
    // One unreadable file fails the whole call, and what was read from earlier files is discarded.
    if (!one) return base::fail(std::move(one).error());
    std::move(one->entries.begin(), one->entries.end(), std::back_inserter(all.entries));
    all.cut.insert(all.cut.end(), one->cut.begin(), one->cut.end());
    all.total_count = base::saturating_add(all.total_count, one->total_count);
    all.truncated = all.truncated || one->truncated;
  }
  if (all.entries.size() > limit) {
    // Drops from the front, so later paths win; entries are not sorted by time. With limit 500 and
    // files of 300 and 400 lines, the first keeps its newest 100.
    all.entries.erase(all.entries.begin(), all.entries.end() - static_cast<std::ptrdiff_t>(limit));
    all.cut.erase(all.cut.begin(), all.cut.end() - static_cast<std::ptrdiff_t>(limit));
    all.truncated = true;
  }
  all.total_count = std::max<std::uint64_t>(all.total_count, all.entries.size());
  return all;
}

}  // namespace vistrel::native
