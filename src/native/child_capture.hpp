#pragma once

// The output of a watched child: both streams read line by line on threads of their own,
// optionally mirrored, parsed into log entries and kept newest last in a shared, lock-guarded
// ring, which a capture later copies into the snapshot's logs section.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/os_error.hpp"
#include "base/result.hpp"
#include "base/text_encoding.hpp"
#include "core/collect_error.hpp"
#include "model/snapshot.hpp"
#include "native/logs.hpp"
#include "native/os/spawn.hpp"

namespace vistrel::native {

inline constexpr std::size_t RUN_LOG_CAPACITY = 500;
inline constexpr std::size_t OUTPUT_READER_BUFFER_BYTES = 8192;
inline constexpr std::size_t OUTPUT_LINE_RESERVE_BYTES = 256;
inline constexpr std::chrono::milliseconds CHILD_POLL_INTERVAL{20};
// How long readers may take to reach the end of their streams once the child has ended; a
// reader still blocked after that (a grandchild holds the pipe) is left running detached.
inline constexpr std::chrono::milliseconds READER_JOIN_GRACE{500};

// Shared by the reader threads of one child and the capture; every member takes the one lock.
class LogBuffer {
 public:
  struct Contents {
    std::vector<model::LogEntry> entries;  // oldest first
    std::vector<bool> cut;                 // per entry: its line was cut at MAX_LOG_LINE_BYTES
    std::uint64_t total = 0;
    bool dropped = false;
  };

  // Capacity 1 for 0, else at most 500.
  static std::shared_ptr<LogBuffer> with_capacity(std::size_t capacity);

  // Counts the line, dropping the oldest one when the ring is full; its `cut` as in Contents.
  void push(ParsedLine line);
  // A copy; the buffer keeps its contents.
  Contents entries() const;
  std::size_t capacity() const { return capacity_; }

 private:
  explicit LogBuffer(std::size_t capacity) : capacity_(capacity) {}

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<ParsedLine> ring_;
  std::uint64_t total_ = 0;
  bool dropped_ = false;
};

std::shared_ptr<LogBuffer> new_run_log_buffer();

// One line of a stream into the ring: line ends removed, blank lines skipped, parsed with the
// stream's default level (warn for "stderr"), stamped with the time of day when it has no time.
void push_captured_line(LogBuffer& buffer, std::string_view stream, std::string_view line);

// Adds the buffer's entries, total and dropped flag to the section; nothing when the buffer is
// empty and has counted nothing. With `mask_cut_ends` (redaction on), cut lines are masked as
// `mask_cut_messages` does.
void append_child_logs(const LogBuffer& buffer, model::LogsSection& section, bool mask_cut_ends);

// Receives each kept line exactly as read (its line feed only when the whole line was kept),
// on the reader's thread. Must never wait for the thread that watches the child.
using OutputMirror = std::function<void(std::string_view bytes)>;

// Where a reader's bytes come from; 0 means end of stream.
using ByteSource = std::function<base::Result<std::size_t, base::OsError>(std::span<char>)>;

// A buffered reader of 8192 bytes over a byte source.
class BufferedReader {
 public:
  explicit BufferedReader(ByteSource source);
  // Reads, before the first line, until the stream's first bytes tell its encoding, and from
  // then on ends lines at that encoding's line feed (one whole code unit). The bytes read stay
  // for the lines.
  base::Result<base::DetectedEncoding, base::OsError> detect_encoding();
  // Up to and including the next line feed or the end of the stream: at most `cap` bytes are
  // appended to `line`, the rest consumed. Returns the bytes consumed; 0 at end of stream.
  base::Result<std::size_t, base::OsError> read_line_capped(std::string& line, std::size_t cap);

 private:
  // Past the line feed within the buffered bytes, or null; `consumed` bytes of the line came
  // before them, the last of which was `previous`.
  const char* line_end(std::size_t consumed, char previous) const;

  ByteSource source_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::string_view line_feed_ = "\n";
};

// The body of one reader thread: lines until end of stream or the first read error. The stream's
// first bytes tell its encoding; each line goes to the mirror as read and into the buffer as
// text, its line cap counted in decoded bytes.
void run_output_reader(std::string_view stream, ByteSource source, OutputMirror mirror,
                       LogBuffer& buffer);

// A reader thread that tells when it has finished, so that it can be joined within a bound.
class OutputReader {
 public:
  // Throws std::system_error when the thread cannot start (then nothing runs).
  OutputReader(std::string stream, os::PipeReader pipe, OutputMirror mirror,
               std::shared_ptr<LogBuffer> buffer);
  OutputReader(OutputReader&&) noexcept = default;
  OutputReader& operator=(OutputReader&&) = delete;
  // Detaches a thread that is still running: never destroys a joinable thread.
  ~OutputReader();

  // Joins when the thread ends by `deadline`, else detaches it. True when joined.
  bool join_until(std::chrono::steady_clock::time_point deadline);

 private:
  struct Finish {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  std::shared_ptr<Finish> finish_;
  std::thread thread_;
};

struct CapturedChild {
  os::ChildProcess child;
  std::shared_ptr<LogBuffer> buffer;
  std::optional<OutputReader> stdout_reader{};
  std::optional<OutputReader> stderr_reader{};
};

// Denylist checks on the program and each argument, then the child with both streams read by
// threads. Nothing starts when a check fails. `tie` as for os::spawn_piped.
base::Result<CapturedChild, core::CollectError> spawn_captured_child(
    std::string_view program, const std::vector<std::string>& args, OutputMirror stdout_mirror,
    OutputMirror stderr_mirror, std::shared_ptr<LogBuffer> buffer,
    os::ChildTie tie = os::ChildTie::none);

std::uint32_t captured_child_pid(const CapturedChild& child);

// The exit code when the child ends within `timeout` (readers then joined), none when it still
// runs; checks at most every 20 ms.
base::Result<std::optional<int>, base::OsError> wait_child_timeout(
    CapturedChild& child, std::chrono::milliseconds timeout);
// Blocks until the child ends, then joins the readers.
base::Result<int, base::OsError> wait_captured_child(CapturedChild& child);
// Ends the child, waits for it and joins the readers; reports nothing.
void stop_captured_child(CapturedChild& child);
// Joins the readers still held, allowing them READER_JOIN_GRACE in all; later ones are
// detached. A second call does nothing.
void join_output_readers(CapturedChild& child);

}  // namespace vistrel::native
