#include "cdp/sections/ax_tree.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"
#include "cdp/sections/protocol_json.hpp"

namespace vistrel::cdp {
namespace {

constexpr std::size_t NO_PARENT = SIZE_MAX;

struct AxProperties {
  std::vector<std::string> states;
  bool focused = false;
  bool is_protected = false;
};

struct WalkStep {
  std::size_t position;
  std::uint16_t depth;
  std::size_t parent_node;  // index into the result's nodes, or NO_PARENT
};

void add_state(AxProperties& facts, std::string_view state) { facts.states.emplace_back(state); }

void apply_property(AxProperties& facts, std::string_view name, bool truth,
                    const std::string* text) {
  bool mixed = text != nullptr && base::ascii_iequals(*text, "mixed");
  bool flag_text = text != nullptr && aria_flag_set(*text);
  bool password = text != nullptr && base::ascii_iequals(*text, "password");
  if (name == "focused") {
    if (truth) add_state(facts, "focused");
    facts.focused = facts.focused || truth;
  } else if (name == "checked" || name == "pressed") {
    if (mixed || truth) add_state(facts, mixed ? "mixed" : name);
  } else if (name == "invalid" || name == "current") {
    if (truth || flag_text) add_state(facts, name);
  } else if (name == "protected") {
    if (truth) add_state(facts, "protected");
    facts.is_protected = facts.is_protected || truth;
  } else if (name == "inputType" || name == "roleDescription" || name == "roledescription") {
    facts.is_protected = facts.is_protected || password;
  } else if (name == "busy" || name == "disabled" || name == "selected" || name == "expanded" ||
             name == "required" || name == "readonly") {
    if (truth) add_state(facts, name);
  }
}

AxProperties read_properties(const json::Value& node) {
  AxProperties facts;
  const json::Value::Array* properties = member_array(&node, "properties");
  if (properties == nullptr) return facts;
  for (const json::Value& property : *properties) {
    const std::string* name = member_string(&property, "name");
    if (name == nullptr) continue;
    const json::Value* inner = member(member(&property, "value"), "value");
    const std::string* text = inner == nullptr ? nullptr : inner->as_string();
    bool truth = false;
    if (inner != nullptr && inner->is_bool()) truth = *inner->as_bool();
    if (text != nullptr) truth = is_true_text(*text);
    apply_property(facts, *name, truth, text);
  }
  return facts;
}

// Chromium reports neither the input type nor a protected flag for a password field; it shows
// the field's value masked with bullets, which marks it as one.
bool is_masked_text_field(std::string_view lower_role, const std::optional<std::string>& value) {
  if (lower_role != "textbox" || !value || value->empty()) return false;
  bool all_bullets = true;
  base::for_each_char(*value, [&](char32_t c, std::size_t, std::size_t) {
    all_bullets = all_bullets && c == U'\u2022';
  });
  return all_bullets;
}

// Ignored nodes and the roles that never carry meaning: known before anything else is read.
bool is_never_kept(const json::Value& node, std::string_view lower) {
  static constexpr std::string_view NEVER[] = {"",        "none",        "ignored",
                                               "webarea", "rootwebarea", "inlinetextbox"};
  return member_bool(&node, "ignored") == true ||
         std::find(std::begin(NEVER), std::end(NEVER), lower) != std::end(NEVER);
}

bool is_kept_by_content(std::string_view lower, std::string_view name,
                        const std::optional<std::string>& value, bool has_states,
                        const std::string* parent_name) {
  static constexpr std::string_view CONTAINERS[] = {"generic", "genericcontainer", "layouttable",
                                                    "layouttablerow", "layouttablecell"};
  if (std::find(std::begin(CONTAINERS), std::end(CONTAINERS), lower) != std::end(CONTAINERS)) {
    return value.has_value() || !name.empty() || has_states;
  }
  if (lower == "statictext") {
    std::string_view trimmed_name = base::trim_white_space(name);
    if (trimmed_name.empty()) return false;
    return parent_name == nullptr || parent_name->empty() || *parent_name != trimmed_name;
  }
  return true;
}

// A node's text member without a copy when the reply holds it as a string.
class TextOrCopy {
 public:
  TextOrCopy(const json::Value& node, std::string_view key) {
    const json::Value* found = node.find(key);
    const json::Value* inner = found == nullptr ? nullptr : found->find("value");
    if (found != nullptr && found->is_string()) {
      view_ = *found->as_string();
    } else if (inner != nullptr && inner->is_string()) {
      view_ = *inner->as_string();
    } else {
      copy_ = ax_value_text(node, key).value_or("");
      view_ = copy_;
    }
  }
  TextOrCopy(const TextOrCopy&) = delete;
  TextOrCopy& operator=(const TextOrCopy&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string copy_;
  std::string_view view_;
};

class AxWalk {
 public:
  explicit AxWalk(const AxTree& tree) : tree_(tree), visited_(tree.nodes->size(), false) {}

  UiSectionResult run() {
    for (std::size_t root : tree_.roots) {
      stack_.push_back({root, 0, NO_PARENT});
      while (!stack_.empty()) {
        WalkStep step = stack_.back();
        stack_.pop_back();
        visit(step);
      }
    }
    return std::move(result_);
  }

 private:
  void visit(const WalkStep& step) {
    if (visited_[step.position]) return;
    visited_[step.position] = true;
    const json::Value& node = (*tree_.nodes)[step.position];
    TextOrCopy role(node, "role");
    std::string lower = base::ascii_lower(role.view());
    if (is_never_kept(node, lower)) {
      push_children(step.position, step.depth, step.parent_node);
      return;
    }
    TextOrCopy name(node, "name");
    std::optional<std::string> value = ax_value_text(node, "value");
    if (value && value->empty()) value.reset();
    AxProperties facts = read_properties(node);
    facts.is_protected = facts.is_protected || is_masked_text_field(lower, value);
    const std::string* parent_name =
        step.parent_node == NO_PARENT ? nullptr : &result_.nodes[step.parent_node].name;
    if (!is_kept_by_content(lower, name.view(), value, !facts.states.empty(), parent_name)) {
      push_children(step.position, step.depth, step.parent_node);
      return;
    }
    bool stored =
        emit(std::move(lower), name.view(), std::move(value), std::move(facts), step.depth);
    // A password field's own children hold its masked text: they are never walked.
    if (stored && result_.nodes.back().role == "password") return;
    if (stored) {
      push_children(step.position, deeper(step.depth), result_.nodes.size() - 1);
    } else {
      push_children(step.position, step.depth, step.parent_node);
    }
  }

  bool emit(std::string lower, std::string_view name, std::optional<std::string> value,
            AxProperties facts, std::uint16_t depth) {
    UiNodeFacts emitted;
    emitted.role = facts.is_protected ? "password" : normalize_role(lower);
    emitted.states = std::move(facts.states);
    if (facts.is_protected && std::find(emitted.states.begin(), emitted.states.end(),
                                        "protected") == emitted.states.end()) {
      emitted.states.emplace_back("protected");
    }
    emitted.name = std::string(base::trim_white_space(name));
    emitted.value = std::move(value);
    emitted.depth = depth;
    emitted.focused = facts.focused;
    return emit_ui_node(std::move(emitted), result_);
  }

  void push_children(std::size_t position, std::uint16_t depth, std::size_t parent_node) {
    const std::vector<std::size_t>& children = tree_.children[position];
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (!visited_[*child]) stack_.push_back({*child, depth, parent_node});
    }
  }

  const AxTree& tree_;
  std::vector<bool> visited_;
  std::vector<WalkStep> stack_;
  UiSectionResult result_;
};

}  // namespace

namespace {

constexpr std::size_t NO_NODE = SIZE_MAX;

class NodeIndex {
 public:
  explicit NodeIndex(const json::Value::Array& nodes) {
    positions_.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (const std::string* id = member_string(&nodes[i], "nodeId")) positions_[*id] = i;
    }
  }

  // The position of the node with this id, NO_NODE for an unknown or non-text id.
  std::size_t position_of(const json::Value& id) const {
    const std::string* text = id.as_string();
    if (text == nullptr) return NO_NODE;
    auto found = positions_.find(*text);
    return found == positions_.end() ? NO_NODE : found->second;
  }

 private:
  std::unordered_map<std::string_view, std::size_t> positions_;
};

void link_listed_children(AxTree& tree, const NodeIndex& index, std::vector<bool>& has_parent) {
  for (std::size_t parent = 0; parent < tree.children.size(); ++parent) {
    const json::Value::Array* ids = member_array(&(*tree.nodes)[parent], "childIds");
    if (ids == nullptr) continue;
    for (const json::Value& id : *ids) {
      std::size_t child = index.position_of(id);
      if (child == NO_NODE || child == parent) continue;
      tree.children[parent].push_back(child);
      has_parent[child] = true;
    }
  }
}

// Nodes no parent lists as a child join the parent they name themselves.
void link_by_parent_ids(AxTree& tree, const NodeIndex& index, std::vector<bool>& has_parent) {
  for (std::size_t child = 0; child < tree.children.size(); ++child) {
    if (has_parent[child]) continue;
    const json::Value* parent_id = member(&(*tree.nodes)[child], "parentId");
    std::size_t parent = parent_id == nullptr ? NO_NODE : index.position_of(*parent_id);
    if (parent == NO_NODE || parent == child) continue;
    std::vector<std::size_t>& siblings = tree.children[parent];
    if (std::find(siblings.begin(), siblings.end(), child) != siblings.end()) continue;
    siblings.push_back(child);
    has_parent[child] = true;
  }
}

}  // namespace

AxTree build_ax_tree(const json::Value::Array& nodes) {
  AxTree tree;
  tree.nodes = &nodes;
  tree.children.assign(nodes.size(), {});
  const NodeIndex index(nodes);
  std::vector<bool> has_parent(nodes.size(), false);
  link_listed_children(tree, index, has_parent);
  link_by_parent_ids(tree, index, has_parent);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!has_parent[i]) tree.roots.push_back(i);
  }
  if (tree.roots.empty()) tree.roots.push_back(0);
  return tree;
}

UiSectionResult convert_ax_tree(const AxTree& tree) { return AxWalk(tree).run(); }

std::optional<std::string> ax_value_text(const json::Value& node, std::string_view key) {
  const json::Value* found = node.find(key);
  if (found == nullptr) return std::nullopt;
  if (const std::string* text = found->as_string()) return *text;
  const json::Value* inner = found->find("value");
  if (inner == nullptr) return std::nullopt;
  if (std::optional<bool> flag = inner->as_bool()) return *flag ? "true" : "false";
  if (inner->is_number()) return number_text(*inner);
  if (const std::string* text = inner->as_string()) return *text;
  return std::nullopt;
}

}  // namespace vistrel::cdp
