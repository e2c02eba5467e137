// POSIX-only cases: the test executable is one for every system, so the file guards itself.
#ifndef _WIN32

#include <gtest/gtest.h>

#include "base/path_text.hpp"

namespace vistrel::base {
namespace {

TEST(PathTextPosix, InvalidBytesAreReplacedOrRefused) {
  Path path(
      std::string("dir/a\xFF"
                  "b"));
  EXPECT_EQ(path_to_utf8_lossy(path),
            "dir/a\uFFFD"
            "b");
  EXPECT_EQ(path_to_utf8_checked(path), std::nullopt);
  EXPECT_EQ(path_from_utf8("a\xFF").native(), "a\xFF");
}

}  // namespace
}  // namespace vistrel::base

#endif  // _WIN32
