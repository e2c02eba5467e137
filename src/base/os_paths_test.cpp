/*
 * Checks answers that hold in an ordinary test run, whatever the system, without fixing their
 * values.
 */
#include "base/os_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vistrel::base {
namespace {

TEST(OsPaths, AnswersForThisProcess) {
  EXPECT_NE(process_id(), 0u);
  EXPECT_EQ(process_id(), process_id());
  auto home = home_dir();
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->is_absolute()) << path_to_utf8_lossy(*home);
  auto cwd = current_dir();
  ASSERT_TRUE(cwd);
  // The standard library serves as a second, independent source for the same folder.
  EXPECT_EQ(*cwd, std::filesystem::current_path());
  EXPECT_TRUE(env_var("PATH"));
  EXPECT_EQ(env_var("VISTREL_SURELY_UNSET_VARIABLE_1234"), std::nullopt);
}

}  // namespace
}  // namespace vistrel::base
