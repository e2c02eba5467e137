/*
 * Checks the line parser on bare strings first, then the file tail on real files written through
 * the `LogTailTest` fixture. Most tail cases place a byte count exactly: they build text whose
 * length puts the window start, the line cap or the entry limit at a chosen spot, then check which
 * entries survive. `total_count` and `truncated` are checked beside the entries, because they tell
 * a caller what was left out. Two cases pass the messages on to redaction or masking, since a cut
 * line reaches those steps without its end.
 */
#include "native/logs.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_text_encoding.hpp"
#include "core/denylist.hpp"
#include "core/redact.hpp"
#include "native/file_test_support.hpp"

namespace vistrel::native {
namespace {

using model::LogLevel;
using testing::try_make_symlink;
using testing::write_bytes;

// One input line and the parts expected from it. The views point into string literals, so they
// outlive the table.
struct ParseCase {
  std::string_view line;
  // Empty when no timestamp is expected; the message then keeps the whole trimmed line, brackets
  // included.
  std::optional<std::string_view> timestamp;
  LogLevel level;
  std::string_view message;
};

TEST(ParseLogLine, SplitsTimestampLevelAndMessage) {
  // The level is the first known word among the first eight pieces, and each separator ends a
  // piece even when the piece is empty: after seven commas "warn" is piece eight and counts, after
  // eight it is piece nine and does not. "éééé,, warn" shows that characters are counted, not
  // bytes. Words must match whole, so "errors" gives no level, and "wrn: info" is a warning
  // because the first match wins. Only ASCII digits make a date.
  const ParseCase cases[] = {
      {"[2024-05-01 10:00:00] ERROR failed", "2024-05-01 10:00:00", LogLevel::error,
       "ERROR failed"},
      {"2024-05-01T10:00:00.123Z WARN slow", "2024-05-01T10:00:00.123Z", LogLevel::warn,
       "WARN slow"},
      {"2024-05-01 10:00:00,456 info started", "2024-05-01 10:00:00,456", LogLevel::info,
       "info started"},
      {"2024-05-01 10:00:00", "2024-05-01 10:00:00", LogLevel::info, ""},
      {"10:00:00.5 debug x", "10:00:00.5", LogLevel::debug, "debug x"},
      {"[10:00:00]   trace: deep", "10:00:00", LogLevel::debug, "trace: deep"},
      {"[main] started", std::nullopt, LogLevel::info, "[main] started"},
      {"[main started", std::nullopt, LogLevel::info, "[main started"},
      {"Traceback (most recent call last):", std::nullopt, LogLevel::error,
       "Traceback (most recent call last):"},
      {"errors=0 ok", std::nullopt, LogLevel::info, "errors=0 ok"},
      {"a b c d e f g h error", std::nullopt, LogLevel::info, "a b c d e f g h error"},
      {"a b c d e f g error", std::nullopt, LogLevel::error, "a b c d e f g error"},
      {",,,,,,,,warn", std::nullopt, LogLevel::info, ",,,,,,,,warn"},
      {",,,,,,,warn", std::nullopt, LogLevel::warn, ",,,,,,,warn"},
      {"éééé,, warn", std::nullopt, LogLevel::warn, "éééé,, warn"},
      {"x: Unhandled rejection", std::nullopt, LogLevel::error, "x: Unhandled rejection"},
      {"wrn: info", std::nullopt, LogLevel::warn, "wrn: info"},
      {"2024-05-0١ 10:00:00 warn", std::nullopt, LogLevel::warn, "2024-05-0١ 10:00:00 warn"},
      {" \t\u3000 12:30:45\u00a0crit x \r\n\r", "12:30:45", LogLevel::error, "crit x"},
      {"", std::nullopt, LogLevel::info, ""},
      // Only the date and time are the timestamp; what follows them is the message.
      {"2024-05-01T10:20:30.512Z|auth|login|password=Zq8x", "2024-05-01T10:20:30.512Z",
       LogLevel::info, "|auth|login|password=Zq8x"},
      {"2024-05-01T10:20:30+02:00 warn x", "2024-05-01T10:20:30+02:00", LogLevel::warn, "warn x"},
      {"2024-05-01 10:20:30.5 +0200 x", "2024-05-01 10:20:30.5", LogLevel::info, "+0200 x"},
      {"10:20:30,25-0700;token=abc", "10:20:30,25-0700", LogLevel::info, ";token=abc"},
      {"10:20:30.x error", "10:20:30", LogLevel::error, ".x error"},
      {"[10:20:30 token=abc] started", std::nullopt, LogLevel::info,
       "[10:20:30 token=abc] started"},
  };
  // The default level is info throughout, so a row expecting info cannot tell a found "info" from
  // none; the next test separates the two.
  for (const ParseCase& c : cases) {
    model::LogEntry entry = parse_log_line("app.log", c.line, LogLevel::info);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(entry.timestamp,
              c.timestamp ? std::optional<std::string>(*c.timestamp) : std::nullopt);
    EXPECT_EQ(entry.level, c.level);
    EXPECT_EQ(entry.message, c.message);
    EXPECT_EQ(entry.source, "app.log");
    EXPECT_EQ(entry.location, std::nullopt);
  }
}

// The default applies only when no level word is found. A found word replaces it even when it is
// the milder level, as "info" does here over warn.
TEST(ParseLogLine, KeepsTheCallersDefaultLevel) {
  EXPECT_EQ(parse_log_line("child", "plain words", LogLevel::warn).level, LogLevel::warn);
  EXPECT_EQ(parse_log_line("child", "info: fine", LogLevel::warn).level, LogLevel::info);
}

TEST(TimestampLength, CountsOnlyTheDateTimeThatParses) {
  // A fraction or zone counts only when complete. ",5-07:00" adds 2 and 6 bytes to the 19 of the
  // date and time, giving 27. A point without digits ends the count at 19, even with a zone behind
  // it, and "+1" is too short for a zone, so 8 remain. The lower-case "z" is accepted as well.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"10:00:00", 8},
      {"10:00:0", 0},
      {"10:00:00anything", 8},
      {"1:00:00x", 0},
      {"2024-05-01T10:00:00", 19},
      {"2024-05-01 10:00:00Z", 20},
      {"2024-05-01 10:00:00.123z x", 24},
      {"2024-05-01T10:00:00,5-07:00|x", 27},
      {"2024-05-01T10:00:00.+0100", 19},
      {"10:00:00+01", 11},
      {"10:00:00+1", 8},
      {"10:00:00-0130x", 13},
      {"2024-05-01_10:00:00", 0},
      {"2024-05-01T10:00", 0},
      {"2024-05-01", 0},
      {"", 0},
      {"aa:bb:cc", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(timestamp_length(text), expected) << text;
  }
}

// googletest builds a new fixture object for each test, so files written by one test are not
// shared with another through `dir_`.
class LogTailTest : public ::testing::Test {
 protected:
  // The name may include a subfolder, which the test creates first.
  base::Path write(std::string_view name, std::string_view bytes) {
    base::Path path = dir_ / name;
    write_bytes(path, bytes);
    return path;
  }

  static std::string numbered_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) text += fmt::format("line {}\n", i);
    return text;
  }

  base::TestTempDir dir_;
};

TEST_F(LogTailTest, SmallFileIsReadWholeWithoutDroppingALine) {
  // Two of the four lines are blank, one empty and one of white space only; neither becomes an
  // entry nor adds to `total_count`. The last line counts although no line feed ends it.
  auto tail = tail_log_file(write("a.log", "first\r\n\n   \t\nsecond"), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail) << tail.error().text();
  ASSERT_EQ(tail->entries.size(), 2u);
  EXPECT_EQ(tail->entries[0].message, "first");
  EXPECT_EQ(tail->entries[1].message, "second");
  EXPECT_EQ(tail->entries[0].source, "a.log");
  EXPECT_EQ(tail->total_count, 2u);
  EXPECT_FALSE(tail->truncated);
}

TEST_F(LogTailTest, LongFileIsReadFromItsLastWindowWithoutThePartialLine) {
  // 300000 bytes: the window starts at byte 37856, inside the line at 37800.
  std::string text(37800, 'x');
  text += '\n';
  // The p run fills bytes 37801 to 37899, so the window opens inside it and the rest of that line
  // is dropped.
  text += std::string(99, 'p') + '\n';
  // The 5 bytes set aside are "\nlast". That leaves 262094 q's, one whole line inside the window,
  // which is then cut to its first 16384 bytes.
  text += std::string(300000 - text.size() - 5, 'q') + "\nlast";
  ASSERT_EQ(text.size(), 300000u);
  auto tail = tail_log_file(write("big.log", text), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail) << tail.error().text();
  ASSERT_EQ(tail->entries.size(), 2u);
  EXPECT_EQ(tail->entries[0].message, std::string(MAX_LOG_LINE_BYTES, 'q'));
  EXPECT_EQ(tail->entries[1].message, "last");
  EXPECT_TRUE(tail->truncated);
}

TEST_F(LogTailTest, WindowWithoutLineFeedYieldsNothing) {
  // One byte over the budget puts the window start at byte 1, inside the only line. With no line
  // feed to end that partial line, the whole window is dropped, and `truncated` is the one sign
  // that the file held text.
  auto tail =
      tail_log_file(write("one.log", std::string(LOG_TAIL_BYTES + 1, 'z')), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail);
  EXPECT_TRUE(tail->entries.empty());
  EXPECT_EQ(tail->total_count, 0u);
  EXPECT_TRUE(tail->truncated);
}

TEST_F(LogTailTest, ExactlyTheBudgetIsReadWhole) {
  // "keep\n" takes 5 bytes, so the text is exactly the budget and starts at byte 0: the first line
  // is whole and must stay. The y line is longer than the line cap, yet `truncated` stays false,
  // as it reports lost lines and not shortened ones.
  std::string text = "keep\n" + std::string(LOG_TAIL_BYTES - 5, 'y');
  auto tail = tail_log_file(write("exact.log", text), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->entries.size(), 2u);
  EXPECT_EQ(tail->entries[0].message, "keep");
  EXPECT_FALSE(tail->truncated);
}

TEST_F(LogTailTest, RingKeepsTheNewestEntries) {
  const base::Path path = write("many.log", numbered_lines(0, 600));
  // Pairs of limit and entries kept. Limit 0 keeps nothing but still counts all 600 lines, and 700
  // keeps all 600, because the cap of 500 belongs to `tail_log_files`, not to the single-file
  // call.
  const std::pair<std::size_t, std::size_t> limits[] = {{500, 500}, {3, 3}, {0, 0}, {700, 600}};
  for (const auto& [limit, kept] : limits) {
    auto tail = tail_log_file(path, limit, LOG_TAIL_BYTES);
    ASSERT_TRUE(tail);
    ASSERT_EQ(tail->entries.size(), kept);
    EXPECT_EQ(tail->total_count, 600u);
    EXPECT_EQ(tail->truncated, kept < 600);
    if (kept > 0) {
      EXPECT_EQ(tail->entries.front().message, fmt::format("line {}", 600 - kept));
      EXPECT_EQ(tail->entries.back().message, "line 599");
    }
  }
}

TEST_F(LogTailTest, LongLinesAreCutAtACharacterBoundary) {
  // The two bytes of "é" lie on either side of the 16384-byte cap. Keeping the first alone would
  // leave invalid UTF-8, so the character goes whole and 16383 bytes remain; the plain c line
  // fills the cap exactly.
  std::string line = std::string(MAX_LOG_LINE_BYTES - 1, 'a') + "\u00e9" + std::string(50, 'b');
  auto tail =
      tail_log_file(write("long.log", line + "\n" + std::string(20000, 'c')), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->entries.size(), 2u);
  EXPECT_EQ(tail->entries[0].message, std::string(MAX_LOG_LINE_BYTES - 1, 'a'));
  EXPECT_EQ(tail->entries[1].message.size(), MAX_LOG_LINE_BYTES);
}

// The cut comes before redaction, so a quoted secret cut before its closing quote must still go.
TEST_F(LogTailTest, SecretCutWithItsLineLeavesNothingBehindRedaction) {
  // The text before the secret takes 16 bytes, so the cut keeps 16368 bytes of the secret and
  // loses the closing quote. Redaction has to treat the open quote as running to the end of the
  // message.
  std::string secret;
  while (secret.size() < MAX_LOG_LINE_BYTES) secret += "ZqSecret";
  auto tail =
      tail_log_file(write("cut.log", "login password=\"" + secret + "\"\n"), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->entries.size(), 1u);
  EXPECT_EQ(core::redact_text(tail->entries[0].message), "login password=\"<REDACTED>");
}

// A cut can land inside a secret that no rule recognises from its start alone, here a URL's
// password before its "@"; the tail tells which lines it cut, so that their ends can be masked.
TEST_F(LogTailTest, MarksTheLinesItCutSoThatTheirEndsCanBeMasked) {
  const std::string line =
      std::string(MAX_LOG_LINE_BYTES - 30, 'a') + " db=postgresql://app:Lv6KqZ8xWm3TpR7y@db/x";
  auto tail = tail_log_file(write("cut.log", line + "\nshort one\n"), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->cut, (std::vector<bool>{true, false}));
  EXPECT_TRUE(tail->entries[0].message.ends_with("db=postgresql://app:Lv6KqZ8xW"));
  // Entries are changed in place and matched to their flags by index, so both must keep the same
  // order. The second entry has a false flag and stays as it was.
  mask_cut_messages(tail->entries, tail->cut);
  EXPECT_TRUE(tail->entries[0].message.ends_with(" db=postgresql://<REDACTED>"));
  EXPECT_EQ(tail->entries[1].message, "short one");
}

TEST_F(LogTailTest, InvalidUtf8BecomesReplacementCharacters) {
  // Each stray byte becomes one U+FFFD, and so does the lone lead byte that ends the file. The
  // pair FF FE would be a UTF-16 byte order mark at the start of a file; here it stands later and
  // is merely invalid.
  auto tail = tail_log_file(write("bad.log", "ok \xff\xfe end\n\xc3"), 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->entries.size(), 2u);
  EXPECT_EQ(tail->entries[0].message, "ok \uFFFD\uFFFD end");
  EXPECT_EQ(tail->entries[1].message, "\uFFFD");
}

TEST_F(LogTailTest, EveryEncodingIsReadAsTextWithoutItsByteOrderMark) {
  const std::string text = "2024-05-01T10:20:30Z INFO login password=hunter2\r\n\u00fcber \u20ac\n";
  for (const auto& c : base::testing::kEncodingCases) {
    SCOPED_TRACE(c.name);
    auto tail =
        tail_log_file(write("enc.log", base::testing::encoded(text, c.encoding, c.with_bom)), 500,
                      LOG_TAIL_BYTES);
    ASSERT_TRUE(tail) << tail.error().text();
    ASSERT_EQ(tail->entries.size(), 2u);
    // A byte order mark left in the text would stand before the date, and the line would no longer
    // start with a timestamp.
    EXPECT_EQ(tail->entries[0].timestamp, "2024-05-01T10:20:30Z");
    EXPECT_EQ(tail->entries[0].message, "INFO login password=hunter2");
    EXPECT_EQ(core::redact_text(tail->entries[0].message), "INFO login password=<REDACTED>");
    EXPECT_EQ(tail->entries[1].message, "\u00fcber \u20ac");
    EXPECT_EQ(tail->total_count, 2u);
    EXPECT_FALSE(tail->truncated);
  }
}

// 20 lines of 10 decoded bytes; the last 64 start 6 bytes into line 13, which is dropped.
TEST_F(LogTailTest, TheWindowCountsDecodedBytesInEveryEncoding) {
  std::string text;
  // Each line is three two-byte letters, a blank, two digits and a line feed: 10 bytes in UTF-8
  // but 14 in UTF-16. A window of 64 raw UTF-16 bytes would hold four whole lines, not the six
  // expected below.
  for (int i = 0; i < 20; ++i) text += fmt::format("\u00fc\u00fc\u00fc {:02}\n", i);
  for (const auto& c : base::testing::kEncodingCases) {
    SCOPED_TRACE(c.name);
    // A half unit at the end is a write in progress, not text.
    std::string bytes = base::testing::encoded(text, c.encoding, c.with_bom);
    // UTF-8 has no half units: there the extra "x" would be a line of its own and change the
    // entries.
    if (c.encoding != base::TextEncoding::utf8) bytes += 'x';
    auto tail = tail_log_file(write("window.log", bytes), 500, 64);
    ASSERT_TRUE(tail) << tail.error().text();
    ASSERT_EQ(tail->entries.size(), 6u);
    EXPECT_EQ(tail->entries.front().message, "\u00fc\u00fc\u00fc 14");
    EXPECT_EQ(tail->entries.back().message, "\u00fc\u00fc\u00fc 19");
    EXPECT_TRUE(tail->truncated);
  }
}

TEST_F(LogTailTest, FilesAreMergedAndTheOldestDroppedFirst) {
  const std::string long_line = std::string(MAX_LOG_LINE_BYTES + 1, 'x') + "\n";
  const std::vector<base::Path> paths = {
      write("1.log", numbered_lines(0, 250) + long_line + numbered_lines(251, 49)),
      write("2.log", numbered_lines(300, 300))};
  // The limit of 9999 is lowered to 500, so the oldest 100 of 600 entries go and the cut line
  // moves from index 250 to 150.
  auto tail = tail_log_files(paths, 9999);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->entries.size(), 500u);
  std::vector<bool> cut(500, false);
  cut[150] = true;
  EXPECT_EQ(tail->cut, cut) << "the flags follow their entries";
  EXPECT_EQ(tail->entries.front().message, "line 100");
  EXPECT_EQ(tail->entries.front().source, "1.log");
  EXPECT_EQ(tail->entries.back().message, "line 599");
  EXPECT_EQ(tail->total_count, 600u);
  EXPECT_TRUE(tail->truncated);
}

TEST_F(LogTailTest, RefusesFoldersAndLinks) {
  base::make_directories(dir_ / "folder.log").value();
  auto folder = tail_log_file(dir_ / "folder.log", 500, LOG_TAIL_BYTES);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(),
            fmt::format("unsupported operation: log path `{}` is not a regular file",
                        base::path_to_utf8_lossy(dir_ / "folder.log")));

  const base::Path link = dir_ / "link.log";
  // Some systems or accounts may not create links. The folder check above has already run by then,
  // so only the link part is skipped. The target is a readable regular file, which leaves the link
  // itself as the only ground for refusal.
  if (!try_make_symlink(write("real.log", "x\n"), link)) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  auto linked = tail_log_files({link}, 500);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(),
            fmt::format("unsupported operation: refusing to follow symlink log path `{}`",
                        base::path_to_utf8_lossy(link)));
}

TEST_F(LogTailTest, DeniedPathFailsBeforeAnyFileIsRead) {
  base::make_directories(dir_ / "tools" / "tarn-mux").value();
  const base::Path denied = write("tools/tarn-mux/app.log", "secret\n");
  // The missing file comes first on purpose: checking and reading file by file would end in an
  // `Io` error before the denied path was reached.
  auto tail = tail_log_files({dir_ / "missing.log", denied}, 500);
  ASSERT_FALSE(tail);
  EXPECT_EQ(tail.error().kind, core::CollectError::Kind::Denied);
  EXPECT_EQ(tail.error().reason, core::DENY_REASON_PATH);
}

TEST_F(LogTailTest, MissingFileIsAnIoError) {
  auto tail = tail_log_files({dir_ / "missing.log"}, 500);
  ASSERT_FALSE(tail);
  EXPECT_EQ(tail.error().kind, core::CollectError::Kind::Io);
}

}  // namespace
}  // namespace vistrel::native
