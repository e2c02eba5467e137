/*
 * Checks the splitter on fixed lines, then the joiner by its exact output and by splitting that
 * output again. The second check guards the agreement between the two: a character that only one
 * of them treats as special would break it.
 */
#include "native/os/command_line_words.hpp"

#include <gtest/gtest.h>

namespace vistrel::native::os {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLineWords, SplitsWordsAndQuotedRuns) {
  EXPECT_EQ(split_command_line("  a  b\tc "), (Words{"a", "b", "c"}));
  // Quotes inside a word do not end it, so x"a b"y is one word. The double quote between
  // apostrophes is text, and the empty pair gives no word.
  EXPECT_EQ(split_command_line("x\"a b\"y 'c \"d' \"\""), (Words{"xa by", "c \"d"}));
  // A run left open extends to the end of the line, and its word is kept.
  EXPECT_EQ(split_command_line("'open run"), (Words{"open run"}));
  EXPECT_EQ(split_command_line("\u00e9t\u00e9\u2003n\u00e9"), (Words{"\u00e9t\u00e9", "n\u00e9"}));
}

// Whatever the joiner writes, the splitter gives back word for word: every character that
// splits a word is quoted, Unicode white space included.
TEST(CommandLineWords, JoinedWordsSplitBackWhole) {
  struct Case {
    std::vector<std::string_view> words;
    std::string_view line;
  } cases[] = {
      {{"app", "--flag=1"}, "app --flag=1"},
      {{"two words", "tab\there"}, "\"two words\" \"tab\there\""},
      {{"a\u00a0--remote-debugging-port=9333"}, "\"a\u00a0--remote-debugging-port=9333\""},
      {{"em\u2003space", "next\u0085line", "ideo\u3000graphic", "ogham\u1680mark", "line\u2028sep"},
       "\"em\u2003space\" \"next\u0085line\" \"ideo\u3000graphic\" \"ogham\u1680mark\" "
       "\"line\u2028sep\""},
      {{"say\"hi", "it's"}, "'say\"hi' \"it's\""},
      {{"x \"y' z"}, "\"x \"'\"'\"y' z\""},
      {{"\"\"", "'"}, "'\"\"' \"'\""},
      {{"", "after empty"}, "\"\" \"after empty\""},
      // Not white space: stays plain.
      {{"zero\u200bwidth", "bom\ufeff"}, "zero\u200bwidth bom\ufeff"},
  };
  for (const Case& c : cases) {
    std::string line = join_command_line(c.words);
    EXPECT_EQ(line, c.line);
    Words expected;
    for (std::string_view word : c.words) {
      // The joiner writes an empty word as "", but the splitter drops it, so it is not expected
      // back.
      if (!word.empty()) expected.emplace_back(word);
    }
    EXPECT_EQ(split_command_line(line), expected) << line;
  }
}

}  // namespace
}  // namespace vistrel::native::os
