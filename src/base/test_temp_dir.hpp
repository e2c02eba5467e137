/*
 * Names the folder from the process id, a counter and a random number, so that tests running side
 * by side do not share one, and ties its life to the object.
 */
#pragma once

// A fresh folder under the system's temporary folder for one test, removed with its contents.

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "base/os_paths.hpp"

namespace vistrel::base {

class TestTempDir {
 public:
  TestTempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            fmt::format("vistrel-base-{}-{}-{:08x}", process_id(), counter++, random());
    std::filesystem::create_directories(path_);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;
  ~TestTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const Path& path() const { return path_; }
  Path operator/(std::string_view name) const { return path_ / path_from_utf8(name); }

 private:
  Path path_;
};

}  // namespace vistrel::base
