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
    std::string line = std::string("error: ") + failure.what() + "\n";
    std::fputs(line.c_str(), stderr);
  } catch (...) {
    std::fputs("error: unexpected failure\n", stderr);
  }
  return 1;
}
