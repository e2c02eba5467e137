// Windows-only cases: the test executable is one for every system, so the file guards itself.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "base/path_text.hpp"

namespace vistrel::base {
namespace {

TEST(PathTextWin32, UnpairedSurrogatesAreReplacedOrRefused) {
  Path path(std::wstring(L"dir\\a") + wchar_t(0xD800) + L"b");
  EXPECT_EQ(path_to_utf8_lossy(path),
            "dir\\a\uFFFD"
            "b");
  EXPECT_EQ(path_to_utf8_checked(path), std::nullopt);
  EXPECT_EQ(path_from_utf8("a\xFF").native(), L"a\uFFFD");
  EXPECT_EQ(path_from_utf8("\u00E9").native(), L"\u00E9");
}

}  // namespace
}  // namespace vistrel::base

#endif  // _WIN32
