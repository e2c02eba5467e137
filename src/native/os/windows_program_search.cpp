#include "native/os/windows_program_search.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.hpp"

namespace vistrel::native::os {

namespace {

constexpr std::array<std::string_view, 4> kRunnableExtensions = {".com", ".exe", ".bat", ".cmd"};

bool has_runnable_extension(std::string_view program) {
  return std::any_of(
      kRunnableExtensions.begin(), kRunnableExtensions.end(),
      [&](std::string_view extension) { return base::ascii_iends_with(program, extension); });
}

std::vector<std::string> search_folders(std::string_view search_path) {
  std::vector<std::string> folders;
  while (!search_path.empty()) {
    std::size_t end = search_path.find(';');
    std::string folder(search_path.substr(0, end));
    std::erase(folder, '"');
    if (!folder.empty()) folders.push_back(std::move(folder));
    if (end == std::string_view::npos) break;
    search_path.remove_prefix(end + 1);
  }
  return folders;
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return path.append(name);
}

}  // namespace

bool names_a_folder(std::string_view program) {
  return program.find_first_of("\\/:") != std::string_view::npos;
}

std::optional<std::string> search_program_path(std::string_view program,
                                               std::string_view search_path,
                                               const FileCheck& is_file) {
  bool as_given = has_runnable_extension(program);
  for (const auto& folder : search_folders(search_path)) {
    std::string base = joined(folder, program);
    if (as_given) {
      if (is_file(base)) return base;
      continue;
    }
    for (std::string_view extension : kRunnableExtensions) {
      std::string candidate = base + std::string(extension);
      if (is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace vistrel::native::os
