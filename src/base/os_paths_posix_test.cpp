// POSIX-only cases: the test executable is one for every system, so the file guards itself.
#ifndef _WIN32

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/os_paths.hpp"

namespace vistrel::base {
namespace {

// Restores one environment variable when the test ends.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(OsPathsPosix, HomeComesFromHomeThenThePasswordDatabase) {
  ScopedEnv home("HOME");
  setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(home_dir(), Path("/somewhere/else"));
  EXPECT_EQ(env_var("HOME"), "/somewhere/else");

  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr) GTEST_SKIP() << "this user has no password database entry";
  for (bool empty : {true, false}) {
    if (empty) {
      setenv("HOME", "", 1);
    } else {
      unsetenv("HOME");
    }
    EXPECT_EQ(home_dir(), Path(entry->pw_dir));
  }
}

}  // namespace
}  // namespace vistrel::base

#endif  // _WIN32
