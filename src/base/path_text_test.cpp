/*
 * Checks that valid UTF-8, including empty text, survives the way through a path.
 */
#include "base/path_text.hpp"

#include <gtest/gtest.h>

namespace vistrel::base {
namespace {

TEST(PathText, Utf8RoundTripsThroughPaths) {
  for (std::string text : {"plain.txt", "dir/\u00E9\u20AC\U0001F600.json", "", "\u3000 x"}) {
    Path path = path_from_utf8(text);
    EXPECT_EQ(path_to_utf8_lossy(path), text);
    EXPECT_EQ(path_to_utf8_checked(path), text);
  }
  // U+00E9 is C3 A9 in UTF-8, hence the last byte.
  EXPECT_EQ(path_to_utf8_lossy(path_from_utf8("a") / path_from_utf8("\u00E9")).back(), '\xA9');
}

}  // namespace
}  // namespace vistrel::base
