#pragma once

// Small file helpers for the log, storage and database tests.

#include <fstream>
#include <string>
#include <string_view>

#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"

namespace vistrel::native::testing {

inline void write_bytes(const base::Path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const base::Path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True when a symbolic link now exists at `link`. Unprivileged Windows refuses to make one;
// Wine reports success but makes none, so the link is looked for.
inline bool try_make_symlink(const base::Path& target, const base::Path& link) {
  if (!base::make_symlink(target, link)) return false;
  auto seen = base::symlink_metadata(link);
  return seen && seen->is_link();
}

}  // namespace vistrel::native::testing
