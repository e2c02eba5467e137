#include <windows.h>

#include <gtest/gtest.h>

#include "native/uia.hpp"

namespace vistrel::native {
namespace {

TEST(UiaWin32, ReportsAMissingAutomationClass) {
  auto result = capture_uia_tree(reinterpret_cast<std::intptr_t>(GetDesktopWindow()), 250);
  if (result) GTEST_SKIP() << "this system has UI Automation";
  // Wine registers no automation class.
  EXPECT_EQ(result.error().text().rfind("CUIAutomation init failed: ", 0), 0u)
      << result.error().text();
  EXPECT_NE(result.error().text().find("80040154"), std::string::npos) << result.error().text();
}

}  // namespace
}  // namespace vistrel::native
