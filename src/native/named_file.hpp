#pragma once

// Opening a user-named file that this program reads (a log, a database): the path and its
// canonical form must pass the denylist, a link or anything but a regular file is refused, and
// the file is opened without following links or blocking, so a swap after the checks cannot
// redirect the read.

#include <string_view>

#include "base/fs.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"

namespace vistrel::native {

// `noun` names the file in the refusals: "refusing to follow symlink {noun} path `{path}`" and
// "{noun} path `{path}` is not a regular file". Denials come back unchanged; file-system
// failures are `Io`.
base::Result<base::ReadOnlyFile, core::CollectError> open_named_file(const base::Path& path,
                                                                     std::string_view noun);

}  // namespace vistrel::native
