/*
 * Checks that a path without a file name is refused before folders are made, and that output
 * writes leave the shared temporary counter alone.
 */
#include "core/output_file.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/atomic_write.hpp"
#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"

namespace vistrel::core {
namespace {

constexpr bool kWindowsPaths = base::Path::preferred_separator == '\\';

TEST(OutputFile, RefusesPathsWithoutAFileNameBeforeMakingAnyFolder) {
  base::TestTempDir dir;
  std::vector<std::string> names = {"trail/", "made/trail/", "made/..", "made/."};
  // Elsewhere a backslash is part of a name, so this path would have a valid file name.
  if (kWindowsPaths) names.push_back("made\\trail\\");
  for (const std::string& name : names) {
    const base::Path path = dir / name;
    auto written = write_output_atomic(path, "data");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error().text(),
              fmt::format("invalid output path `{}`", base::path_to_utf8_lossy(path)));
    // An empty folder shows that `made` was not created on the way to the refusal.
    EXPECT_TRUE(base::list_directory(dir.path())->empty()) << name;
  }
}

TEST(OutputFile, NumbersItsTemporariesApartFromTheSharedCounter) {
  base::TestTempDir dir;
  const std::uint64_t before = base::next_file_sequence();
  ASSERT_TRUE(write_output_atomic(dir / "out.txt", "first"));
  ASSERT_TRUE(write_output_atomic(dir / "out.txt", "second"));
  // Two writes lie between the two draws, yet the numbers are consecutive.
  EXPECT_EQ(base::next_file_sequence(), before + 1);
}

}  // namespace
}  // namespace vistrel::core
