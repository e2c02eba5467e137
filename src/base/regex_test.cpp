/*
 * Drives Regex through compiling, searching and replacing, and compares the results with literal
 * texts, offsets and counts. Tables of cases cover pattern and replacement syntax; single tests
 * cover group spans, failure values, engine limits, megabyte inputs and concurrent use.
 * Regex::fixed serves where the pattern is not in question, while Regex::compile serves where a
 * compile error has to be an ordinary value to assert on.
 */
#include "base/regex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vistrel::base {
namespace {

// A failed search is recorded without ending the test and gives an empty list, so the caller's own
// comparison still runs and names the pattern.
std::vector<std::string> texts_of(const Regex& regex, std::string_view subject,
                                  std::size_t group = 0) {
  auto matches = regex.find_all(subject);
  // The streamed message is evaluated only when the check fails; on success error() would throw,
  // because the Result then holds a value.
  EXPECT_TRUE(matches) << matches.error().message;
  std::vector<std::string> texts;
  if (matches) {
    for (const auto& match : *matches) texts.emplace_back(match.group(group));
  }
  return texts;
}

using Texts = std::vector<std::string>;

TEST(Regex, MatchesWithUnicodeClassesAndInlineFlags) {
  struct Case {
    std::string pattern;
    std::string subject;
    Texts expected;
  };
  const Case cases[] = {
      {R"(\s+)", "a\u00A0b\u3000c d", {"\u00A0", "\u3000", " "}},
      {R"(\bword\b)", "word \u00E9word word\u00E9 (word)", {"word", "word"}},
      {R"(\w+)", "caf\u00E9 na\u00EFve", {"caf\u00E9", "na\u00EFve"}},
      {R"((?i)bearer)", "Bearer BEARER bEaReR", {"Bearer", "BEARER", "bEaReR"}},
      {R"((?im)^x.*$)", "x1\ny\nX2", {"x1", "X2"}},
      {R"(^x.*$)", "x1\nx2", {}},
      {R"(ab|abc)", "abc", {"ab"}},  // leftmost-first alternation
      {R"(a{2}|b{3,})", "aaa bb bbbb", {"aa", "bbbb"}},
      {R"(x*)", "axb", {"", "x", "", ""}},
      {R"(.)", "\u00E9\U0001F600", {"\u00E9", "\U0001F600"}},
      {R"(b)",
       "a\xFF"
       "b",
       {"b"}},  // invalid UTF-8 in the subject does not fail the search
  };
  for (const auto& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex) << c.pattern << ": " << regex.error().message;
    EXPECT_EQ(texts_of(*regex, c.subject), c.expected) << c.pattern;
  }
}

TEST(Regex, ReportsGroupOffsetsAndUnmatchedGroups) {
  // Group 1 is the key, and just one of groups 2 and 3 takes part. Digits are tried first, so
  // "a=1" fills group 2 and "b=x" fills group 3.
  Regex regex = Regex::fixed(R"((\w+)=(?:(\d+)|(\w+)))");
  EXPECT_EQ(regex.group_count(), 3u);
  auto matches = regex.find_all("a=1 b=x");
  ASSERT_TRUE(matches);
  ASSERT_EQ(matches->size(), 2u);
  const RegexMatch& first = (*matches)[0];
  EXPECT_EQ(first.begin(), 0u);
  EXPECT_EQ(first.end(), 3u);
  EXPECT_EQ(first.groups[2].begin, 2u);
  EXPECT_TRUE(first.matched(2));
  EXPECT_FALSE(first.matched(3));
  EXPECT_EQ(first.group(3), "");
  EXPECT_EQ(first.group(9), "");
  EXPECT_EQ((*matches)[1].group(1), "b");
  EXPECT_EQ((*matches)[1].group(3), "x");
  EXPECT_EQ((*matches)[1].begin(), 4u);

  // From offset 1 the key "a" is already behind, so the next pair is the one at offset 4.
  auto later = regex.find("a=1 b=x", 1);
  ASSERT_TRUE(later && *later);
  EXPECT_EQ((*later)->group(0), "b=x");
  // A start beyond the end of the subject is a miss, not an error. Dereferencing a failed Result
  // would throw, so these lines also fail on a MatchError.
  EXPECT_FALSE(*regex.find("a=1", 99));
  EXPECT_TRUE(*regex.is_match("zz k=v"));
  EXPECT_FALSE(*regex.is_match("no pairs"));
}

TEST(Regex, AnchorsOptionallyRefuseATrailingNewline) {
  const std::string sentinel = R"(^<REDACTED(?::[a-z0-9_]+)?>$)";
  // By default `$` also holds just before a final newline, so a sentinel followed by "\n" still
  // passes as a whole-text match.
  EXPECT_TRUE(*Regex::fixed(sentinel).is_match("<REDACTED:jwt>\n"));
  Regex strict = Regex::fixed(sentinel, RegexOptions{.dollar_end_only = true});
  EXPECT_TRUE(*strict.is_match("<REDACTED:jwt>"));
  EXPECT_TRUE(*strict.is_match("<REDACTED>"));
  EXPECT_FALSE(*strict.is_match("<REDACTED:jwt>\n"));
  EXPECT_FALSE(*strict.is_match("x<REDACTED>"));
  EXPECT_TRUE(*Regex::fixed("abc", RegexOptions{.caseless = true}).is_match("xABCx"));
}

TEST(Regex, ReplacesWithGroupReferences) {
  struct Case {
    std::string pattern;
    std::string replacement;
    std::string subject;
    std::string expected;
    std::size_t count;
  };
  // "$1" inserts the text as matched, so "HTTPS" keeps its capitals. The name in "$key:" ends at
  // the colon. In "[$2]" on "ab" the first match is "a", where group 2 took no part, hence "[]".
  // x* matches "ab" at 0, 1 and 2, which gives three dashes.
  const Case cases[] = {
      {R"((?i)(https?|wss?|ftp)://([^/\s@]+)@)", "$1://<REDACTED>@",
       "see HTTPS://u:p@host/x and ftp://me@h",
       "see HTTPS://<REDACTED>@host/x and ftp://<REDACTED>@h", 2},
      {R"((\w)(\d))", "${2}${1}", "a1 b2", "1a 2b", 2},
      {R"((?<key>\w+)=)", "$key:", "k=v", "k:v", 1},
      {R"((\w+))", "$1x", "ab", "", 1},        // "$1x" names a group "1x", which does not exist
      {R"((\w+))", "$$1 $", "ab", "$1 $", 1},  // "$$" is a dollar; a lone "$" stays
      {R"((a)|(b))", "[$2]", "ab", "[][b]", 2},
      {R"(\d)", "#", "none here", "none here", 0},
      {R"(\d)", "#", "", "", 0},
      {R"(x*)", "-", "ab", "-a-b-", 3},
      {R"(\s+)", " ", "a \t\u00A0 b", "a b", 1},
  };
  for (const auto& c : cases) {
    std::string text = c.subject;
    auto count = Regex::fixed(c.pattern).replace_all(text, c.replacement);
    ASSERT_TRUE(count) << count.error().message;
    EXPECT_EQ(*count, c.count) << c.pattern << " on " << c.subject;
    EXPECT_EQ(text, c.expected) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, ReplacesThroughACallback) {
  // The value stops before "&", which leaves that separator for the next match to begin with.
  Regex query = Regex::fixed(R"(([?&])([A-Za-z0-9_.-]+)=([^&#\s]+))");
  std::string url = "https://h/p?page=2&access_token=abc&sig=x";
  auto count = query.replace_all(url, [](const RegexMatch& m) {
    // Returning group 0 leaves a parameter as it was, yet it still counts as a match; that is why
    // the count is 3 although one value changes.
    if (m.group(2) != "access_token") return std::string(m.group(0));
    return std::string(m.group(1)) + std::string(m.group(2)) + "=<REDACTED>";
  });
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(url, "https://h/p?page=2&access_token=<REDACTED>&sig=x");
}

TEST(Regex, CompileFailuresAreValues) {
  // Invalid UTF-8 is refused in a pattern, although a subject may contain it.
  for (std::string pattern : {"(", "a{2,1}", "[z-a]", "\xFF"}) {
    auto regex = Regex::compile(pattern);
    ASSERT_FALSE(regex) << pattern;
    EXPECT_FALSE(regex.error().message.empty());
  }
}

TEST(Regex, EngineLimitsAreErrorsNotMisses) {
  // `$` cannot hold before the "!", so the engine backtracks through the ways to split 40 letters
  // between the inner and outer "+", about 2^39 of them, until a limit stops it.
  Regex runaway = Regex::fixed(R"((a+)+$)");
  const std::string subject = std::string(40, 'a') + "!";
  auto found = runaway.is_match(subject);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().message.find("limit"), std::string::npos) << found.error().message;
  std::string text = subject;
  auto replaced = runaway.replace_all(text, "x");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(text, subject);
  EXPECT_FALSE(runaway.find_all(subject));
}

TEST(Regex, LongInputsMatchWithoutRunningOutOfStack) {
  // A quoted value of 1 MiB full of escapes drives one repetition per escape.
  Regex json_member = Regex::fixed(R"re("([A-Za-z0-9_.-]+)"\s*:\s*"([^"\\]*(?:\\.[^"\\]*)*)")re");
  // Each round adds four bytes, a, b, a backslash and a quote, so the value ends at exactly 1 MiB
  // with 262,144 escapes.
  std::string value;
  while (value.size() < (1u << 20)) value += "ab\\\"";
  std::string document = "{\"password\": \"" + value + "\"}";
  auto matches = json_member.find_all(document);
  ASSERT_TRUE(matches) << matches.error().message;
  ASSERT_EQ(matches->size(), 1u);
  // Equal sizes show that no escaped quote ended the value early.
  EXPECT_EQ((*matches)[0].group(2).size(), value.size());

  std::string spaced(1 << 20, ' ');
  auto count = Regex::fixed(R"(\s+)").replace_all(spaced, " ");
  ASSERT_TRUE(count);
  EXPECT_EQ(spaced, " ");
}

TEST(Regex, SharedAcrossThreads) {
  Regex word = Regex::fixed(R"(\b\w+\b)");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Workers only bump the atomic counter; the check runs on the test's own thread after the
    // joins, which also keep the captured locals alive long enough.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto matches = word.find_all("one two three");
        if (!matches || matches->size() != 3) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vistrel::base
