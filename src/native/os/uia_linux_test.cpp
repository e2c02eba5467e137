/*
 * Checks that the platform's refusal travels through `capture_uia_tree` and reaches the caller as
 * text, behind the "unsupported operation: " prefix.
 */
#include <gtest/gtest.h>

#include "native/uia.hpp"

namespace vistrel::native {
namespace {

TEST(UiaLinux, AnswersUnsupportedThroughTheWorker) {
  auto result = capture_uia_tree(1, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "unsupported operation: UI Automation is available only on Windows");
}

}  // namespace
}  // namespace vistrel::native
