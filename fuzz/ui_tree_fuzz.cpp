// Feeds arbitrary bytes to the readers of an Accessibility.getFullAXTree and a DOM.getDocument
// result, and converts what they read (an array as the walker script's entries too). A result the
// client accepts as JSON is never refused, and its conversion depends on its value alone: the
// same value written compactly converts the same.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/client.hpp"
#include "cdp/sections/ax_tree.hpp"
#include "cdp/sections/dom_tree.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

using namespace vistrel::cdp;

void require(bool condition) {
  if (!condition) std::abort();
}

bool same(const UiSectionResult& a, const UiSectionResult& b) {
  return a.nodes == b.nodes && a.focus_ref == b.focus_ref && a.total == b.total &&
         a.truncated == b.truncated;
}

template <class Read, class Convert>
void fuzz_reader(std::string_view input, const std::optional<std::string>& compact, Read read,
                 Convert convert) {
  auto tree = read(std::string(input));
  require(tree || !compact);
  std::optional<UiSectionResult> result;
  if (tree && *tree) result = convert(**tree);
  if (!compact) return;
  auto again = read(*compact);
  require(again && again->has_value() == result.has_value());
  if (result) require(same(*result, convert(**again)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> compact;
  if (auto value = vistrel::json::parse_value(input, CDP_JSON_OPTIONS)) {
    compact = vistrel::json::to_json_text(*value);
    if (const auto* entries = value->as_array()) {
      for (bool mask : {false, true}) convert_walker_entries(*entries, entries->size() + 1, mask);
    }
  }
  fuzz_reader(input, compact, read_ax_tree, convert_ax_tree);
  fuzz_reader(input, compact, read_dom_document, convert_dom_document);
  return 0;
}
