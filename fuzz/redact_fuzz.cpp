// Feeds arbitrary bytes to the redaction entry points: the bytes up to the first NUL are a key,
// the rest its value (all of the input when there is no NUL). Text, URL and field redaction of
// the value, and a snapshot carrying both in every field that is redacted, must each be left
// alone by a second pass; what the three text forms give holds only the value's own text, in
// order, and sentinels, but for the white space and letter case of the words that joined them.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "core/redact.hpp"
#include "core/redact_sentinel.hpp"

namespace {

using namespace vistrel;

void require(bool condition) {
  if (!condition) std::abort();
}

// Every byte of `output` outside its sentinels and spaces is found in `input`, in order, in
// either ASCII case.
bool holds_only_input_and_sentinels(std::string_view output, std::string_view input) {
  std::size_t next = 0;
  for (std::size_t at = 0; at < output.size();) {
    if (std::size_t sentinel = core::leading_sentinel_length(output.substr(at))) {
      at += sentinel;
      continue;
    }
    const char wanted = base::ascii_lower(output[at++]);
    if (wanted == ' ') continue;
    while (next < input.size() && base::ascii_lower(input[next]) != wanted) ++next;
    if (next == input.size()) return false;
    ++next;
  }
  return true;
}

template <class Redact>
void check_text_form(std::string_view value, Redact redact) {
  const std::string once = redact(value);
  require(redact(once) == once);
  require(holds_only_input_and_sentinels(once, value));
}

model::Snapshot carrying(const std::string& key, const std::string& value) {
  model::Snapshot snapshot;
  snapshot.target = {.label = value, .url = value, .title = value, .extra = {{key, value}}};
  snapshot.ui.nodes = {{.role = "input", .name = key, .value = value},
                       {.role = "text", .name = value, .value = key},
                       {.role = "textbox", .name = key, .value = value, .states = {"protected"}}};
  snapshot.logs.entries = {{.message = value, .location = value}};
  snapshot.network.requests = {
      {.url = value, .error = value, .headers = {{key, value}}, .body_preview = value}};
  snapshot.storage.items = {
      {.kind = model::StorageKind::cookie, .scope = value, .key = key, .value = value},
      {.kind = model::StorageKind::local_storage, .key = key, .value = value, .flags = {value}}};
  snapshot.warnings = {value};
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view key = split == input.npos ? std::string_view() : input.substr(0, split);
  const std::string_view value = split == input.npos ? input : input.substr(split + 1);

  check_text_form(value, core::redact_text);
  check_text_form(value, core::redact_url);
  check_text_form(value, [key](std::string_view text) { return core::redact_field(key, text); });

  model::Snapshot once = carrying(std::string(key), std::string(value));
  core::redact_snapshot(once);
  model::Snapshot twice = once;
  core::redact_snapshot(twice);
  require(twice == once);
  return 0;
}
