/*
 * Opens a named file only after its path has passed a fixed series of checks, where the first
 * refusal ends the call and nothing is opened.
 */
#include "native/named_file.hpp"

#include <fmt/format.h>

#include "core/denylist.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;

base::Result<void, CollectError> check_named_path(const base::Path& path, std::string_view noun) {
  // Comes before the metadata call, so a denied path is reported as denied even when it does not
  // exist.
  if (auto denied = core::check_path_denied(path); !denied) return base::fail(denied.error());
  // Reads the entry itself; metadata of a link's target would never show a link.
  auto own = base::symlink_metadata(path);
  const std::string shown = base::path_to_utf8_lossy(path);
  if (!own) return base::fail(CollectError::io(base::about(own.error(), shown)));
  if (own->is_link()) {
    return base::fail(CollectError::unsupported(
        fmt::format("refusing to follow symlink {} path `{}`", noun, shown)));
  }
  if (own->kind != base::FileKind::Regular) {
    return base::fail(
        CollectError::unsupported(fmt::format("{} path `{}` is not a regular file", noun, shown)));
  }
  // The link check covers only the last path component. A linked parent folder can still lead into
  // a denied place, which shows only in the canonical path.
  if (auto canonical = base::canonical_path(path)) {
    if (auto denied = core::check_path_denied(*canonical); !denied) {
      return base::fail(denied.error());
    }
  }
  return {};
}

}  // namespace

base::Result<base::ReadOnlyFile, CollectError> open_named_file(const base::Path& path,
                                                               std::string_view noun) {
  if (auto checked = check_named_path(path, noun); !checked) return base::fail(checked.error());
  auto file = base::ReadOnlyFile::open(path);
  if (!file) {
    return base::fail(CollectError::io(base::about(file.error(), base::path_to_utf8_lossy(path))));
  }
  return std::move(*file);
}

}  // namespace vistrel::native
