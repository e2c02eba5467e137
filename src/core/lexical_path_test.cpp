/*
 * Checks parsing, normalizing, joining and the component accessors for both path styles on any
 * system, since the style is passed in and no file is touched. Two tables drive the first tests,
 * and results are mostly compared through `text()`.
 */
#include "core/lexical_path.hpp"

#include <gtest/gtest.h>

namespace vistrel::core {
namespace {

constexpr PathStyle posix = PathStyle::posix;
constexpr PathStyle windows = PathStyle::windows;

struct NormalCase {
  PathStyle style;
  const char* input;
  const char* normalized;
  bool absolute;
};

TEST(LexicalPath, NormalizesByEachPlatformsRules) {
  // The same text can differ by style: a Windows drive path is one relative component under posix.
  // `C:..\a` becomes `C:a` because a drive prefix alone is enough to absorb a leading `..`.
  const NormalCase cases[] = {
      {posix, "/a/./b/../c", "/a/c", true},
      {posix, "/../a", "/a", true},
      {posix, "a/../../b", "../b", false},
      {posix, "../../a", "../../a", false},
      {posix, "a//b/", "a/b", false},
      {posix, "C:\\tools\\x", "C:\\tools\\x", false},
      {windows, "C:\\a\\..\\..\\b", "C:\\b", true},
      {windows, "c:/a/./b", "c:\\a\\b", true},
      {windows, "C:..\\a", "C:a", false},
      {windows, "\\a\\b", "\\a\\b", false},
      {windows, "\\\\server\\share\\..\\x", "\\\\server\\share\\x", true},
      {windows, "\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b", true},
      {windows, "\\\\?\\UNC\\srv\\share\\a", "\\\\?\\UNC\\srv\\share\\a", true},
      {windows, "\\\\.\\pipe\\name", "\\\\.\\pipe\\name", true},
      {windows, "a\\..\\..\\b", "..\\b", false},
  };
  for (const auto& c : cases) {
    LexicalPath path = LexicalPath::parse(c.input, c.style);
    EXPECT_EQ(path.normalized().text(), c.normalized) << c.input;
    // Judged on the path as parsed, before normalizing.
    EXPECT_EQ(path.is_absolute(), c.absolute) << c.input;
  }
}

struct JoinCase {
  PathStyle style;
  const char* base;
  const char* other;
  const char* joined;
};

TEST(LexicalPath, JoinsTheWayThePlatformDoes) {
  // `C:a` replaces a base on drive D, while `d:a` differs from it in case alone and is appended.
  const JoinCase cases[] = {
      {posix, "/work", "a/b", "/work/a/b"},
      {posix, "/work", "/etc", "/etc"},
      {windows, "D:\\work", "a", "D:\\work\\a"},
      {windows, "D:\\work", "\\a", "D:\\a"},
      {windows, "D:\\work", "C:a", "C:a"},
      {windows, "D:\\work", "d:a", "D:\\work\\a"},
      {windows, "D:\\work", "\\\\srv\\share\\a", "\\\\srv\\share\\a"},
  };
  for (const auto& c : cases) {
    LexicalPath joined =
        LexicalPath::parse(c.base, c.style).joined(LexicalPath::parse(c.other, c.style));
    EXPECT_EQ(joined.text(), c.joined) << c.base << " + " << c.other;
  }
}

TEST(LexicalPath, ParentAndFileNameStopAtTheRoot) {
  LexicalPath path = LexicalPath::parse("/a/b", posix);
  EXPECT_EQ(path.file_name(), "b");
  // Stops the test before the empty optional would be dereferenced below.
  ASSERT_TRUE(path.parent());
  EXPECT_EQ(path.parent()->text(), "/a");
  LexicalPath root = LexicalPath::parse("/", posix);
  EXPECT_FALSE(root.parent());
  EXPECT_FALSE(root.file_name());
  EXPECT_FALSE(LexicalPath::parse("a/..", posix).file_name());
  // `C:\` has a prefix and a root but no component, so one separator comes before `x`.
  EXPECT_EQ(LexicalPath::parse("C:\\", windows).with_component("x").text(), "C:\\x");
}

}  // namespace
}  // namespace vistrel::core
