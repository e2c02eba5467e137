/*
 * Ignores SIGPIPE, so that a write to a closed pipe returns EPIPE to its caller.
 */
#include <csignal>

#include "cli/process_setup.hpp"

namespace vistrel::cli {

void prepare_standard_streams() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> process_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace vistrel::cli
