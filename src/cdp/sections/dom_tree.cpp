#include "cdp/sections/dom_tree.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "cdp/sections/protocol_json.hpp"

namespace vistrel::cdp {
namespace {

struct DomStep {
  const json::Value* node;
  std::uint16_t depth;
  std::size_t nesting;
};

std::string dom_tag(const json::Value& node) {
  const json::Value* tag = node.find("localName");
  if (tag == nullptr) tag = node.find("nodeName");
  const std::string* text = tag == nullptr ? nullptr : tag->as_string();
  return text == nullptr ? std::string() : base::ascii_lower(*text);
}

bool is_skipped_tag(std::string_view tag) {
  static constexpr std::string_view SKIPPED[] = {"head",  "meta",   "link",
                                                 "style", "script", "noscript"};
  return std::find(std::begin(SKIPPED), std::end(SKIPPED), tag) != std::end(SKIPPED);
}

const std::string* attribute(const DomAttributes& attributes, std::string_view name) {
  auto found = attributes.find(std::string(name));
  return found == attributes.end() ? nullptr : &found->second;
}

std::vector<std::string> dom_states(const DomAttributes& attributes, std::string_view role) {
  std::vector<std::string> states;
  for (std::string_view name : {"disabled", "readonly", "required", "checked"}) {
    if (attribute(attributes, name) != nullptr) states.emplace_back(name);
  }
  for (auto [name, state] :
       {std::pair<std::string_view, std::string_view>{"aria-current", "current"},
        {"aria-invalid", "invalid"}}) {
    const std::string* text = attribute(attributes, name);
    if (text != nullptr && aria_flag_set(*text)) states.emplace_back(state);
  }
  const std::string* expanded = attribute(attributes, "aria-expanded");
  if (expanded != nullptr && is_true_text(*expanded)) states.emplace_back("expanded");
  if (attribute(attributes, "autofocus") != nullptr) states.emplace_back("focused");
  if (role == "password") states.emplace_back("protected");
  return states;
}

std::string dom_name(const json::Value& node, const DomAttributes& attributes) {
  std::optional<std::string> labelled;
  for (std::string_view name : {"aria-label", "placeholder", "title", "alt"}) {
    if (const std::string* text = attribute(attributes, name)) {
      labelled = *text;
      break;
    }
  }
  std::optional<std::string> name = non_empty_trimmed(labelled);
  return trimmed(name ? *name : dom_text_content(node));
}

// Emits the element when it has a role; the depth its children get.
std::uint16_t convert_element(const json::Value& node, std::string_view tag, std::uint16_t depth,
                              UiSectionResult& result) {
  DomAttributes attributes = dom_attribute_map(node);
  std::optional<std::string> role = dom_role(tag, attributes);
  if (!role) return depth;
  UiNodeFacts facts;
  facts.states = dom_states(attributes, *role);
  facts.name = dom_name(node, attributes);
  const std::string* value = attribute(attributes, "value");
  facts.value = value_for_role(
      value != nullptr && !value->empty() ? std::optional<std::string>(*value) : std::nullopt,
      *role);
  facts.focused = has_focused_state(facts.states);
  facts.role = std::move(*role);
  facts.depth = depth;
  return emit_ui_node(std::move(facts), result) ? deeper(depth) : depth;
}

std::optional<std::string> input_role(const DomAttributes& attributes) {
  const std::string* type = attribute(attributes, "type");
  std::string lower = type == nullptr ? std::string() : base::ascii_lower(*type);
  if (lower == "radio" || lower == "password" || lower == "checkbox") return lower;
  if (lower == "search") return "searchbox";
  if (lower == "submit" || lower == "reset" || lower == "button") return "button";
  if (lower == "hidden") return std::nullopt;
  return "input";
}

}  // namespace

UiSectionResult convert_dom_document(const json::Value& root) {
  UiSectionResult result;
  std::vector<DomStep> stack{{&root, 0, 0}};
  while (!stack.empty()) {
    DomStep step = stack.back();
    stack.pop_back();
    if (step.nesting >= DOM_MAX_NESTING) continue;
    const json::Value& node = *step.node;
    std::uint16_t child_depth = step.depth;
    if (member_u64(&node, "nodeType") == 1u) {
      std::string tag = dom_tag(node);
      if (is_skipped_tag(tag)) continue;
      child_depth = convert_element(node, tag, step.depth, result);
    }
    // Pushed in reverse so that the children come off in order, the frame document last.
    if (const json::Value* document = node.find("contentDocument")) {
      stack.push_back({document, child_depth, step.nesting + 1});
    }
    if (const json::Value::Array* children = member_array(&node, "children")) {
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        stack.push_back({&*child, child_depth, step.nesting + 1});
      }
    }
  }
  return result;
}

UiSectionResult convert_walker_entries(const json::Value::Array& entries) {
  UiSectionResult result;
  for (const json::Value& entry : entries) {
    const std::string* role = member_string(&entry, "role");
    if (role == nullptr) continue;
    UiNodeFacts facts;
    const std::string* name = member_string(&entry, "name");
    facts.name = name == nullptr ? std::string() : trimmed(*name);
    const std::string* value = member_string(&entry, "value");
    if (value != nullptr && !value->empty()) facts.value = *value;
    if (const json::Value::Array* states = member_array(&entry, "states")) {
      for (const json::Value& state : *states) {
        if (const std::string* text = state.as_string()) facts.states.push_back(*text);
      }
    }
    std::optional<std::uint64_t> depth = member_u64(&entry, "depth");
    facts.depth = static_cast<std::uint16_t>(std::min<std::uint64_t>(depth.value_or(0), 16));
    facts.role = normalize_role(base::ascii_lower(*role));
    facts.focused = has_focused_state(facts.states);
    emit_ui_node(std::move(facts), result);
  }
  return result;
}

DomAttributes dom_attribute_map(const json::Value& node) {
  DomAttributes attributes;
  const json::Value::Array* flat = member_array(&node, "attributes");
  if (flat == nullptr) return attributes;
  for (std::size_t i = 0; i + 1 < flat->size(); i += 2) {
    const std::string* name = (*flat)[i].as_string();
    const std::string* value = (*flat)[i + 1].as_string();
    if (name != nullptr && value != nullptr) attributes[base::ascii_lower(*name)] = *value;
  }
  return attributes;
}

std::optional<std::string> dom_role(std::string_view tag, const DomAttributes& attributes) {
  if (const std::string* role = attribute(attributes, "role")) {
    std::string_view kept = base::trim_white_space(*role);
    if (!kept.empty()) return normalize_role(base::ascii_lower(kept));
  }
  static constexpr std::pair<std::string_view, std::string_view> BY_TAG[] = {
      {"a", "link"},        {"h1", "heading"},      {"h2", "heading"},    {"h3", "heading"},
      {"h4", "heading"},    {"h5", "heading"},      {"h6", "heading"},    {"nav", "nav"},
      {"img", "img"},       {"form", "form"},       {"main", "main"},     {"table", "table"},
      {"button", "button"}, {"select", "combobox"}, {"dialog", "dialog"}, {"textarea", "input"},
  };
  for (const auto& [name, role] : BY_TAG) {
    if (tag == name) return std::string(role);
  }
  if (tag == "input") return input_role(attributes);
  return std::nullopt;
}

std::string dom_text_content(const json::Value& node) {
  std::vector<std::string> pieces;
  std::vector<const json::Value*> stack{&node};
  while (!stack.empty() && pieces.size() < DOM_TEXT_MAX_PIECES) {
    const json::Value* current = stack.back();
    stack.pop_back();
    if (member_u64(current, "nodeType") == 3u) {
      if (auto text = non_blank_trimmed(member_string(current, "nodeValue"))) {
        pieces.push_back(std::move(*text));
      }
      continue;
    }
    if (const json::Value::Array* children = member_array(current, "children")) {
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        stack.push_back(&*child);
      }
    }
  }
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return joined;
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text) {
  if (!text || base::trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

std::optional<std::string> value_for_role(std::optional<std::string> value, std::string_view role) {
  if (role == "input" || role == "password" || role == "combobox" || role == "searchbox") {
    return value;
  }
  return std::nullopt;
}

bool has_focused_state(const std::vector<std::string>& states) {
  return std::find(states.begin(), states.end(), "focused") != states.end();
}

}  // namespace vistrel::cdp
