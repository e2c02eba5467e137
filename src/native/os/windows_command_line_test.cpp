/*
 * Pins down the exact command lines for the two kinds of Windows child. Programs get the standard
 * quoting, while batch files run through cmd.exe with its own quoting and a list of refused
 * characters. The tests compare whole strings, since one misplaced quote or backslash would change
 * how the child splits its arguments.
 */
#include "native/os/windows_command_line.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vistrel::native::os {
namespace {

TEST(WindowsCommandLine, QuotesByTheStandardRules) {
  // In `a\\"b` two backslashes precede the quote, so 2 * 2 + 1 = 5 are written before it. The one
  // that ends `C:\my dir\` is doubled in front of the closing quote, while `C:\dir\` needs no
  // quotes and keeps its single one.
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
  // The empty argument is written as `""`; left bare, it would vanish between the spaces and the
  // child would get one argument fewer.
  EXPECT_EQ(windows_command_line("C:\\Program Files\\app.exe", {"-v", "", "x y"}),
            "\"C:\\Program Files\\app.exe\" -v \"\" \"x y\"");
}

constexpr std::string_view kCmd = "C:\\windows\\system32\\cmd.exe";

TEST(WindowsLaunch, AProgramIsItsOwnApplicationWithTheStandardQuoting) {
  auto launch = windows_launch("app", "C:\\bin\\app.exe", {"a b", "C:\\my dir\\", "k=v,w"}, kCmd);
  ASSERT_TRUE(launch) << launch.error().text();
  EXPECT_EQ(launch->application, "C:\\bin\\app.exe");
  // The line starts with the name as typed, while the application is the file that was found.
  // `k=v,w` stays bare here, though a batch file gets it in quotes.
  EXPECT_EQ(launch->command_line, "app \"a b\" \"C:\\my dir\\\\\" k=v,w");
  // Characters refused for a batch file pass for a program, because no cmd.exe reads this line.
  EXPECT_TRUE(windows_launch("app", "C:\\bin\\app.exe", {"a&b", "100%", "say \"hi\""}, kCmd));
}

TEST(WindowsLaunch, ABatchFileRunsThroughCmdWithCmdsQuoting) {
  struct Case {
    std::string found;
    std::vector<std::string> args;
    std::string command_line;
  };
  // The outermost quotes are the pair that /s strips, which leaves `"C:\t\R&D\rdtool.bat" plain`
  // to run. An & in the path is accepted because the path is always quoted. The backslash that
  // ends `C:\my dir\` is not doubled, unlike in the standard quoting.
  const std::vector<Case> cases = {
      {"C:\\t\\R&D\\rdtool.bat", {"plain"}, R"(cmd.exe /d /s /c ""C:\t\R&D\rdtool.bat" plain")"},
      {"C:\\b\\show.CMD",
       {"C:\\my dir\\", "k=v,w", "", "a;b", "tab\there", "[x]", "C:\\dir\\"},
       "cmd.exe /d /s /c \"\"C:\\b\\show.CMD\" \"C:\\my dir\\\" \"k=v,w\" \"\" \"a;b\" "
       "\"tab\there\" \"[x]\" C:\\dir\\\""},
      {".\\show.bat", {}, R"(cmd.exe /d /s /c "".\show.bat"")"},
  };
  for (const auto& c : cases) {
    // "typed" appears in no expected line: a batch file is started by the path where it was found.
    auto launch = windows_launch("typed", c.found, c.args, kCmd);
    ASSERT_TRUE(launch) << c.found << ": " << launch.error().text();
    EXPECT_EQ(launch->application, kCmd) << c.found;
    EXPECT_EQ(launch->command_line, c.command_line) << c.found;
  }
}

TEST(WindowsLaunch, RefusesABatchPathOrArgumentThatCmdWouldInterpret) {
  struct Case {
    std::string found;
    std::string argument;
    std::string message;
  };
  auto path_refused = [](std::string_view path) {
    return fmt::format("batch file path `{}` to cmd.exe", path);
  };
  auto argument_refused = [](std::string_view shown) {
    return fmt::format("`{}` to batch file `C:\\b\\run.bat`", shown);
  };
  // The first three cases fail on the path, although the argument is harmless. The last two show
  // that line breaks are escaped in the message, so the error stays on one line.
  std::vector<Case> cases = {
      {"C:\\t\\Pct%OS%x\\tool.bat", "ok", path_refused("C:\\t\\Pct%OS%x\\tool.bat")},
      {"C:\\t\\Hi!\\tool.cmd", "ok", path_refused("C:\\t\\Hi!\\tool.cmd")},
      {"C:\\t\\q\"\\tool.bat", "ok", path_refused("C:\\t\\q\"\\tool.bat")},
      {"C:\\b\\run.bat", "line\nbreak", argument_refused("line\\nbreak")},
      {"C:\\b\\run.bat", "cr\rhere", argument_refused("cr\\rhere")},
  };
  // These hold no control characters, so the message shows each argument exactly as it was given.
  for (const char* argument :
       {"a&b", "x|y", "<in", "out>", "^", "%PATH%", "!v!", "(x)", "say \"hi\""}) {
    cases.push_back({"C:\\b\\run.bat", argument, argument_refused(argument)});
  }
  for (const auto& c : cases) {
    // "plain" comes first, so the check has to go on past an acceptable argument to find the
    // refused one.
    auto refused = windows_launch("typed", c.found, {"plain", c.argument}, kCmd);
    ASSERT_FALSE(refused) << c.found << " " << c.argument;
    EXPECT_EQ(refused.error().text(), "unsupported operation: refusing to pass " + c.message +
                                          ": cmd.exe would interpret it");
  }
}

TEST(WindowsLaunch, BatchFilesAreKnownByTheNameWindowsResolves) {
  // Windows drops dots and blanks at the end of a file name, so `.\show.bat. .` opens `show.bat`
  // and has to count as a batch file.
  for (const char* program :
       {"build.BAT", "C:\\tools\\run.cmd", ".\\show.bat.", ".\\show.bat. .", "show.Cmd  "}) {
    EXPECT_TRUE(is_batch_program(program)) << program;
  }
  // Near misses: a name without the dot, a batch extension that is not the last one, and a path
  // that ends in a backslash.
  for (const char* program : {"app.exe", "bat", "show.bat.exe", "show.bat\\"}) {
    EXPECT_FALSE(is_batch_program(program)) << program;
  }
}

}  // namespace
}  // namespace vistrel::native::os
