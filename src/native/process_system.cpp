/*
 * Forwards each query to the os layer or to enum_top_level_windows and passes values and failures
 * on unchanged. host_process_system gives callers the one shared instance.
 */
#include "native/process_system.hpp"

namespace vistrel::native {

namespace {

class HostProcessSystem final : public ProcessSystem {
 public:
  base::Result<std::vector<os::ProcessRow>, core::CollectError> processes() const override {
    return os::list_processes();
  }
  std::optional<std::string> image_path(std::uint32_t pid) const override {
    return os::process_image_path(pid);
  }
  std::optional<std::string> command_line(std::uint32_t pid) const override {
    return os::process_command_line(pid);
  }
  std::optional<std::uint64_t> working_set(std::uint32_t pid) const override {
    return os::process_working_set(pid);
  }
  base::Result<std::vector<WindowInfo>, core::CollectError> top_level_windows() const override {
    return enum_top_level_windows();
  }
};

}  // namespace

const ProcessSystem& host_process_system() {
  // Built on the first call, once even when threads race, and alive until program exit, so callers
  // may keep the reference.
  static const HostProcessSystem system;
  return system;
}

}  // namespace vistrel::native
