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

// True when a symbolic link could be made at `link`; Wine and unprivileged Windows refuse.
inline bool try_make_symlink(const base::Path& target, const base::Path& link) {
  return base::make_symlink(target, link).has_value();
}

}  // namespace vistrel::native::testing
