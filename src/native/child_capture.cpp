/*
 * Runs a child process and turns its piped output into a bounded buffer of parsed log lines.
 * spawn_captured_child checks the command, starts the child and gives each open pipe a reader
 * thread, which detects the encoding, splits the bytes into capped lines, shows them to an
 * optional mirror and pushes them into a shared LogBuffer. The buffer has its own mutex and shared
 * ownership because a reader can outlive the CapturedChild. Once the child has ended, the waiting
 * and stopping functions join the readers for a limited time, and append_child_logs copies the
 * lines into a logs section.
 */
#include "native/child_capture.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "core/denylist.hpp"
#include "native/logs.hpp"

namespace vistrel::native {

namespace {

constexpr std::string_view kArgumentDenied = "argument references ADR-006 protected proxy";

std::string_view strip_line_ends(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The program is tested as a process identity and as text, the arguments as text only. The first
// match ends the check, so the error names one item.
base::Result<void, core::CollectError> check_command_denied(std::string_view program,
                                                            const std::vector<std::string>& args) {
  if (auto identity = core::check_process_identity_denied(program, program); !identity) {
    return identity;
  }
  if (core::is_denied_text(program)) {
    return base::fail(
        core::CollectError::denied(std::string(program), std::string(core::DENY_REASON_PROTECTED)));
  }
  for (const auto& argument : args) {
    if (core::is_denied_text(argument)) {
      return base::fail(core::CollectError::denied(argument, std::string(kArgumentDenied)));
    }
  }
  return {};
}

// `cut_by_reader`: the reader kept only the start of a longer line.
void push_line(LogBuffer& buffer, std::string_view stream, std::string_view line,
               bool cut_by_reader) {
  std::string_view text = strip_line_ends(line);
  // Blank lines are dropped before the push, so they do not count in the buffer's total either.
  if (base::trim_white_space(text).empty()) return;
  model::LogLevel level =
      base::ascii_iequals(stream, "stderr") ? model::LogLevel::warn : model::LogLevel::info;
  ParsedLine parsed = parse_capped_line(stream, text, level);
  // A line without a time of its own gets the UTC time of day at which it was captured, without a
  // date.
  if (!parsed.entry.timestamp) {
    parsed.entry.timestamp = base::format_time_of_day_millis_z(base::utc_now());
  }
  // Either cut is enough, the parser's or the reader's; append_child_logs needs the flag to mask
  // such messages.
  parsed.cut = parsed.cut || cut_by_reader;
  buffer.push(std::move(parsed));
}

// A stream without a pipe drops its mirror.
void start_reader(std::optional<OutputReader>& reader, std::string stream, os::PipeReader pipe,
                  OutputMirror mirror, std::shared_ptr<LogBuffer> buffer) {
  if (!pipe.is_open()) return;
  reader.emplace(std::move(stream), std::move(pipe), std::move(mirror), std::move(buffer));
}

// The child is not left running without its readers.
core::CollectError reader_start_failure(CapturedChild& captured, std::string_view why) {
  // When the second reader fails to start, the first is already running, so stopping the child
  // also joins that one.
  stop_captured_child(captured);
  return core::CollectError::other(fmt::format("failed to spawn output reader thread: {}", why));
}

}  // namespace

std::shared_ptr<LogBuffer> LogBuffer::with_capacity(std::size_t capacity) {
  // Keeps the capacity between 1 and RUN_LOG_CAPACITY; with 0, push would call pop_front on an
  // empty ring.
  std::size_t kept = capacity == 0 ? 1 : std::min(capacity, RUN_LOG_CAPACITY);
  return std::shared_ptr<LogBuffer>(new LogBuffer(kept));
}

void LogBuffer::push(ParsedLine line) {
  std::lock_guard lock(mutex_);
  // Counts dropped lines too and stays at the maximum instead of wrapping. With capacity 2,
  // pushing a, b and c leaves b and c, a total of 3 and dropped_ set.
  total_ = base::saturating_add(total_, 1);
  if (ring_.size() >= capacity_) {
    ring_.pop_front();
    dropped_ = true;
  }
  ring_.push_back(std::move(line));
}

// Copies under one lock, so lines, total and flag belong to the same moment while readers may go
// on pushing. The entries and cut lists match by index.
LogBuffer::Contents LogBuffer::entries() const {
  std::lock_guard lock(mutex_);
  Contents contents;
  for (const ParsedLine& line : ring_) {
    contents.entries.push_back(line.entry);
    contents.cut.push_back(line.cut);
  }
  contents.total = total_;
  contents.dropped = dropped_;
  return contents;
}

std::shared_ptr<LogBuffer> new_run_log_buffer() {
  return LogBuffer::with_capacity(RUN_LOG_CAPACITY);
}

void push_captured_line(LogBuffer& buffer, std::string_view stream, std::string_view line) {
  push_line(buffer, stream, line, false);
}

void append_child_logs(const LogBuffer& buffer, model::LogsSection& section, bool mask_cut_ends) {
  LogBuffer::Contents contents = buffer.entries();
  if (contents.entries.empty() && contents.total == 0) return;
  // Masks the copies only; the buffer keeps the full text for later calls.
  if (mask_cut_ends) mask_cut_messages(contents.entries, contents.cut);
  // Must be taken before the insert, or the new lines would count twice: 3 entries without a total
  // plus 5 child lines give 8, not 13.
  std::uint64_t previous = model::total_count_or_len(section);
  section.entries.insert(section.entries.end(), std::make_move_iterator(contents.entries.begin()),
                         std::make_move_iterator(contents.entries.end()));
  section.total_count = base::saturating_add(previous, contents.total);
  section.truncated = section.truncated || contents.dropped;
}

BufferedReader::BufferedReader(ByteSource source)
    : source_(std::move(source)), buffer_(OUTPUT_READER_BUFFER_BYTES) {}

// Reads until the detector decides, and sets the line feed that line_end looks for, so it runs
// before the first line is read. The bytes stay in the buffer, byte order mark included, and are
// delivered again as part of the first line.
base::Result<base::DetectedEncoding, base::OsError> BufferedReader::detect_encoding() {
  bool ended = false;
  while (true) {
    std::string_view held(buffer_.data() + start_, end_ - start_);
    if (auto detected = base::detect_text_encoding(held, ended)) {
      line_feed_ = base::line_feed_bytes(detected->encoding);
      return *detected;
    }
    auto filled = source_(std::span<char>(buffer_).subspan(end_));
    if (!filled) return base::fail(std::move(filled).error());
    // Reading zero bytes means the end, after which the detector is asked again with that
    // knowledge.
    ended = *filled == 0;
    end_ += std::min(*filled, buffer_.size() - end_);
  }
}

// Returns the position just after the line feed, or null if the held bytes have none. `consumed`
// and `previous` describe the part of the line taken from earlier fills, as a code unit may be
// split between two fills.
const char* BufferedReader::line_end(std::size_t consumed, char previous) const {
  const std::size_t unit = line_feed_.size();
  const char* first = buffer_.data() + start_;
  const char* last = buffer_.data() + end_;
  // Looks for the last byte of the line feed. For UTF-16 little endian, 41 00 0A 00 has a 00 at
  // offset 1, rejected because 41 precedes it, and one at offset 3, accepted because 0A does.
  for (const char* at = first; (at = std::find(at, last, line_feed_.back())) != last; ++at) {
    // Only a whole code unit ends the line.
    if ((consumed + static_cast<std::size_t>(at - first)) % unit != unit - 1) continue;
    if (unit > 1 && (at > first ? at[-1] : previous) != line_feed_.front()) continue;
    return at + 1;
  }
  return nullptr;
}

// Keeps at most `cap` bytes of the line but consumes all of it: with a cap of 4, "abcdef\n" leaves
// "abcd" and returns 7. A return of 0 means the end of the stream; `line` must be empty on entry.
base::Result<std::size_t, base::OsError> BufferedReader::read_line_capped(std::string& line,
                                                                          std::size_t cap) {
  std::size_t consumed = 0;
  char previous = '\0';
  while (true) {
    // Refills only when all held bytes are used up, so writing from the start of the buffer loses
    // nothing.
    if (start_ == end_) {
      auto filled = source_(std::span<char>(buffer_));
      if (!filled) return base::fail(std::move(filled).error());
      // A last line without a line feed is still returned, since its bytes are already counted.
      if (*filled == 0) return consumed;
      start_ = 0;
      end_ = std::min(*filled, buffer_.size());
    }
    const char* first = buffer_.data() + start_;
    const char* end_of_line = line_end(consumed, previous);
    std::size_t chunk =
        end_of_line != nullptr ? static_cast<std::size_t>(end_of_line - first) : end_ - start_;
    if (line.size() < cap) line.append(first, std::min(chunk, cap - line.size()));
    previous = first[chunk - 1];
    consumed += chunk;
    start_ += chunk;
    if (end_of_line != nullptr) return consumed;
  }
}

void run_output_reader(std::string_view stream, ByteSource source, OutputMirror mirror,
                       LogBuffer& buffer) {
  BufferedReader reader(std::move(source));
  auto detected = reader.detect_encoding();
  if (!detected) return;
  // The cap counts code units, so a line with two-byte units may take twice the bytes.
  const std::size_t cap = MAX_LOG_LINE_BYTES * base::code_unit_bytes(detected->encoding);
  std::size_t byte_order_mark = detected->bom_bytes;
  std::string line;
  line.reserve(OUTPUT_LINE_RESERVE_BYTES);
  while (true) {
    line.clear();
    auto consumed = reader.read_line_capped(line, cap);
    // A read error and the end of the stream both finish the reader without a report.
    if (!consumed || *consumed == 0) return;
    if (mirror) {
      try {
        // The mirror gets the undecoded bytes, with line end and byte order mark, but no more than
        // the cap.
        mirror(line);
      } catch (...) {
        // A failing mirror does not stop the capture.
      }
    }
    // Only the first line carries the mark, so its length is set to zero afterwards; the minimum
    // keeps substr in range on a shorter line.
    std::string_view text = std::string_view(line).substr(std::min(byte_order_mark, line.size()));
    byte_order_mark = 0;
    push_line(buffer, stream, base::decode_text(text, detected->encoding), *consumed > line.size());
  }
}

OutputReader::OutputReader(std::string stream, os::PipeReader pipe, OutputMirror mirror,
                           std::shared_ptr<LogBuffer> buffer)
    : finish_(std::make_shared<Finish>()) {
  // The thread owns its pipe, mirror and buffer reference and shares only finish_, so it can run
  // on after this object is gone.
  thread_ =
      std::thread([stream = std::move(stream), pipe = std::move(pipe), mirror = std::move(mirror),
                   buffer = std::move(buffer), finish = finish_]() mutable {
        try {
          run_output_reader(
              stream, [&pipe](std::span<char> bytes) { return pipe.read(bytes); },
              std::move(mirror), *buffer);
        } catch (...) {
          // Out of memory for a line: the stream is given up, the program goes on.
        }
        // Pipe and buffer are released before the flag is set, so whoever sees it knows that the
        // thread holds neither.
        pipe.close();
        buffer.reset();
        std::lock_guard lock(finish->mutex);
        finish->finished = true;
        finish->done.notify_all();
      });
}

OutputReader::~OutputReader() {
  // Destroying a joinable std::thread would end the program.
  if (thread_.joinable()) thread_.detach();
}

// Meant for one call: both branches leave the thread unjoinable, and a second join or detach would
// throw.
bool OutputReader::join_until(std::chrono::steady_clock::time_point deadline) {
  bool finished = false;
  {
    std::unique_lock lock(finish_->mutex);
    finished = finish_->done.wait_until(lock, deadline, [this] { return finish_->finished; });
  }
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return finished;
}

base::Result<CapturedChild, core::CollectError> spawn_captured_child(
    std::string_view program, const std::vector<std::string>& args, OutputMirror stdout_mirror,
    OutputMirror stderr_mirror, std::shared_ptr<LogBuffer> buffer, os::ChildTie tie) {
  if (auto denied = check_command_denied(program, args); !denied) {
    return base::fail(std::move(denied).error());
  }
  auto started = os::spawn_piped(program, args, tie);
  if (!started) return base::fail(std::move(started).error().about(std::string(program)));
  CapturedChild captured{std::move(*started), buffer};
  // The child already runs when a thread fails to start, so both handlers stop it before the error
  // is returned.
  try {
    start_reader(captured.stdout_reader, "stdout", captured.child.take_stdout(),
                 std::move(stdout_mirror), buffer);
    start_reader(captured.stderr_reader, "stderr", captured.child.take_stderr(),
                 std::move(stderr_mirror), buffer);
  } catch (const std::system_error& error) {
    return base::fail(reader_start_failure(captured, error.code().message()));
  } catch (const std::exception& error) {
    return base::fail(reader_start_failure(captured, error.what()));
  }
  return captured;
}

std::uint32_t captured_child_pid(const CapturedChild& child) { return child.child.pid(); }

base::Result<std::optional<int>, base::OsError> wait_child_timeout(
    CapturedChild& child, std::chrono::milliseconds timeout) {
  // A negative timeout counts as 0, which still polls the child once, as the state is checked
  // before the deadline.
  auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
  base::Deadline deadline = base::deadline_after(ms);
  while (true) {
    auto state = child.child.try_wait();
    if (!state) return base::fail(std::move(state).error());
    if (*state) {
      join_output_readers(child);
      return *state;
    }
    auto now = base::SteadyClock::now();
    // Running out of time is not an error: the result is empty, the child and its readers go on,
    // and the call can be repeated.
    if (now >= deadline) return std::optional<int>();
    // Never sleeps past the deadline, even if less than one poll interval is left.
    std::this_thread::sleep_for(
        std::min<base::SteadyClock::duration>(deadline - now, CHILD_POLL_INTERVAL));
  }
}

base::Result<int, base::OsError> wait_captured_child(CapturedChild& child) {
  auto code = child.child.wait();
  if (!code) return code;
  join_output_readers(child);
  return code;
}

void stop_captured_child(CapturedChild& child) {
  child.child.terminate();
  (void)child.child.wait();
  join_output_readers(child);
}

void join_output_readers(CapturedChild& child) {
  // One deadline serves both readers, so the grace period is not spent twice. A reader whose pipe
  // is still held open, say by a grandchild, is detached when it passes.
  auto deadline = std::chrono::steady_clock::now() + READER_JOIN_GRACE;
  for (auto* reader : {&child.stdout_reader, &child.stderr_reader}) {
    if (!*reader) continue;
    (*reader)->join_until(deadline);
    // Emptying the slot makes a later call skip this reader instead of joining it again.
    reader->reset();
  }
}

}  // namespace vistrel::native
