/*
 * Tables of inputs and exact outputs for compaction, quoting, byte sizes and padding. The rows sit
 * mostly on borders: a cap just reached or just passed, blanks at either end, rounding ties and
 * the last count before a unit changes.
 */
#include "core/compact.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vistrel::core {
namespace {

struct CompactCase {
  std::string text;
  std::size_t cap;
  std::string expected;
};

TEST(CompactValue, FoldsBlankRunsTrimsAndCuts) {
  // "abc" at cap 3 fits, but "abc " is cut, as the fold sees the cap before the trim could drop
  // the space. Some literals are split because a following "b" would be read as part of the hex
  // escape.
  const CompactCase cases[] = {
      {"a\r\n\tb", 10, "a b"},
      {"  \t\na", 10, "a"},
      {"a  \t\n", 10, "a"},
      {"x  \t\ny", 10, "x y"},
      {std::string("a\0b", 3), 10, "a b"},
      {"a\x7f\xc2\x85\xc2\x9f"
       "b",
       10, "a b"},
      {" \t\r\n", 5, ""},
      {" \t\r\n", 0, "\u2026"},
      {"", 0, ""},
      {"a", 0, "\u2026"},
      {"abc", 3, "abc"},
      {"abc ", 3, "ab\u2026"},
      {"abcd", 3, "ab\u2026"},
      {"ab c", 3, "ab\u2026"},
      {"h\u00e9llo", 3, "h\u00e9\u2026"},
      {"a\u00a0\u00a0b", 10, "a\u00a0\u00a0b"},
      {"\u00a0a\u2003", 10, "a"},
      {"\u3000a b\u3000", 3, "a\u2026"},
      {"a\xff"
       "b",
       10,
       "a\ufffd"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact_value(c.text, c.cap), c.expected) << "text: " << c.text << " cap " << c.cap;
  }
}

TEST(CompactValue, LongValueKeepsCapMinusOneAndEllipsis) {
  std::string long_value(300, 'x');
  // 255 letters and the ellipsis make exactly 256 characters.
  EXPECT_EQ(compact_value(long_value, 256), std::string(255, 'x') + "\u2026");
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\u00e9";
  std::string expected;
  for (int i = 0; i < 9; ++i) expected += "\u00e9";
  // Nine two-byte letters and a three-byte ellipsis are 21 bytes but 10 characters, which shows
  // that the cap does not count bytes.
  EXPECT_EQ(compact_value(wide, 10), expected + "\u2026");
}

TEST(DisplayValue, QuotesAllButWholeSentinels) {
  // At cap 8 the sentinel keeps seven characters and an ellipsis, so it is no longer whole and
  // gets quotes. Upper-case or empty kinds are not sentinels either.
  const CompactCase cases[] = {
      {"<REDACTED:jwt>", 256, "<REDACTED:jwt>"},
      {"<REDACTED>", 256, "<REDACTED>"},
      {"  <REDACTED:api_key>\n", 256, "<REDACTED:api_key>"},
      {"<REDACTED:header>", 256, "<REDACTED:header>"},
      {"<redacted:jwt>", 256, "\"<redacted:jwt>\""},
      {"<REDACTED:>", 256, "\"<REDACTED:>\""},
      {"<REDACTED:Jwt>", 256, "\"<REDACTED:Jwt>\""},
      {"x <REDACTED>", 256, "\"x <REDACTED>\""},
      {"<REDACTED:jwt>", 8, "\"<REDACT\u2026\""},
      {"", 256, "\"\""},
      {"plain", 256, "\"plain\""},
  };
  for (const auto& c : cases) EXPECT_EQ(display_value(c.text, c.cap), c.expected) << c.text;
}

TEST(FormatHumanBytes, UnitsTenthsAndTies) {
  // 1280 is 1.25 KB and 1792 is 1.75 KB, both exact ties, which go to the even tenths 1.2 and 1.8.
  // The largest count rounds up to 2^64 as a double, hence 17179869184.0GB.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.0KB"},
      {1280, "1.2KB"},
      {1536, "1.5KB"},
      {1792, "1.8KB"},
      {1048575, "1024.0KB"},
      {5 * 1048576ull, "5MB"},
      {5 * 1048576ull + 1, "5.0MB"},
      {1048576ull * 1024 - 1, "1024.0MB"},
      {1073741824ull, "1.0GB"},
      {1073741824ull * 5 / 4, "1.2GB"},
      {std::numeric_limits<std::uint64_t>::max(), "17179869184.0GB"},
  };
  for (const auto& [count, expected] : cases) EXPECT_EQ(format_human_bytes(count), expected);
}

TEST(PadRight, CountsCharactersAndNeverCuts) {
  EXPECT_EQ(pad_right("ck", 3), "ck ");
  EXPECT_EQ(pad_right("\u00e9", 3), "\u00e9  ");
  // A three-byte character counts as one, so two spaces follow it.
  EXPECT_EQ(pad_right("\u6f22", 3), "\u6f22  ");
  EXPECT_EQ(pad_right("close_wait_long", 11), "close_wait_long");
}

}  // namespace
}  // namespace vistrel::core
