// Preloaded into a program (LD_PRELOAD) to kill it where a crash would leave its files: with
// VISTREL_KILL_AT="{call}:{n}:{suffix}" the process receives SIGKILL on entering the n-th call
// of `unlink` or `pwrite64` whose path (for pwrite64, its descriptor's) ends with the suffix.
// Every call goes on to the C library's own.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool is_the_chosen_call(std::string_view call, std::string_view path) {
  static int matched = 0;
  const char* chosen = std::getenv("VISTREL_KILL_AT");
  if (chosen == nullptr) return false;
  const std::string_view kill_point(chosen);
  const std::size_t count_at = kill_point.find(':');
  const std::size_t suffix_at = kill_point.find(':', count_at + 1);
  if (count_at == std::string_view::npos || suffix_at == std::string_view::npos) return false;
  if (kill_point.substr(0, count_at) != call || !path.ends_with(kill_point.substr(suffix_at + 1))) {
    return false;
  }
  return ++matched == std::atoi(kill_point.data() + count_at + 1);
}

void kill_at(std::string_view call, std::string_view path) {
  if (is_the_chosen_call(call, path)) kill(getpid(), SIGKILL);
}

template <class Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int unlink(const char* path) {
  kill_at("unlink", path);
  static const auto next = next_definition<int (*)(const char*)>("unlink");
  return next(path);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  char link[32];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target);
  kill_at("pwrite64", std::string_view(target, length > 0 ? static_cast<std::size_t>(length) : 0));
  static const auto next =
      next_definition<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return next(fd, buffer, count, offset);
}
