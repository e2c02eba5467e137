/*
 * Splits path text into a prefix, a root flag and a list of components, and works on those parts
 * without asking the file system. `parse` cuts the Windows prefix off first and splits what
 * remains; `text` puts the parts together again. The operations that yield a path return a new
 * value and leave the one they are called on unchanged.
 */
#include "core/lexical_path.hpp"

#include <utility>

#include "base/text.hpp"

namespace vistrel::core {

namespace {

// In the posix style a backslash is an ordinary character, so `C:\tools\x` is one component there.
bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

bool starts_with_drive(std::string_view text) {
  return text.size() >= 2 && base::is_ascii_letter(text[0]) && text[1] == ':';
}

// Length of the piece of `text` from `from` up to the next Windows separator.
std::size_t piece_end(std::string_view text, std::size_t from) {
  while (from < text.size() && !is_separator(text[from], PathStyle::windows)) ++from;
  return from;
}

struct PrefixMatch {
  LexicalPath::Prefix kind = LexicalPath::Prefix::none;
  std::size_t length = 0;
};

// "\\?\C:", "\\?\UNC\server\share" or "\\?\name", given the text after "\\?\".
PrefixMatch match_verbatim(std::string_view rest) {
  // The caller has cut off these four characters; adding them back makes the length count from the
  // start of the full text, so `\\?\C:\a` gives 4 + 2 = 6.
  constexpr std::size_t lead = 4;
  if (starts_with_drive(rest)) return {LexicalPath::Prefix::verbatim_disk, lead + 2};
  if (rest.size() >= 4 && base::ascii_iequals(rest.substr(0, 3), "UNC") &&
      is_separator(rest[3], PathStyle::windows)) {
    // The server starts after "UNC" and its separator. In `UNC\srv\share\a` it ends at 7 and the
    // share at 13, so the prefix length is 17.
    std::size_t server_end = piece_end(rest, 4);
    // Text that ends with the server has no separator to step over; `server_end + 1` would make
    // the prefix longer than the text.
    std::size_t share_end = server_end < rest.size() ? piece_end(rest, server_end + 1) : server_end;
    return {LexicalPath::Prefix::verbatim_unc, lead + share_end};
  }
  return {LexicalPath::Prefix::verbatim, lead + piece_end(rest, 0)};
}

PrefixMatch match_windows_prefix(std::string_view text) {
  auto sep = [&](std::size_t i) {
    return i < text.size() && is_separator(text[i], PathStyle::windows);
  };
  if (sep(0) && sep(1) && text.size() >= 3) {
    // The `?` and `.` forms are tested before UNC, which would otherwise take that character for a
    // server name.
    if (text[2] == '?' && sep(3)) return match_verbatim(text.substr(4));
    if (text[2] == '.' && sep(3)) return {LexicalPath::Prefix::device, piece_end(text, 4)};
    if (!sep(2)) {
      std::size_t server_end = piece_end(text, 2);
      std::size_t share_end =
          server_end < text.size() ? piece_end(text, server_end + 1) : server_end;
      return {LexicalPath::Prefix::unc, share_end};
    }
  }
  if (starts_with_drive(text)) return {LexicalPath::Prefix::disk, 2};
  return {};
}

}  // namespace

LexicalPath LexicalPath::parse(std::string_view text, PathStyle style) {
  LexicalPath path;
  path.style_ = style;
  if (style == PathStyle::windows) {
    PrefixMatch prefix = match_windows_prefix(text);
    path.prefix_ = prefix.kind;
    path.prefix_text_ = std::string(text.substr(0, prefix.length));
    text.remove_prefix(prefix.length);
  }
  // Only a drive prefix can stand without a root: the others name a share or device root.
  path.has_root_ = path.prefix_ != Prefix::none && path.prefix_ != Prefix::disk;
  // Looked at after the prefix is gone, so `C:\a` is rooted and `C:a` is not.
  if (!text.empty() && is_separator(text.front(), style)) path.has_root_ = true;
  std::size_t start = 0;
  // Runs one step past the end to close a last piece that no separator follows. In `a//b` the
  // empty piece at 2 is skipped.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i], style)) continue;
    if (i > start) path.components_.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return path;
}

std::string LexicalPath::text() const {
  const char separator = style_ == PathStyle::windows ? '\\' : '/';
  std::string out = prefix_text_;
  // A prefix such as `\\server\` already ends in a separator and gets no second one.
  if (has_root_ && (out.empty() || !is_separator(out.back(), style_))) out += separator;
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (i > 0) out += separator;
    out += components_[i];
  }
  return out;
}

bool LexicalPath::is_absolute() const {
  if (style_ == PathStyle::posix) return has_root_;
  // `\a` lacks a drive and `C:a` lacks a root, so neither is absolute.
  return prefix_ != Prefix::none && has_root_;
}

LexicalPath LexicalPath::normalized() const {
  LexicalPath out = *this;
  out.components_.clear();
  const bool anchored = has_root_ || prefix_ != Prefix::none;
  for (const std::string& component : components_) {
    if (component == ".") continue;
    if (component != "..") {
      out.components_.push_back(component);
    } else if (!out.components_.empty() && out.components_.back() != "..") {
      // `a/../../b` drops `a` here, then keeps the second `..` because nothing is left to remove,
      // giving `../b`.
      out.components_.pop_back();
    } else if (out.components_.empty() && anchored) {
      continue;
    } else {
      out.components_.push_back(component);
    }
  }
  return out;
}

LexicalPath LexicalPath::joined(const LexicalPath& other) const {
  // Case is ignored, so `d:a` joined onto `D:\work` stays on that drive and gives `D:\work\a`.
  const bool other_prefix_differs =
      other.prefix_ != Prefix::none && !base::ascii_iequals(other.prefix_text_, prefix_text_);
  if (other.is_absolute() || other_prefix_differs) return other;
  LexicalPath out = *this;
  if (other.has_root_) {
    out.has_root_ = true;
    out.components_.clear();
  }
  // The result is not normalized; `.` and `..` from either side stay.
  out.components_.insert(out.components_.end(), other.components_.begin(), other.components_.end());
  return out;
}

std::optional<std::string> LexicalPath::file_name() const {
  if (components_.empty() || components_.back() == ".." || components_.back() == ".") {
    return std::nullopt;
  }
  return components_.back();
}

std::optional<LexicalPath> LexicalPath::parent() const {
  // Prefix and root are not components, so `/` and `C:\` have no parent.
  if (components_.empty()) return std::nullopt;
  LexicalPath out = *this;
  out.components_.pop_back();
  return out;
}

LexicalPath LexicalPath::with_component(std::string component) const {
  LexicalPath out = *this;
  // The component is added whole, without being split at separators.
  out.components_.push_back(std::move(component));
  return out;
}

}  // namespace vistrel::core
