/*
 * Runs the program search against made-up file sets, so no case touches the disk. Each table row
 * gives a name, a search path, the files that exist and the expected result, and a lambda over the
 * row's set serves as the file check. The set compares paths exactly, so an expected path also
 * pins the separator, the letter case and the appended extension.
 */
#include "native/os/windows_program_search.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vistrel::native::os {
namespace {

// One row of the tables; an empty `found` means that the search must come back without a file.
struct SearchCase {
  std::string what;
  std::string program;
  std::string search_path;
  std::set<std::string> files;
  std::optional<std::string> found;
};

// Decoy files make the rows telling: C:\node\npm exists without an extension, yet npm.cmd must be
// found, and C:\a\x.cmd must beat C:\b\x.exe because one folder is tried with all extensions
// before the next.
TEST(WindowsProgramSearch, TriesEachFolderInOrderWithTheRunnableExtensions) {
  const std::vector<SearchCase> cases = {
      {"first folder wins",
       "git",
       "C:\\a;C:\\b",
       {"C:\\a\\git.exe", "C:\\b\\git.exe"},
       "C:\\a\\git.exe"},
      {"later folder", "git", "C:\\a;C:\\b", {"C:\\b\\git.exe"}, "C:\\b\\git.exe"},
      {".com before .exe",
       "tool",
       "C:\\a",
       {"C:\\a\\tool.exe", "C:\\a\\tool.com"},
       "C:\\a\\tool.com"},
      {"batch file",
       "npm",
       "C:\\node",
       {"C:\\node\\npm", "C:\\node\\npm.cmd"},
       "C:\\node\\npm.cmd"},
      {".bat before .cmd",
       "build",
       "C:\\a",
       {"C:\\a\\build.cmd", "C:\\a\\build.bat"},
       "C:\\a\\build.bat"},
      {"folder order before extension order",
       "x",
       "C:\\a;C:\\b",
       {"C:\\a\\x.cmd", "C:\\b\\x.exe"},
       "C:\\a\\x.cmd"},
      {"extension given",
       "git.exe",
       "C:\\a",
       {"C:\\a\\git.exe", "C:\\a\\git.exe.exe"},
       "C:\\a\\git.exe"},
      {"extension given in another case", "Git.EXE", "C:\\a", {"C:\\a\\Git.EXE"}, "C:\\a\\Git.EXE"},
      {"other extension gets one appended",
       "python3.11",
       "C:\\py",
       {"C:\\py\\python3.11", "C:\\py\\python3.11.exe"},
       "C:\\py\\python3.11.exe"},
      {"quoted and empty folders, trailing separator",
       "git",
       ";\"C:\\Program Files\\Git\\\";",
       {"C:\\Program Files\\Git\\git.exe"},
       "C:\\Program Files\\Git\\git.exe"},
      {"nothing found", "git", "C:\\a", {"C:\\a\\git"}, std::nullopt},
      {"empty search path", "git", "", {"git.exe"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto is_file = [&](const std::string& path) { return c.files.count(path) > 0; };
    // The rows share this one expectation, so the description tells which of them failed.
    EXPECT_EQ(search_program_path(c.program, c.search_path, is_file), c.found) << c.what;
  }
}

// C:git has a drive but no separator and still counts as naming a folder; bin/git shows that the
// forward slash counts as well.
TEST(WindowsProgramSearch, NamesWithAFolderOrDriveAreNotSearched) {
  for (const char* program : {"C:\\tools\\git.exe", ".\\git", "bin/git", "C:git"}) {
    EXPECT_TRUE(names_a_folder(program)) << program;
  }
  for (const char* program : {"git", "git.exe", "npm"}) {
    EXPECT_FALSE(names_a_folder(program)) << program;
  }
}

// Rows with an empty search path prove that a name with a folder is found without one. For
// bin\tool the matching file in C:\b must be ignored, and the lone dots must not match C:\b\.com,
// which exists in that row.
TEST(WindowsProgramSearch, FindsTheFileByTheNameWindowsResolves) {
  const std::vector<SearchCase> cases = {
      {"trailing dot", ".\\show.bat.", "", {".\\show.bat"}, ".\\show.bat"},
      {"trailing dot and blank", ".\\show.bat. .", "", {".\\show.bat"}, ".\\show.bat"},
      {"trailing blanks, other case", ".\\SHOW.BAT  ", "", {".\\SHOW.BAT"}, ".\\SHOW.BAT"},
      {"searched with a trailing dot",
       "show.bat.",
       "C:\\b",
       {"C:\\b\\show.bat"},
       "C:\\b\\show.bat"},
      {"searched without extension", "show", "C:\\b", {"C:\\b\\show.bat"}, "C:\\b\\show.bat"},
      {"folder and extensions",
       ".\\tool",
       "C:\\b",
       {".\\tool.exe", "C:\\b\\tool.exe"},
       ".\\tool.exe"},
      {"folder is never searched", "bin\\tool", "C:\\b", {"C:\\b\\tool.exe"}, std::nullopt},
      {"no extension is no program", ".\\tool", "", {".\\tool"}, std::nullopt},
      {"missing", "C:\\x\\app.exe", "C:\\x", {}, std::nullopt},
      {"only dots", "...", "C:\\b", {"C:\\b\\.com"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto is_file = [&](const std::string& path) { return c.files.count(path) > 0; };
    EXPECT_EQ(find_windows_program(c.program, c.search_path, is_file), c.found) << c.what;
  }
}

}  // namespace
}  // namespace vistrel::native::os
