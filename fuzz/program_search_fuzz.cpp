// The Windows program search over a fake file system: the input's first line is the program,
// its second the search path, every further line a file that exists. Whatever it finds is a file
// it asked about and the answer to its last question, after only "no" before; it asks at most
// four questions a folder, each about a folder without quotes joined to the program's name and
// at most an extension.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "native/os/windows_program_search.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The next line of `text`, taken off its front.
std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == text.npos ? text.size() : end + 1);
  return line;
}

bool joins_a_folder_to(std::string_view path, std::string_view program) {
  if (!path.ends_with(program)) path.remove_suffix(std::min<std::size_t>(path.size(), 4));
  if (!path.ends_with(program)) return false;
  path.remove_suffix(program.size());
  return !path.empty() && path.find('"') == path.npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view program = take_line(input);
  const std::string_view search_path = take_line(input);
  std::set<std::string, std::less<>> files;
  while (!input.empty()) files.emplace(take_line(input));

  std::vector<std::string> asked;
  std::size_t found_count = 0;
  auto is_file = [&](const std::string& path) {
    asked.push_back(path);
    const bool exists = files.count(path) > 0;
    found_count += exists;
    return exists;
  };
  const auto found = vistrel::native::os::search_program_path(program, search_path, is_file);

  const std::size_t folders =
      static_cast<std::size_t>(std::count(search_path.begin(), search_path.end(), ';') + 1);
  require(asked.size() <= 4 * folders);
  for (const std::string& path : asked) require(joins_a_folder_to(path, program));
  require(found_count == (found ? 1 : 0));
  require(!found || *found == asked.back());
  return 0;
}
