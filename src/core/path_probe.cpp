/*
 * Answers the path questions from the real file system, turning paths into text on the way out and
 * text into paths on the way in. A lookup that fails gives an empty optional, whatever the cause.
 */
#include "core/path_probe.hpp"

#include <system_error>
#include <type_traits>

#include "base/fs.hpp"
#include "base/path_text.hpp"

namespace vistrel::core {

namespace {

namespace fs = std::filesystem;

// Byte paths pass unchanged, so that a name that is not UTF-8 still reaches the same file.
template <class Path>
std::string text_of(const Path& path) {
  // The branch not taken is discarded at compile time because `Path` is a template parameter; with
  // wide native paths, returning `native()` as `std::string` would not compile.
  if constexpr (std::is_same_v<typename Path::value_type, char>) {
    return path.native();
  } else {
    return base::path_to_utf8_lossy(path);
  }
}

class SystemPathProbe final : public PathProbe {
 public:
  std::optional<std::string> current_folder() const override {
    // With an error code, `current_path` reports a system failure here instead of throwing it.
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error) return std::nullopt;
    return probe_text(current);
  }

  std::optional<std::string> canonical(const std::string& path) const override {
    if (path.empty()) return std::nullopt;
    auto resolved = base::canonical_path(base::path_from_utf8(path));
    if (!resolved) return std::nullopt;
    return probe_text(*resolved);
  }

  std::optional<std::string> link_target(const std::string& path) const override {
    if (path.empty()) return std::nullopt;
    auto target = base::read_link(base::path_from_utf8(path));
    if (!target) return std::nullopt;
    return probe_text(*target);
  }
};

}  // namespace

std::string probe_text(const fs::path& path) { return text_of(path); }

const PathProbe& system_path_probe() {
  // Built once on first use, even when threads race for it.
  static const SystemPathProbe probe;
  return probe;
}

}  // namespace vistrel::core
