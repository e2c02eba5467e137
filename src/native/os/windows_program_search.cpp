/*
 * Resolves a program name to an existing file with string work and the caller's file check, making
 * no system call of its own. find_windows_program first strips trailing dots and blanks, then
 * either tries a name with a folder or drive directly or walks the search path folder by folder.
 * Both routes end in first_file_for, so they share one extension rule.
 */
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
    // After the last ';' end is npos, and substr then takes the whole remainder.
    std::string folder(search_path.substr(0, end));
    // Quotes go before the emptiness test, so an entry of nothing but quotes is skipped too.
    std::erase(folder, '"');
    if (!folder.empty()) folders.push_back(std::move(folder));
    if (end == std::string_view::npos) break;
    search_path.remove_prefix(end + 1);
  }
  return folders;
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // back() needs a non-empty folder, which search_folders ensures. A folder that already ends in a
  // separator, such as a drive root, gets no second one.
  if (path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return path.append(name);
}

// `base` itself when it ends in a runnable extension, else `base` with the first of them that
// makes a file.
std::optional<std::string> first_file_for(const std::string& base, const FileCheck& is_file) {
  // A runnable extension settles the name: git.exe is not tried as git.exe.exe when it is missing.
  if (has_runnable_extension(base)) {
    if (is_file(base)) return base;
    return std::nullopt;
  }
  for (std::string_view extension : kRunnableExtensions) {
    std::string candidate = base + std::string(extension);
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string_view as_windows_resolves(std::string_view name) {
  while (name.ends_with('.') || name.ends_with(' ')) name.remove_suffix(1);
  return name;
}

bool names_a_folder(std::string_view program) {
  return program.find_first_of("\\/:") != std::string_view::npos;
}

std::optional<std::string> search_program_path(std::string_view program,
                                               std::string_view search_path,
                                               const FileCheck& is_file) {
  for (const auto& folder : search_folders(search_path)) {
    if (auto found = first_file_for(joined(folder, program), is_file)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> find_windows_program(std::string_view program,
                                                std::string_view search_path,
                                                const FileCheck& is_file) {
  std::string_view name = as_windows_resolves(program);
  // A name of only dots or blanks is empty by now; searching on would try files such as C:\b\.com.
  if (name.empty()) return std::nullopt;
  if (!names_a_folder(name)) return search_program_path(name, search_path, is_file);
  return first_file_for(std::string(name), is_file);
}

}  // namespace vistrel::native::os
