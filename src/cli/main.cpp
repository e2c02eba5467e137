/*
 * Prepares the standard streams before parsing or output begins, and turns an exception that
 * escapes the run into an error line and status 1.
 */
#include <fmt/format.h>

#include <exception>
#include <string>

#include "cli/entry.hpp"
#include "cli/process_setup.hpp"
#include "cli/standard_stream.hpp"

int main(int argc, char** argv) {
  try {
    vistrel::cli::prepare_standard_streams();
    return vistrel::cli::run_main(vistrel::cli::process_arguments(argc, argv));
  } catch (const std::exception& failure) {
    (void)vistrel::cli::write_text(stderr, fmt::format("error: {}\n", failure.what()));
  } catch (...) {
    (void)vistrel::cli::write_text(stderr, "error: unexpected failure\n");
  }
  return 1;
}
