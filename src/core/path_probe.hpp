#pragma once

// The three questions the denylist's path checks ask of the file system, as an interface so that
// the checks run against a fake with either platform's path rules. Paths are UTF-8 text.

#include <filesystem>
#include <optional>
#include <string>

namespace vistrel::core {

class PathProbe {
 public:
  // The current folder; none when it cannot be read.
  virtual std::optional<std::string> current_folder() const = 0;
  // The absolute, link-free form of an existing path; none when it does not resolve.
  virtual std::optional<std::string> canonical(const std::string& path) const = 0;
  // The stored target of a symbolic link; none when the path is no link or cannot be read.
  virtual std::optional<std::string> link_target(const std::string& path) const = 0;

 protected:
  ~PathProbe() = default;
};

// The text of `path` that the system probe reads back as the same path: its bytes where the
// system's paths are bytes, UTF-8 (unpaired surrogates as U+FFFD) where they are UTF-16.
std::string probe_text(const std::filesystem::path& path);

// The probe of the running system. Shared, stateless, safe on any thread.
const PathProbe& system_path_probe();

}  // namespace vistrel::core
