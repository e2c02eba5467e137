#pragma once

// The UI fallbacks when the accessibility tree keeps nothing: the document tree of
// DOM.getDocument, read from the reply's text into compact node records and converted by tag,
// attributes and text, and the entries the walker script builds in the page. Both walk with
// explicit stacks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cdp/sections/streamed_json.hpp"
#include "cdp/sections/ui_result.hpp"
#include "json/value.hpp"

namespace vistrel::cdp {

inline constexpr std::size_t DOM_MAX_NESTING = 128;
inline constexpr std::size_t DOM_TEXT_MAX_PIECES = 16;

// Attribute names lower-cased in ASCII; a later pair replaces an earlier one.
using DomAttributes = std::map<std::string, std::string>;

// One node of the document as far as the UI section reads it: the members "nodeType",
// "localName", "nodeName", "nodeValue", "attributes", "children" and "contentDocument". A
// value that is not a node object reads as a node with none of them.
struct DomNodeRecord {
  static constexpr std::uint32_t NONE = UINT32_MAX;

  std::optional<std::uint64_t> node_type;
  // Present members, holding their text when it is a string.
  std::optional<std::optional<std::string_view>> local_name;
  std::optional<std::optional<std::string_view>> node_name;
  std::optional<std::string_view> node_value;
  std::uint32_t first_attribute = 0;  // in DomTree::attributes; nothing for non-strings
  std::uint32_t attribute_count = 0;
  std::uint32_t first_child = 0;  // in DomTree::children
  std::uint32_t child_count = 0;
  std::uint32_t content_document = NONE;
};

struct DomTree {
  explicit DomTree(std::string result) : texts(std::move(result)) {}

  TextStore texts;
  std::vector<DomNodeRecord> nodes;
  std::vector<std::optional<std::string_view>> attributes;
  std::vector<std::uint32_t> children;
  std::uint32_t root = 0;
};

// The document of one DOM.getDocument result, read from its text, which the tree keeps; nothing
// when the result has no "root".
json::ReadResult<std::optional<DomTree>> read_dom_document(std::string result);
// The root at walk depth 0 and nesting level 0.
UiSectionResult convert_dom_document(const DomTree& tree);
// The walker script's entries, of the `seen` elements it found with a role; elements without a
// string role are skipped, and those it saw beyond its entries are counted as refused. With
// `mask_cut_texts`, a name or value the script marks as cut has a partial secret at its cut end
// masked.
UiSectionResult convert_walker_entries(const json::Value::Array& entries, std::uint64_t seen,
                                       bool mask_cut_texts);

// `tag` must be lower-case.
std::optional<std::string> dom_role(std::string_view tag, const DomAttributes& attributes);
std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);
// The value only for the roles that show one.
std::optional<std::string> value_for_role(std::optional<std::string> value, std::string_view role);
bool has_focused_state(const std::vector<std::string>& states);

}  // namespace vistrel::cdp
