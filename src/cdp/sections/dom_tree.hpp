#pragma once

// The UI fallbacks when the accessibility tree keeps nothing: the document tree of
// DOM.getDocument converted by tag, attributes and text, and the entries the walker script
// builds in the page. Both walk with explicit stacks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cdp/sections/ui_result.hpp"
#include "json/value.hpp"

namespace vistrel::cdp {

inline constexpr std::size_t DOM_MAX_NESTING = 128;
inline constexpr std::size_t DOM_TEXT_MAX_PIECES = 16;

// Attribute names lower-cased in ASCII; a later pair replaces an earlier one.
using DomAttributes = std::map<std::string, std::string>;

// The document (or any node) at walk depth 0 and nesting level 0.
UiSectionResult convert_dom_document(const json::Value& root);
// The walker script's entries; elements without a string role are skipped.
UiSectionResult convert_walker_entries(const json::Value::Array& entries);

DomAttributes dom_attribute_map(const json::Value& node);
// `tag` must be lower-case.
std::optional<std::string> dom_role(std::string_view tag, const DomAttributes& attributes);
// The trimmed texts of the text nodes below, at most DOM_TEXT_MAX_PIECES, joined by a space.
std::string dom_text_content(const json::Value& node);
std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);
// The value only for the roles that show one.
std::optional<std::string> value_for_role(std::optional<std::string> value, std::string_view role);
bool has_focused_state(const std::vector<std::string>& states);

}  // namespace vistrel::cdp
