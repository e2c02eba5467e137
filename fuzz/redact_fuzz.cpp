// Feeds arbitrary bytes to redaction, as free text, as a cut text and as the value of a known
// key (the bytes before the first line break). No input may crash, valid UTF-8 stays valid, and
// a second pass never shows what the first one hid: every piece of its output between two
// sentinels is, spaces and letter case aside (a JSON member gets one space after its colon, a
// scheme word its capital), a piece of the first pass's output. (On the forms of real texts the
// second pass changes nothing at all; the unit tests check that.)

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "core/redact.hpp"
#include "core/redact_sentinel.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += vistrel::base::ascii_lower(c);
  }
  return out;
}

// Every stretch of `again` outside its sentinels occurs in `once`.
void require_hides_more(std::string_view once_with_spaces, std::string_view again) {
  const std::string once = folded(once_with_spaces);
  std::size_t at = 0;
  while (at <= again.size()) {
    std::size_t open = vistrel::core::find_sentinel(again, at);
    std::size_t end = open == again.npos ? again.size() : open;
    require(once.find(folded(again.substr(at, end - at))) != std::string::npos);
    if (open == again.npos) return;
    at = open + vistrel::core::leading_sentinel_length(again.substr(open));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vistrel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = base::is_valid_utf8(input);
  for (const std::string& once : {core::redact_text(input), core::redact_cut_text(input)}) {
    require(!valid || base::is_valid_utf8(once));
    require_hides_more(once, core::redact_text(once));
  }
  const std::size_t line = std::min(input.find('\n'), input.size());
  const std::string_view key = input.substr(0, line);
  const std::string_view value = input.substr(std::min(line + 1, input.size()));
  const std::string field = core::redact_field(key, value);
  require_hides_more(field, core::redact_field(key, field));
  return 0;
}
