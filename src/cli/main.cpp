#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>

#include "cli/entry.hpp"
#include "cli/process_setup.hpp"

int main(int argc, char** argv) {
  try {
    vistrel::cli::prepare_standard_streams();
    return vistrel::cli::run_main(vistrel::cli::process_arguments(argc, argv));
  } catch (const std::exception& failure) {
    std::string line = fmt::format("error: {}\n", failure.what());
    std::fputs(line.c_str(), stderr);
  } catch (...) {
    std::fputs("error: unexpected failure\n", stderr);
  }
  return 1;
}
