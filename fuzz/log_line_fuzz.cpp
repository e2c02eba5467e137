// Feeds arbitrary bytes to the log-line parser. No input may crash; the message is trimmed, a
// timestamp is wholly a date and time and, like the message, is a piece of the line.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "native/logs.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto level = static_cast<vistrel::model::LogLevel>(size % 4);
  const vistrel::model::LogEntry entry = vistrel::native::parse_log_line("fuzz", line, level);
  require(entry.source == "fuzz");
  require(!entry.location);
  require(vistrel::base::trim_white_space(entry.message) == entry.message);
  require(line.find(entry.message) != std::string_view::npos);
  if (entry.timestamp) {
    require(vistrel::native::timestamp_length(*entry.timestamp) == entry.timestamp->size());
    require(line.find(*entry.timestamp) != std::string_view::npos);
  }
  require(vistrel::native::timestamp_length(line) <= line.size());
  return 0;
}
