/*
 * Checks the log ring, the line parsing, the capped reader and the reader body without starting a
 * child or a thread. `memory_source` plays the pipe: its chunk size decides where reads split the
 * data, and `run_output_reader` runs on the test's own thread, so mirror and buffer can be read as
 * soon as it returns. The last test calls the real spawn function, but with commands that must be
 * refused before anything starts.
 */
#include "native/child_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/regex.hpp"
#include "base/test_text_encoding.hpp"
#include "native/logs.hpp"

namespace vistrel::native {
namespace {

// Checks the shape alone, such as `09:30:00.125Z`; digits out of range like `99:99:99.999Z` would
// pass. No text, or a match that fails, counts as false.
bool is_time_of_day(const std::optional<std::string>& text) {
  static const base::Regex kTime = base::Regex::fixed(R"(^\d\d:\d\d:\d\d\.\d{3}Z$)");
  return text && kTime.is_match(*text).value_or(false);
}

// Hands out `data` in reads of at most `chunk` bytes, then end of stream or an error.
ByteSource memory_source(std::string data, std::size_t chunk, bool fail_at_end = false) {
  // The position lives behind a shared pointer because `std::function` may copy the callable; all
  // copies then go on from the same place.
  auto offset = std::make_shared<std::size_t>(0);
  return [data = std::move(data), chunk, fail_at_end,
          offset](std::span<char> out) -> base::Result<std::size_t, base::OsError> {
    std::size_t left = data.size() - *offset;
    // The error takes the place of end of stream, after all the data has been handed out.
    if (left == 0 && fail_at_end) return base::fail(base::OsError{5, "Input/output error"});
    // Seven bytes with a chunk of 3 come as 3, 3, 1 and then 0, which the reader takes as end of
    // stream.
    std::size_t count = std::min({left, chunk, out.size()});
    std::memcpy(out.data(), data.data() + *offset, count);
    *offset += count;
    return count;
  };
}

TEST(LogBuffer, CapacityIsBetweenOneAnd500) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 1}, {1, 1}, {7, 7}, {500, 500}, {1000, 500}};
  for (auto [asked, kept] : cases) EXPECT_EQ(LogBuffer::with_capacity(asked)->capacity(), kept);
  EXPECT_EQ(new_run_log_buffer()->capacity(), RUN_LOG_CAPACITY);
}

TEST(LogBuffer, KeepsTheNewestAndCountsAll) {
  auto buffer = new_run_log_buffer();
  for (int i = 1; i <= 600; ++i) push_captured_line(*buffer, "stdout", fmt::format("line {}", i));
  auto contents = buffer->entries();
  ASSERT_EQ(contents.entries.size(), 500u);
  EXPECT_EQ(contents.entries.front().message, "line 101");
  EXPECT_EQ(contents.entries.back().message, "line 600");
  EXPECT_EQ(contents.total, 600u);
  EXPECT_TRUE(contents.dropped);

  model::LogsSection section;
  append_child_logs(*buffer, section, true);
  EXPECT_EQ(section.entries.size(), 500u);
  EXPECT_EQ(section.total_count, 600u);
  EXPECT_TRUE(section.truncated);
  EXPECT_EQ(buffer->entries().entries.size(), 500u) << "the buffer keeps its contents";
}

TEST(LogBuffer, AppendAddsToWhatTheSectionHeld) {
  model::LogsSection untouched;
  // The section holds an entry but a total left at its default, so an append that wrote even a
  // zero count or a flag would show in the comparison.
  untouched.entries.push_back(model::LogEntry{});
  model::LogsSection expected = untouched;
  append_child_logs(*new_run_log_buffer(), untouched, true);
  EXPECT_EQ(untouched, expected) << "an empty buffer changes nothing";

  auto buffer = LogBuffer::with_capacity(2);
  // With two places, `c` pushes out `a`. The append then adds 2 entries to the 3 held, but 3 to
  // the total: 10 + 3 = 13.
  for (const char* line : {"a", "b", "c"}) push_captured_line(*buffer, "stdout", line);
  model::LogsSection section;
  section.entries.resize(3);
  section.total_count = 10;
  append_child_logs(*buffer, section, true);
  EXPECT_EQ(section.entries.size(), 5u);
  // Index 3 is the first place after the entries already held, so new ones go behind the old.
  EXPECT_EQ(section.entries[3].message, "b");
  EXPECT_EQ(section.total_count, 13u);
  EXPECT_TRUE(section.truncated);
}

TEST(PushCapturedLine, ParsesLevelsTimesAndSkipsBlankLines) {
  struct Case {
    const char* stream;
    const char* line;
    model::LogLevel level;
    std::optional<std::string> timestamp;  // none: stamped with the time of day
    const char* message;
  };
  // The level in the text wins over the stream's default: INFO on stderr stays info. `STDERR` gets
  // warn too, but its source is kept as spelled. A leading date and time moves to the timestamp,
  // while the level word stays in the message.
  const std::vector<Case> cases = {
      {"stdout", "plain words\r\n", model::LogLevel::info, {}, "plain words"},
      {"stderr", "plain words\n", model::LogLevel::warn, {}, "plain words"},
      {"STDERR", "plain words", model::LogLevel::warn, {}, "plain words"},
      {"stderr", "2024-05-01 10:00:00 INFO ready", model::LogLevel::info, "2024-05-01 10:00:00",
       "INFO ready"},
      {"stdout", "ERROR: disk full", model::LogLevel::error, {}, "ERROR: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto buffer = new_run_log_buffer();
    push_captured_line(*buffer, c.stream, c.line);
    auto contents = buffer->entries();
    ASSERT_EQ(contents.entries.size(), 1u);
    const auto& entry = contents.entries[0];
    EXPECT_EQ(entry.level, c.level);
    EXPECT_EQ(entry.source, c.stream);
    EXPECT_EQ(entry.message, c.message);
    if (c.timestamp) {
      EXPECT_EQ(entry.timestamp, c.timestamp);
    } else {
      EXPECT_TRUE(is_time_of_day(entry.timestamp)) << entry.timestamp.value_or("none");
    }
  }
  auto buffer = new_run_log_buffer();
  // U+3000 is the ideographic space, so blank means Unicode white space and not just ASCII. Such
  // lines are not counted in the total either.
  for (const char* blank : {"", "\n", "\r\n", " \t \r\n", "\u3000"}) {
    push_captured_line(*buffer, "stdout", blank);
  }
  EXPECT_EQ(buffer->entries().total, 0u);
}

TEST(BufferedReader, KeepsAtMostTheCapAndConsumesTheWholeLine) {
  const std::string long_line(20000, 'x');
  // The long line needs seven reads of 3000 bytes. The seventh also brings the two short lines,
  // which must stay buffered for the calls that follow.
  BufferedReader reader(memory_source(long_line + "\nshort\nlast", 3000));
  std::string line;
  auto consumed = reader.read_line_capped(line, MAX_LOG_LINE_BYTES);
  ASSERT_TRUE(consumed);
  // The count covers what was read, not what was kept: 20000 bytes and the line feed.
  EXPECT_EQ(*consumed, 20001u);
  EXPECT_EQ(line, std::string(MAX_LOG_LINE_BYTES, 'x')) << "no line feed once the cap cut it";
  // `last` has no line feed and ends with the stream, giving 4; the 0 after it is the only sign of
  // the end.
  for (auto [expected_line, expected_count] :
       std::vector<std::pair<std::string, std::size_t>>{{"short\n", 6}, {"last", 4}, {"", 0}}) {
    // The reader appends to the string, so without this each line would follow the one before.
    line.clear();
    consumed = reader.read_line_capped(line, MAX_LOG_LINE_BYTES);
    ASSERT_TRUE(consumed);
    EXPECT_EQ(line, expected_line);
    EXPECT_EQ(*consumed, expected_count);
  }
}

TEST(BufferedReader, LineFeedKeptOnlyWhenTheWholeLineFits) {
  // A body one byte below the cap leaves room for the line feed, a body of exactly the cap does
  // not. Both give a line of the same size, so only its last byte tells them apart.
  for (std::size_t body : {MAX_LOG_LINE_BYTES - 1, MAX_LOG_LINE_BYTES}) {
    BufferedReader reader(memory_source(std::string(body, 'y') + "\n", 8192));
    std::string line;
    ASSERT_TRUE(reader.read_line_capped(line, MAX_LOG_LINE_BYTES));
    EXPECT_EQ(line.size(), MAX_LOG_LINE_BYTES);
    EXPECT_EQ(line.back() == '\n', body < MAX_LOG_LINE_BYTES);
  }
}

TEST(OutputReader, MirrorsKeptBytesAndRepairsInvalidText) {
  std::vector<std::string> mirrored;
  auto buffer = new_run_log_buffer();
  // The bytes 0xFF 0xFE could be a UTF-16 byte order mark at the start of a stream; in the middle
  // of one they are just invalid text.
  std::string output = std::string(20000, 'z') + "\nbad \xff\xfe byte\n\nend";
  run_output_reader(
      "stdout", memory_source(output, 4096),
      [&mirrored](std::string_view bytes) { mirrored.emplace_back(bytes); }, *buffer);
  // Four lines are mirrored but three stored: the empty one reaches the mirror and is skipped by
  // the buffer.
  ASSERT_EQ(mirrored.size(), 4u);
  EXPECT_EQ(mirrored[0], std::string(MAX_LOG_LINE_BYTES, 'z'));
  EXPECT_EQ(mirrored[1], "bad \xff\xfe byte\n");
  EXPECT_EQ(mirrored[2], "\n");
  EXPECT_EQ(mirrored[3], "end");
  auto contents = buffer->entries();
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_EQ(contents.entries[0].message.size(), MAX_LOG_LINE_BYTES);
  // Each invalid byte becomes a replacement character of its own, while the mirror got the raw
  // bytes.
  EXPECT_EQ(contents.entries[1].message, "bad \uFFFD\uFFFD byte");
  EXPECT_EQ(contents.entries[2].message, "end");
}

// The buffer tells which lines were cut, by the reader or after the repair of invalid text; the
// capture masks their cut ends when it redacts.
TEST(OutputReader, MarksCutLinesAndTheirEndsAreMaskedWhenAsked) {
  auto buffer = new_run_log_buffer();
  // The filler leaves 30 bytes below the cap: 21 up to the colon after the user name and 9 of the
  // password. The kept part therefore ends inside the password, without the `@` that would close
  // it.
  const std::string long_line =
      std::string(MAX_LOG_LINE_BYTES - 30, 'a') + " db=postgresql://app:Lv6KqZ8xWm3TpR7y@db/x";
  // The last line fits the reader's cap, but not once its invalid byte is repaired.
  const std::string repaired = std::string(MAX_LOG_LINE_BYTES - 2, 'b') + "\xff\n";
  run_output_reader("stdout", memory_source(long_line + "\nshort one\n" + repaired, 4096), nullptr,
                    *buffer);
  // The third line is read whole: cap - 2 letters, one invalid byte and the line feed make exactly
  // the cap. U+FFFD takes three bytes, so the repaired text is cap + 1 and is cut then.
  EXPECT_EQ(buffer->entries().cut, (std::vector<bool>{true, false, true}));
  for (bool mask : {false, true}) {
    model::LogsSection section;
    append_child_logs(*buffer, section, mask);
    ASSERT_EQ(section.entries.size(), 3u);
    // Without the mask the end is left as cut; with it everything after the scheme is replaced,
    // including the user name.
    EXPECT_TRUE(section.entries[0].message.ends_with(mask ? " db=postgresql://<REDACTED>"
                                                          : " db=postgresql://app:Lv6KqZ8xW"))
        << section.entries[0].message.substr(MAX_LOG_LINE_BYTES - 60);
    EXPECT_EQ(section.entries[1].message, "short one");
  }
}

// Read a byte at a time, the first bytes tell the encoding only once enough have come, and a
// line feed unit spans two reads.
TEST(OutputReader, DecodesTheStreamByItsFirstBytesAndMirrorsItUnchanged) {
  // Holds a CR LF end, an empty line, characters of two and three UTF-8 bytes and a last line
  // without an end.
  const std::string text = "password=hunter2\r\n\n\u00fcber \u20ac\nlast";
  for (const auto& c : base::testing::kEncodingCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = base::testing::encoded(text, c.encoding, c.with_bom);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
      std::string mirrored;
      auto buffer = new_run_log_buffer();
      run_output_reader(
          "stdout", memory_source(bytes, chunk),
          [&mirrored](std::string_view kept) { mirrored += kept; }, *buffer);
      // Where a case has a byte order mark, the mirror must pass it on, while the first message
      // below must not contain it.
      EXPECT_EQ(mirrored, bytes);
      std::vector<std::string> messages;
      for (const auto& entry : buffer->entries().entries) messages.push_back(entry.message);
      EXPECT_EQ(messages,
                (std::vector<std::string>{"password=hunter2", "\u00fcber \u20ac", "last"}));
    }
  }
}

TEST(OutputReader, CutsAUtf16LineAtTheLineCapOfItsText) {
  std::string mirrored;
  auto buffer = new_run_log_buffer();
  // There is no byte order mark, so the encoding has to be told from the zero bytes between the
  // letters.
  const std::string bytes = base::testing::encoded(std::string(20000, 'w') + "\nnext\n",
                                                   base::TextEncoding::utf16le, false);
  run_output_reader(
      "stdout", memory_source(bytes, 4096),
      [&mirrored](std::string_view kept) { mirrored += kept; }, *buffer);
  // The cap counts decoded text, and each `w` takes two bytes in UTF-16, so twice the cap is
  // mirrored. The other 10 bytes are `next` and its line feed; the cut line has lost its own.
  EXPECT_EQ(mirrored.size(), 2 * MAX_LOG_LINE_BYTES + 10);
  auto contents = buffer->entries();
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[0].message, std::string(MAX_LOG_LINE_BYTES, 'w'));
  EXPECT_EQ(contents.entries[1].message, "next");
}

TEST(OutputReader, EndsQuietlyAtAReadError) {
  auto buffer = new_run_log_buffer();
  // The error comes while `two` still waits for its line feed. The call returns normally, and
  // `one` stays in the buffer.
  run_output_reader("stderr", memory_source("one\ntwo", 2, true), nullptr, *buffer);
  EXPECT_EQ(buffer->entries().total, 1u) << "the unfinished line is lost with the stream";
}

TEST(SpawnCapturedChild, RefusesProtectedCommandsBeforeStarting) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* message;
  };
  // The first case is refused for the program, the second for an argument of a program that is
  // itself allowed.
  const std::vector<Case> cases = {
      {"tarn-mux", {}, "refused to inspect ADR-006 denied target `tarn-mux`: "},
      {"env",
       {"--via", "tarn-mux"},
       "refused to inspect ADR-006 denied target `tarn-mux`: argument references ADR-006 "
       "protected proxy"},
  };
  for (const auto& c : cases) {
    auto buffer = new_run_log_buffer();
    auto result = spawn_captured_child(c.program, c.args, nullptr, nullptr, buffer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, core::CollectError::Kind::Denied);
    // `rfind` from position 0 tests for a prefix, so the first case can leave the reason after the
    // colon open.
    EXPECT_EQ(result.error().text().rfind(c.message, 0), 0u) << result.error().text();
    // A reader thread would hold a share of the buffer; a count of one shows that none was left
    // behind.
    EXPECT_EQ(buffer.use_count(), 1);
  }
}

}  // namespace
}  // namespace vistrel::native
