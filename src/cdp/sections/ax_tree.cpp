#include "cdp/sections/ax_tree.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/text.hpp"
#include "cdp/client.hpp"
#include "cdp/sections/protocol_json.hpp"

namespace vistrel::cdp {
namespace {

using json::Reader;
using json::Status;

constexpr std::uint32_t NO_NODE = UINT32_MAX;
constexpr std::size_t NO_PARENT = SIZE_MAX;

// One property's name and the value inside its "value" member.
struct AxProperty {
  std::optional<std::string_view> name;
  bool truth = false;
  std::optional<std::string_view> text;
};

void apply_property(AxNodeRecord& node, std::vector<std::string_view>& states,
                    std::string_view name, bool truth,
                    const std::optional<std::string_view>& text) {
  bool mixed = text && base::ascii_iequals(*text, "mixed");
  bool flag_text = text && aria_flag_set(*text);
  bool password = text && base::ascii_iequals(*text, "password");
  std::size_t before = states.size();
  if (name == "focused") {
    if (truth) states.push_back("focused");
    node.focused = node.focused || truth;
  } else if (name == "checked" || name == "pressed") {
    if (mixed || truth) states.push_back(mixed ? "mixed" : name);
  } else if (name == "invalid" || name == "current") {
    if (truth || flag_text) states.push_back(name);
  } else if (name == "protected") {
    if (truth) states.push_back("protected");
    node.is_protected = node.is_protected || truth;
  } else if (name == "inputType" || name == "roleDescription" || name == "roledescription") {
    node.is_protected = node.is_protected || password;
  } else if (name == "busy" || name == "disabled" || name == "selected" || name == "expanded" ||
             name == "required" || name == "readonly") {
    if (truth) states.push_back(name);
  }
  node.state_count += static_cast<std::uint32_t>(states.size() - before);
}

// Reads one result's "nodes" into the tree's records, skipping every member the walk does not
// use.
class AxReader {
 public:
  explicit AxReader(AxTree& tree) : tree_(tree) {}

  json::ReadResult<bool> read_result(Reader& reader) {
    bool has_nodes = false;
    auto read = read_members_if_object(reader, [&](std::string_view key, Reader& member) {
      if (key != "nodes") return member.skip_value();
      tree_.nodes.clear();
      tree_.child_ids.clear();
      tree_.states.clear();
      return assign_read(
          read_elements_if_array(member, [&](Reader& node) { return read_node(node); }), has_nodes);
    });
    if (!read) return base::fail(std::move(read).error());
    return has_nodes && !tree_.nodes.empty();
  }

 private:
  Status read_node(Reader& reader) {
    AxNodeRecord& node = tree_.nodes.emplace_back();
    node.first_child_id = static_cast<std::uint32_t>(tree_.child_ids.size());
    node.first_state = static_cast<std::uint32_t>(tree_.states.size());
    auto read = read_members_if_object(reader, [&](std::string_view key, Reader& member) {
      return read_node_member(tree_.nodes.back(), key, member);
    });
    if (!read) return base::fail(std::move(read).error());
    return {};
  }

  Status read_node_member(AxNodeRecord& node, std::string_view key, Reader& member) {
    if (key == "nodeId") return assign_read(read_text_if_string(member, tree_.texts), node.node_id);
    if (key == "parentId") {
      return assign_read(read_text_if_string(member, tree_.texts), node.parent_id);
    }
    if (key == "ignored") {
      std::optional<bool> ignored;
      if (auto read = assign_read(read_bool_if_boolean(member), ignored); !read) return read;
      node.ignored = ignored == true;
      return {};
    }
    if (key == "role") return assign_read(read_value_text(member), node.role);
    if (key == "name") return assign_read(read_value_text(member), node.name);
    if (key == "value") return assign_read(read_value_text(member), node.value);
    if (key == "childIds") return read_child_ids(node, member);
    if (key == "properties") return read_properties(node, member);
    return member.skip_value();
  }

  // A string itself, or the boolean, number or string in the "value" member of an object.
  json::ReadResult<std::optional<std::string_view>> read_value_text(Reader& reader) {
    if (reader.peek_next() == Reader::Next::string) return read_text_if_string(reader, tree_.texts);
    std::optional<std::string_view> text;
    auto read = read_members_if_object(reader, [&](std::string_view key, Reader& member) -> Status {
      if (key != "value") return member.skip_value();
      text.reset();
      switch (member.peek_next()) {
        case Reader::Next::boolean: {
          auto flag = member.read_bool();
          if (!flag) return base::fail(std::move(flag).error());
          text = *flag ? "true" : "false";
          return {};
        }
        case Reader::Next::number: {
          auto number = member.read_value();
          if (!number) return base::fail(std::move(number).error());
          text = tree_.texts.store(number_text(*number));
          return {};
        }
        default:
          return assign_read(read_text_if_string(member, tree_.texts), text);
      }
    });
    if (!read) return base::fail(std::move(read).error());
    return text;
  }

  Status read_child_ids(AxNodeRecord& node, Reader& reader) {
    tree_.child_ids.resize(node.first_child_id);
    node.child_id_count = 0;
    auto read = read_elements_if_array(reader, [&](Reader& element) -> Status {
      std::optional<std::string_view> id;
      if (auto text = assign_read(read_text_if_string(element, tree_.texts), id); !text)
        return text;
      if (id) {
        tree_.child_ids.push_back(*id);
        ++node.child_id_count;
      }
      return {};
    });
    if (!read) return base::fail(std::move(read).error());
    return {};
  }

  Status read_properties(AxNodeRecord& node, Reader& reader) {
    tree_.states.resize(node.first_state);
    node.state_count = 0;
    node.focused = false;
    node.is_protected = false;
    auto read = read_elements_if_array(reader, [&](Reader& element) -> Status {
      AxProperty property;
      auto members = read_members_if_object(element, [&](std::string_view key, Reader& member) {
        if (key == "name")
          return assign_read(read_text_if_string(member, tree_.texts), property.name);
        if (key == "value") return read_property_value(property, member);
        return member.skip_value();
      });
      if (!members) return base::fail(std::move(members).error());
      if (property.name) {
        apply_property(node, tree_.states, *property.name, property.truth, property.text);
      }
      return {};
    });
    if (!read) return base::fail(std::move(read).error());
    return {};
  }

  Status read_property_value(AxProperty& property, Reader& reader) {
    property.truth = false;
    property.text.reset();
    auto read = read_members_if_object(reader, [&](std::string_view key, Reader& member) -> Status {
      if (key != "value") return member.skip_value();
      property.truth = false;
      property.text.reset();
      if (member.peek_next() == Reader::Next::boolean) {
        return assign_read(member.read_bool(), property.truth);
      }
      if (auto text = assign_read(read_text_if_string(member, tree_.texts), property.text); !text) {
        return text;
      }
      property.truth = property.text && is_true_text(*property.text);
      return {};
    });
    if (!read) return base::fail(std::move(read).error());
    return {};
  }

  AxTree& tree_;
};

// The child lists: for each node in order its listed children, then the nodes no parent lists
// that name it as their parent. Built from (parent, child) links in that order, kept stable.
void link_children(AxTree& tree) {
  const std::size_t count = tree.nodes.size();
  std::unordered_map<std::string_view, std::uint32_t> positions;
  positions.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (tree.nodes[i].node_id) positions[*tree.nodes[i].node_id] = i;
  }
  auto position_of = [&](std::string_view id) {
    auto found = positions.find(id);
    return found == positions.end() ? NO_NODE : found->second;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
  std::vector<bool> has_parent(count, false);
  for (std::uint32_t parent = 0; parent < count; ++parent) {
    const AxNodeRecord& node = tree.nodes[parent];
    for (std::uint32_t k = 0; k < node.child_id_count; ++k) {
      std::uint32_t child = position_of(tree.child_ids[node.first_child_id + k]);
      if (child == NO_NODE || child == parent) continue;
      links.emplace_back(parent, child);
      has_parent[child] = true;
    }
  }
  // A node no parent lists cannot be in any child list yet, so it joins its parent's once.
  for (std::uint32_t child = 0; child < count; ++child) {
    if (has_parent[child] || !tree.nodes[child].parent_id) continue;
    std::uint32_t parent = position_of(*tree.nodes[child].parent_id);
    if (parent == NO_NODE || parent == child) continue;
    links.emplace_back(parent, child);
    has_parent[child] = true;
  }
  tree.child_offsets.assign(count + 1, 0);
  for (const auto& link : links) ++tree.child_offsets[link.first + 1];
  for (std::size_t i = 0; i < count; ++i) tree.child_offsets[i + 1] += tree.child_offsets[i];
  std::vector<std::uint32_t> filled(tree.child_offsets.begin(), tree.child_offsets.end() - 1);
  tree.child_positions.resize(links.size());
  for (const auto& [parent, child] : links) tree.child_positions[filled[parent]++] = child;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!has_parent[i]) tree.roots.push_back(i);
  }
  if (tree.roots.empty()) tree.roots.push_back(0);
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
bool is_never_kept(const AxNodeRecord& node, std::string_view lower) {
  static constexpr std::string_view NEVER[] = {"",        "none",        "ignored",
                                               "webarea", "rootwebarea", "inlinetextbox"};
  return node.ignored || std::find(std::begin(NEVER), std::end(NEVER), lower) != std::end(NEVER);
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

struct WalkStep {
  std::uint32_t position;
  std::uint16_t depth;
  std::size_t parent_node;  // index into the result's nodes, or NO_PARENT
};

class AxWalk {
 public:
  explicit AxWalk(const AxTree& tree) : tree_(tree), visited_(tree.nodes.size(), false) {}

  UiSectionResult run() {
    for (std::uint32_t root : tree_.roots) {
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
    const AxNodeRecord& node = tree_.nodes[step.position];
    std::string lower = base::ascii_lower(node.role.value_or(""));
    if (is_never_kept(node, lower)) {
      push_children(step.position, step.depth, step.parent_node);
      return;
    }
    std::string_view name = node.name.value_or("");
    std::optional<std::string> value;
    if (node.value && !node.value->empty()) value = std::string(*node.value);
    bool is_protected = node.is_protected || is_masked_text_field(lower, value);
    const std::string* parent_name =
        step.parent_node == NO_PARENT ? nullptr : &result_.nodes[step.parent_node].name;
    if (!is_kept_by_content(lower, name, value, node.state_count > 0, parent_name)) {
      push_children(step.position, step.depth, step.parent_node);
      return;
    }
    bool stored = emit(node, lower, name, std::move(value), is_protected, step.depth);
    // A password field's own children hold its masked text: they are never walked.
    if (stored && result_.nodes.back().role == "password") return;
    if (stored) {
      push_children(step.position, deeper(step.depth), result_.nodes.size() - 1);
    } else {
      push_children(step.position, step.depth, step.parent_node);
    }
  }

  bool emit(const AxNodeRecord& node, std::string_view lower, std::string_view name,
            std::optional<std::string> value, bool is_protected, std::uint16_t depth) {
    UiNodeFacts emitted;
    emitted.role = is_protected ? "password" : normalize_role(lower);
    auto first = tree_.states.begin() + node.first_state;
    emitted.states.assign(first, first + node.state_count);
    if (is_protected && std::find(emitted.states.begin(), emitted.states.end(), "protected") ==
                            emitted.states.end()) {
      emitted.states.emplace_back("protected");
    }
    emitted.name = std::string(base::trim_white_space(name));
    emitted.value = std::move(value);
    emitted.depth = depth;
    emitted.focused = node.focused;
    return emit_ui_node(std::move(emitted), result_);
  }

  void push_children(std::uint32_t position, std::uint16_t depth, std::size_t parent_node) {
    for (std::uint32_t k = tree_.child_offsets[position + 1]; k > tree_.child_offsets[position];
         --k) {
      std::uint32_t child = tree_.child_positions[k - 1];
      if (!visited_[child]) stack_.push_back({child, depth, parent_node});
    }
  }

  const AxTree& tree_;
  std::vector<bool> visited_;
  std::vector<WalkStep> stack_;
  UiSectionResult result_;
};

}  // namespace

json::ReadResult<std::optional<AxTree>> read_ax_tree(std::string result) {
  AxTree tree(std::move(result));
  Reader reader(tree.texts.input(), CDP_JSON_OPTIONS);
  auto has_nodes = AxReader(tree).read_result(reader);
  if (!has_nodes) return base::fail(std::move(has_nodes).error());
  if (!*has_nodes) return std::optional<AxTree>();
  link_children(tree);
  return std::optional<AxTree>(std::move(tree));
}

UiSectionResult convert_ax_tree(const AxTree& tree) { return AxWalk(tree).run(); }

}  // namespace vistrel::cdp
