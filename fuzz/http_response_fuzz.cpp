// The HTTP response reader over arbitrary bytes: the first byte picks how many bytes each read
// returns, the rest is the response.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cdp/http.hpp"
#include "cdp/memory_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = std::size_t{data[0]} + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  vistrel::cdp::MemoryStream stream(input, piece);
  auto response =
      vistrel::cdp::read_http_response(stream, vistrel::base::deadline_after(1000), 1000, 65536);
  if (response && response->body.size() > 65536) __builtin_trap();
  (void)vistrel::cdp::parse_status_line(input.substr(0, input.find("\r\n")));
  return 0;
}
