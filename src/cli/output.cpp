/*
 * Joins the text and its newline into one string, so that a single write carries the whole block.
 */
#include "cli/output.hpp"

#include <string>

#include "cli/standard_stream.hpp"

namespace vistrel::cli {

base::Result<void, CommandError> Output::block(std::string_view text) {
  std::string line(text);
  line += '\n';
  if (auto written = write_text(stream_, line); !written) {
    return base::fail(CommandError::io(std::move(written).error()));
  }
  return {};
}

}  // namespace vistrel::cli
