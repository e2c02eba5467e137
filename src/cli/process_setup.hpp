#pragma once

// What the program does to its process before parsing: standard streams and arguments as the
// platform needs them.

#include <string>
#include <vector>

namespace vistrel::cli {

// Linux: a closed pipe becomes a write error instead of a signal. Windows: all three standard
// streams in binary mode, so that text and the run child's mirrored output go out byte for byte.
void prepare_standard_streams();

// The process arguments as UTF-8 (Windows: from the wide command line; Linux: the bytes as
// given), the program path first.
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace vistrel::cli
