/*
 * Exercises the UTF-8 and UTF-16 helpers mainly through tables of input and expected output.
 * Single decodes are checked first, then the functions built on them: counting, repair,
 * truncation, cutting, trimming and escaping. Two exhaustive loops, over byte pairs and over code
 * points, cover what hand-picked rows could miss. The final test compares the three ways of
 * treating unpaired surrogates.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vistrel::base {
namespace {

struct DecodeCase {
  std::string bytes;
  char32_t code_point;
  std::size_t length;
  bool valid;
};

// Rows that are not valid pin the length as well as the replacement: it counts the bytes before
// the first that does not fit. E0 80 80 takes one byte, while E2 80 'x' takes two.
TEST(Text, DecodesOneCharacterWithItsLength) {
  const DecodeCase cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x80\xA6", U'\u2026', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\x80", kReplacementCharacter, 1, false},              // lone continuation
      {"\xC0\xAF", kReplacementCharacter, 1, false},          // overlong lead
      {"\xE0\x80\x80", kReplacementCharacter, 1, false},      // overlong three-byte
      {"\xED\xA0\x80", kReplacementCharacter, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", kReplacementCharacter, 1, false},  // above U+10FFFF
      {"\xE2\x80", kReplacementCharacter, 2, false},          // truncated at the end
      {"\xE2\x80x", kReplacementCharacter, 2, false},         // truncated before ASCII
      {"\xF0\x9F\x98", kReplacementCharacter, 3, false},
      {"\xFF", kReplacementCharacter, 1, false},
  };
  for (const auto& c : cases) {
    Utf8Char got = decode_utf8(c.bytes, 0);
    EXPECT_EQ(got.code_point, c.code_point) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.valid, c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Text, CountsCharactersAndRepairsInvalidBytes) {
  struct Case {
    std::string bytes;
    std::size_t chars;
    std::string repaired;
  };
  // Literals are split where a following letter such as 'b' would be read as part of the hex
  // escape. In E2 80 E2 80 A6 the second E2 cuts off the first sequence, so two bytes become one
  // U+FFFD and the remaining three decode normally.
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"h\xC3\xA9llo \xE2\x80\xA6", 7, "h\xC3\xA9llo \xE2\x80\xA6"},
      {"a\xFF"
       "b",
       3,
       "a\uFFFD"
       "b"},
      {"\xE2\x80\xE2\x80\xA6", 2, "\uFFFD\u2026"},
      {"\xF0\x9F\x98", 1, "\uFFFD"},
      {"\xC0\xAF", 2, "\uFFFD\uFFFD"},
      // Long ASCII runs, with a fault inside and after a run of eight bytes.
      {"abcdefgh\xC3\xA9ijklmnop\xFF", 18, "abcdefgh\xC3\xA9ijklmnop\uFFFD"},
      {"abcdefg\xFFhijklmno", 16, "abcdefg\uFFFDhijklmno"},
      // The standard's example of maximal subparts: one U+FFFD for each.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       10,
       "a\uFFFD\uFFFD\uFFFD"
       "b\uFFFD"
       "c\uFFFD\uFFFD"
       "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_chars(c.bytes), c.chars) << testing::PrintToString(c.bytes);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
    // Text is valid exactly when repair leaves it as it was, so the table needs no separate column
    // for validity.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired) << testing::PrintToString(c.bytes);
  }
}

// Goes through all 65,536 byte pairs. ASSERT stops at the first failure, so one broken rule does
// not print thousands of messages.
TEST(Text, EveryTwoByteSequenceRepairsToValidText) {
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      // The braces make a string of exactly two bytes, even when one of them is zero.
      std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      std::string repaired = to_valid_utf8(bytes);
      ASSERT_TRUE(is_valid_utf8(repaired)) << first << " " << second;
      ASSERT_EQ(count_chars(bytes), count_chars(repaired));
      // Conversion to UTF-16 replaces the same subparts as the repair does, and leaves no unpaired
      // surrogate for the checked form to refuse.
      ASSERT_EQ(utf16_to_utf8_checked(utf8_to_utf16(bytes)), repaired);
    }
  }
}

TEST(Text, TruncatesByCharactersWithEllipsis) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // "hello" with limit 5 fits exactly and gets no ellipsis. The four-byte characters show that the
  // limit counts characters, not bytes.
  const Case cases[] = {
      {"hello", 5, "hello"},
      {"hello", 10, "hello"},
      {"hello", 4, "hel\u2026"},
      {"hello", 2, "h\u2026"},
      {"hello", 1, "h"},
      {"hello", 0, ""},
      {"", 0, ""},
      {"\u00E9\u00E9\u00E9\u00E9", 3, "\u00E9\u00E9\u2026"},
      {"\U0001F600\U0001F600", 1, "\U0001F600"},
      {"\U0001F600\U0001F600", 2, "\U0001F600\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_chars(c.text, c.limit), c.expected) << c.text << " limit " << c.limit;
  }
}

TEST(Text, CutsAtCharacterBoundaryWithinByteBudget) {
  const std::string text = "a\u00E9\u2026";  // 1 + 2 + 3 bytes
  // The index is the budget. Characters end at bytes 1, 3 and 6, so a budget of 2 falls back to 1,
  // and budgets of 4 and 5 fall back to 3.
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6};
  for (std::size_t budget = 0; budget < std::size(expected); ++budget) {
    EXPECT_EQ(cut_at_char_boundary(text, budget).size(), expected[budget]) << budget;
  }
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Several of these sit right beside a range that counts: 0x08 and 0x0E around the tab group,
  // 0x84 before 0x85, and 0x200B after 0x200A.
  const char32_t not_white[] = {0x00, 0x08, 0x0E, 0x1F, 'a', 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF};
  for (char32_t c : not_white)
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  int count = 0;
  // The list above names 17 code points; the other eight are in 0x2001 to 0x2009. Counting over
  // the full range shows that nothing else is accepted.
  for (char32_t c = 0; c < 0x110000; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // The row with no-break and ideographic spaces needs decoding, since their bytes are not white
  // space one by one.
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\u00A0\u3000x\u0085", "x"},
      {"\t\r\n", ""},
      {"", ""},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white
                                           // space
      {" \xFF ", "\xFF"},                  // invalid bytes are kept, not trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(trim_white_space_start(" a "), "a ");
  EXPECT_EQ(trim_white_space_end(" a "), " a");
}

TEST(Text, FoldsOnlyAsciiCase) {
  // The bytes of the accented capital stay as they are while the 'X' after it is lowered.
  EXPECT_EQ(ascii_lower("HeLLo \u00C9X"), "hello \u00C9x");
  EXPECT_TRUE(ascii_iequals("Tarn-MUX.exe", "tarn-mux.EXE"));
  // Both sides are two bytes long, so the sizes match and the difference is found in the bytes.
  EXPECT_FALSE(ascii_iequals("\u00C9", "\u00E9"));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
}

TEST(Text, EscapesControlCharactersForMessages) {
  // The view with a zero byte needs its length given. U+0085 is two bytes but one escape, and
  // U+00A0 lies just past the escaped range. The backslash in the path stays single.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain \u00e9 C:\\dir", "plain \u00e9 C:\\dir"}, {"line\nbreak", "line\\nbreak"},
      {std::string_view("\t\r\0", 3), "\\t\\r\\0"},     {"\x1b[31m", "\\u{1b}[31m"},
      {"\x7f \u0085 \u00a0", "\\u{7f} \\u{85} \u00a0"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(escape_control_characters(text), shown) << text;
}

TEST(Text, ConvertsBetweenUtf8AndUtf16) {
  const std::string text = "a\u00E9\u2026\U0001F600";
  const std::u16string wide = u"a\u00E9\u2026\U0001F600";
  EXPECT_EQ(utf8_to_utf16(text), wide);
  EXPECT_EQ(utf16_to_utf8_lossy(wide), text);
  EXPECT_EQ(utf16_to_utf8_checked(wide), text);
  EXPECT_EQ(utf16_to_utf8_keeping_surrogates(wide), text);
  // The invalid byte is already U+FFFD in the UTF-16 result, so a later conversion back cannot
  // recover it.
  EXPECT_EQ(utf8_to_utf16("a\xFF"), u"a\uFFFD");

  // A high half at the end, a low half with nothing before it, and two high halves in a row, where
  // neither can pair.
  const std::u16string unpaired[] = {std::u16string(u"x") + char16_t(0xD800),
                                     std::u16string(1, char16_t(0xDC00)) + u"y",
                                     std::u16string(1, char16_t(0xD800)) + char16_t(0xD800)};
  for (const auto& w : unpaired) {
    EXPECT_EQ(utf16_to_utf8_checked(w), std::nullopt);
    // Each of the two units yields one character, so no neighbour is swallowed along with a lone
    // surrogate.
    EXPECT_EQ(count_chars(utf16_to_utf8_lossy(w)), w.size());
    EXPECT_NE(utf16_to_utf8_lossy(w).find("\uFFFD"), std::string::npos);
    EXPECT_FALSE(is_valid_utf8(utf16_to_utf8_keeping_surrogates(w)));
  }
  EXPECT_EQ(utf16_to_utf8_keeping_surrogates(std::u16string(u"x") + char16_t(0xD800)),
            "x\xED\xA0\x80");
}

}  // namespace
}  // namespace vistrel::base
