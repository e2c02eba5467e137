// Feeds arbitrary bytes to redaction as a text that a length limit cut, and as a whole one. No
// input may crash, valid UTF-8 stays valid, and free-text redaction leaves both results alone.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "core/redact.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vistrel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = base::is_valid_utf8(input);
  for (const std::string& once : {core::redact_text(input), core::redact_cut_text(input)}) {
    require(!valid || base::is_valid_utf8(once));
    require(core::redact_text(once) == once);
  }
  return 0;
}
