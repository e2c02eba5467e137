#include "native/os/windows_command_line.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vistrel::native::os {
namespace {

TEST(WindowsCommandLine, QuotesByTheStandardRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"back\\slash only", "\"back\\slash only\""},
      {"\u00fcn\u00efcode", "\u00fcn\u00efcode"},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
  }
  EXPECT_EQ(windows_command_line("C:\\Program Files\\app.exe", {"-v", "", "x y"}),
            "\"C:\\Program Files\\app.exe\" -v \"\" \"x y\"");
}

TEST(WindowsCommandLine, BatchFilesRefuseWhatCmdWouldInterpret) {
  EXPECT_TRUE(is_batch_program("build.BAT"));
  EXPECT_TRUE(is_batch_program("C:\\tools\\run.cmd"));
  EXPECT_FALSE(is_batch_program("app.exe"));
  EXPECT_FALSE(is_batch_program("bat"));

  EXPECT_TRUE(check_batch_arguments("run.cmd", {"plain", "two words", "C:\\path"}));
  EXPECT_TRUE(check_batch_arguments("app.exe", {"a&b", "100%"}));
  for (const char* argument :
       {"a&b", "x|y", "<in", "out>", "^", "%PATH%", "!v!", "(x)", "say \"hi\"", "line\nbreak"}) {
    auto refused = check_batch_arguments("run.bat", {"ok", argument});
    ASSERT_FALSE(refused) << argument;
    EXPECT_EQ(refused.error().text(),
              fmt::format("unsupported operation: refusing to pass `{}` to batch file `run.bat`: "
                          "cmd.exe would interpret it",
                          argument));
  }
}

}  // namespace
}  // namespace vistrel::native::os
