#pragma once

// Paths as text, split and joined by the rules of one platform without touching the file
// system. The denylist works on these so that both rule sets run everywhere; `native_path_style`
// names the rules of the system the program runs on.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::core {

enum class PathStyle {
  posix,    // "/" separates, a leading "/" is the root
  windows,  // "\" and "/" separate; drive, UNC, "\\?\" and "\\.\" prefixes
};

constexpr PathStyle native_path_style() {
  return std::filesystem::path::preferred_separator == '\\' ? PathStyle::windows : PathStyle::posix;
}

class LexicalPath {
 public:
  enum class Prefix { none, disk, unc, verbatim, verbatim_disk, verbatim_unc, device };

  // Splits `text`; empty pieces between separators are dropped, "." and ".." are kept.
  static LexicalPath parse(std::string_view text, PathStyle style);

  // The prefix as written, a separator for the root, then the components joined by the
  // style's preferred separator.
  std::string text() const;

  PathStyle style() const { return style_; }
  Prefix prefix() const { return prefix_; }
  bool has_root() const { return has_root_; }
  const std::vector<std::string>& components() const { return components_; }

  bool is_absolute() const;
  // "." dropped; ".." removes a normal component, vanishes at a root or prefix, and stays
  // where the path is empty or already climbs.
  LexicalPath normalized() const;
  // `other` joined onto this path the way the platform joins paths: an absolute path, or one
  // with another prefix, replaces it; a rooted one keeps only this path's prefix.
  LexicalPath joined(const LexicalPath& other) const;
  // The last component, none when there is none or it is "..".
  std::optional<std::string> file_name() const;
  // The path without its last component, none when it has no component left to drop.
  std::optional<LexicalPath> parent() const;
  LexicalPath with_component(std::string component) const;

 private:
  PathStyle style_ = PathStyle::posix;
  Prefix prefix_ = Prefix::none;
  std::string prefix_text_;
  bool has_root_ = false;
  std::vector<std::string> components_;
};

}  // namespace vistrel::core
