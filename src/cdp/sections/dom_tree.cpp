/*
 * Produces UI nodes from the DOM, by one of two routes. read_dom_document reads a reply into flat
 * records that refer to each other by position, and convert_dom_document then walks them with its
 * own stack, working out role, name, value and states from tags and attributes.
 * convert_walker_entries takes entries that a script in the page has already worked out and only
 * normalizes them. Both routes hand their facts to emit_ui_node, which adds to a shared
 * UiSectionResult, so the order of calls decides the order of the nodes.
 */
#include "cdp/sections/dom_tree.hpp"

#include <algorithm>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "cdp/client.hpp"
#include "cdp/sections/protocol_json.hpp"
#include "core/redact.hpp"

namespace vistrel::cdp {
namespace {

using json::Reader;
using json::Status;

// Reads the document into node records. Nodes nest as deep as the reader's depth limit lets
// the reply nest, so the recursion here is bounded by it.
class DomReader {
 public:
  explicit DomReader(DomTree& tree) : tree_(tree) {}

  json::ReadResult<bool> read_result(Reader& reader) {
    bool has_root = false;
    auto read = read_members_if_object(reader, [&](std::string_view key, Reader& member) {
      if (key != "root") return member.skip_value();
      // Set for whatever value "root" has. A repeated "root" moves the position to the later node;
      // the records of the earlier one stay in the list but nothing leads to them.
      has_root = true;
      return assign_read(read_node(member), tree_.root);
    });
    if (!read) return base::fail(std::move(read).error());
    return has_root;
  }

 private:
  // The position of the node read; nodes read below it come after it.
  json::ReadResult<std::uint32_t> read_node(Reader& reader) {
    // The record is added before its members are read, so a node's position is lower than those of
    // all nodes below it.
    auto position = static_cast<std::uint32_t>(tree_.nodes.size());
    tree_.nodes.emplace_back();
    // The lambda keeps the position and not a reference to the record: reading a child appends to
    // the node list, which may move every record in memory.
    auto read = read_members_if_object(reader, [&](std::string_view key, Reader& member) {
      return read_member(position, key, member);
    });
    if (!read) return base::fail(std::move(read).error());
    return position;
  }

  Status read_member(std::uint32_t position, std::string_view key, Reader& member) {
    if (key == "nodeType")
      return assign_read(read_u64_if_integer(member), node(position).node_type);
    if (key == "localName") return read_name(member, node(position).local_name);
    if (key == "nodeName") return read_name(member, node(position).node_name);
    if (key == "nodeValue") {
      return assign_read(read_text_if_string(member, tree_.texts), node(position).node_value);
    }
    if (key == "attributes") return read_attributes(position, member);
    if (key == "children") return read_children(position, member);
    if (key == "contentDocument") {
      // Read into a local first. read_node grows the node list, so a reference to this node's
      // field taken before the call could dangle by the time the result is stored.
      std::uint32_t document = 0;
      if (auto read = assign_read(read_node(member), document); !read) return read;
      node(position).content_document = document;
      return {};
    }
    return member.skip_value();
  }

  // Looked up afresh on each use; the reference holds only until the next node is added.
  DomNodeRecord& node(std::uint32_t position) { return tree_.nodes[position]; }

  // The outer optional says whether the member occurred, the inner one whether it was a string.
  // dom_tag relies on this: a localName that isn't a string still keeps nodeName from being used.
  Status read_name(Reader& reader, std::optional<std::optional<std::string_view>>& name) {
    std::optional<std::string_view> text;
    if (auto read = assign_read(read_text_if_string(reader, tree_.texts), text); !read) return read;
    name.emplace(text);
    return {};
  }

  // A repeated member starts its list anew behind whatever was read meanwhile.
  Status read_attributes(std::uint32_t position, Reader& reader) {
    node(position).first_attribute = static_cast<std::uint32_t>(tree_.attributes.size());
    node(position).attribute_count = 0;
    auto read = read_elements_if_array(reader, [&](Reader& element) -> Status {
      std::optional<std::string_view> text;
      if (auto string = assign_read(read_text_if_string(element, tree_.texts), text); !string) {
        return string;
      }
      // The list alternates names and values, so an element that isn't a string is stored as an
      // empty slot. Leaving it out would shift every later pair.
      tree_.attributes.push_back(text);
      ++node(position).attribute_count;
      return {};
    });
    if (!read) return base::fail(std::move(read).error());
    return {};
  }

  // The children's positions wait on a stack until the list is complete, so that each node's
  // children lie side by side in DomTree::children.
  Status read_children(std::uint32_t position, Reader& reader) {
    // Nested lists share the one stack, and each takes only what lies above its own mark. Say the
    // root (0) has children A (1) and B (3), and A has C (2). C is moved to `children` while A is
    // being read, then A and B follow, giving [2, 1, 3]; the root's range starts at 1 and has
    // length 2.
    std::size_t mark = waiting_.size();
    auto read = read_elements_if_array(reader, [&](Reader& element) -> Status {
      std::uint32_t child = 0;
      if (auto read_child = assign_read(read_node(element), child); !read_child) return read_child;
      waiting_.push_back(child);
      return {};
    });
    if (!read) return base::fail(std::move(read).error());
    // Set only now because the lists of nested nodes were appended to `children` while this one
    // was being read.
    node(position).first_child = static_cast<std::uint32_t>(tree_.children.size());
    node(position).child_count = static_cast<std::uint32_t>(waiting_.size() - mark);
    tree_.children.insert(tree_.children.end(), waiting_.begin() + mark, waiting_.end());
    // Hands the stack back as the enclosing list left it, so that list's own waiting children
    // remain in place.
    waiting_.resize(mark);
    return {};
  }

  DomTree& tree_;
  std::vector<std::uint32_t> waiting_;
};

// `depth` grows only below emitted nodes and is what the result shows. `nesting` grows with every
// level of the tree and serves as the limit of the walk.
struct DomStep {
  std::uint32_t node;
  std::uint16_t depth;
  std::size_t nesting;
};

// Lower-cased because the tag comparisons elsewhere use lower-case names, while nodeName is upper
// case for HTML elements. A node without a usable name gives an empty tag.
std::string dom_tag(const DomNodeRecord& node) {
  const std::optional<std::optional<std::string_view>>& tag =
      node.local_name ? node.local_name : node.node_name;
  return tag && *tag ? base::ascii_lower(**tag) : std::string();
}

DomAttributes dom_attribute_map(const DomTree& tree, const DomNodeRecord& node) {
  DomAttributes attributes;
  // Steps through name and value pairs; the bound leaves out a last name that has no value. When a
  // name occurs twice, the later value stays.
  for (std::uint32_t i = 0; i + 1 < node.attribute_count; i += 2) {
    const std::optional<std::string_view>& name = tree.attributes[node.first_attribute + i];
    const std::optional<std::string_view>& value = tree.attributes[node.first_attribute + i + 1];
    if (name && value) attributes[base::ascii_lower(*name)] = std::string(*value);
  }
  return attributes;
}

// The trimmed texts of the text nodes below, at most DOM_TEXT_MAX_PIECES, joined by a space.
std::string dom_text_content(const DomTree& tree, std::uint32_t position) {
  std::vector<std::string> pieces;
  std::vector<std::uint32_t> stack{position};
  // The walk ends as soon as enough pieces are found, so a large subtree isn't read to its end for
  // one name.
  while (!stack.empty() && pieces.size() < DOM_TEXT_MAX_PIECES) {
    const DomNodeRecord& current = tree.nodes[stack.back()];
    stack.pop_back();
    // Type 3 is a text node in the DOM standard. Blank ones, such as the line breaks between tags,
    // don't use up the limit.
    if (current.node_type == 3u) {
      if (current.node_value) {
        std::string_view text = base::trim_white_space(*current.node_value);
        if (!text.empty()) pieces.emplace_back(text);
      }
      continue;
    }
    // Pushed from last to first so that the pieces come out in document order. Frame documents
    // aren't entered, so their text doesn't become part of a name.
    for (std::uint32_t k = current.child_count; k > 0; --k) {
      stack.push_back(tree.children[current.first_child + k - 1]);
    }
  }
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return joined;
}

// The caller passes over a skipped element before pushing its children, so everything below it
// goes too.
bool is_skipped_tag(std::string_view tag) {
  static constexpr std::string_view SKIPPED[] = {"head",  "meta",   "link",
                                                 "style", "script", "noscript"};
  return std::find(std::begin(SKIPPED), std::end(SKIPPED), tag) != std::end(SKIPPED);
}

// Null means that the attribute is absent, which differs from an empty one: a bare `disabled` has
// an empty value and still counts. The pointer is into the map and is good only as long as the map
// is.
const std::string* attribute(const DomAttributes& attributes, std::string_view name) {
  auto found = attributes.find(std::string(name));
  return found == attributes.end() ? nullptr : &found->second;
}

std::vector<std::string> dom_states(const DomAttributes& attributes, std::string_view role) {
  std::vector<std::string> states;
  // For these, presence is enough whatever the text, as HTML has it: disabled="false" is still
  // disabled.
  for (std::string_view name : {"disabled", "readonly", "required", "checked"}) {
    if (attribute(attributes, name) != nullptr) states.emplace_back(name);
  }
  // ARIA attributes carry their meaning in the text, so aria-invalid="false" sets nothing, while
  // aria-current="page" sets current.
  for (auto [name, state] :
       {std::pair<std::string_view, std::string_view>{"aria-current", "current"},
        {"aria-invalid", "invalid"}}) {
    const std::string* text = attribute(attributes, name);
    if (text != nullptr && aria_flag_set(*text)) states.emplace_back(state);
  }
  const std::string* expanded = attribute(attributes, "aria-expanded");
  if (expanded != nullptr && is_true_text(*expanded)) states.emplace_back("expanded");
  if (attribute(attributes, "autofocus") != nullptr) states.emplace_back("focused");
  // Follows from the role, so the role must have been worked out before this is called.
  if (role == "password") states.emplace_back("protected");
  return states;
}

std::string dom_name(const DomTree& tree, std::uint32_t position, const DomAttributes& attributes) {
  std::optional<std::string> labelled;
  // The first attribute present ends the search, even when it is blank. An empty aria-label
  // therefore leads to the text content and not on to the title.
  for (std::string_view name : {"aria-label", "placeholder", "title", "alt"}) {
    if (const std::string* text = attribute(attributes, name)) {
      labelled = *text;
      break;
    }
  }
  std::optional<std::string> name = non_empty_trimmed(labelled);
  // Trimmed here because non_empty_trimmed gives back the text with its outer spaces.
  return trimmed(name ? *name : dom_text_content(tree, position));
}

// Emits the element when it has a role; the depth its children get.
std::uint16_t convert_element(const DomTree& tree, std::uint32_t position, std::string_view tag,
                              std::uint16_t depth, UiSectionResult& result) {
  DomAttributes attributes = dom_attribute_map(tree, tree.nodes[position]);
  std::optional<std::string> role = dom_role(tag, attributes);
  // An element without a role, such as a plain div, leaves no trace: its children get the depth it
  // would have had.
  if (!role) return depth;
  UiNodeFacts facts;
  facts.states = dom_states(attributes, *role);
  facts.name = dom_name(tree, position, attributes);
  const std::string* value = attribute(attributes, "value");
  // An empty value is treated like none, and value_for_role then drops values of roles that don't
  // take input, such as a button's caption.
  facts.value = value_for_role(
      value != nullptr && !value->empty() ? std::optional<std::string>(*value) : std::nullopt,
      *role);
  facts.focused = has_focused_state(facts.states);
  // Moved only after the states and the value have been worked out from it.
  facts.role = std::move(*role);
  facts.depth = depth;
  // Children go one level down only if the node was really emitted; otherwise they would hang
  // below a parent that isn't in the result.
  return emit_ui_node(std::move(facts), result) ? deeper(depth) : depth;
}

// Radio, password and checkbox keep their type as the role. A missing type and other types, such
// as email, become "input", while a hidden field has no role and so isn't emitted.
std::optional<std::string> input_role(const DomAttributes& attributes) {
  const std::string* type = attribute(attributes, "type");
  std::string lower = type == nullptr ? std::string() : base::ascii_lower(*type);
  if (lower == "radio" || lower == "password" || lower == "checkbox") return lower;
  if (lower == "search") return "searchbox";
  if (lower == "submit" || lower == "reset" || lower == "button") return "button";
  if (lower == "hidden") return std::nullopt;
  return "input";
}

// The walker script marks a text it cut with the member `cut_member`: its end may lie inside a
// secret that its start alone does not show.
std::string with_cut_end_masked(const json::Value& entry, std::string_view cut_member,
                                std::string text, bool mask_cut_end) {
  // Only a flag that is exactly true leads to masking; when it is absent or no boolean, the text
  // counts as complete.
  if (!mask_cut_end || member_bool(&entry, cut_member) != true) return text;
  return core::redact_cut_text(text);
}

}  // namespace

json::ReadResult<std::optional<DomTree>> read_dom_document(std::string result) {
  DomTree tree(std::move(result));
  // The reader works on the text held by the tree, since `result` has already been moved from.
  Reader reader(tree.texts.input(), CDP_JSON_OPTIONS);
  auto has_root = DomReader(tree).read_result(reader);
  if (!has_root) return base::fail(std::move(has_root).error());
  // A reply without "root" is a successful read with no tree, which callers can tell from an
  // error.
  if (!*has_root) return std::optional<DomTree>();
  return std::optional<DomTree>(std::move(tree));
}

UiSectionResult convert_dom_document(const DomTree& tree) {
  UiSectionResult result;
  std::vector<DomStep> stack{{tree.root, 0, 0}};
  while (!stack.empty()) {
    DomStep step = stack.back();
    stack.pop_back();
    // Drops the node together with everything below it, and the walk goes on with what remains on
    // the stack.
    if (step.nesting >= DOM_MAX_NESTING) continue;
    const DomNodeRecord& node = tree.nodes[step.node];
    // Nodes other than elements, such as the document itself, pass their depth on unchanged.
    std::uint16_t child_depth = step.depth;
    if (node.node_type == 1u) {
      std::string tag = dom_tag(node);
      if (is_skipped_tag(tag)) continue;
      child_depth = convert_element(tree, step.node, tag, step.depth, result);
    }
    // Pushed in reverse so that the children come off in order, the frame document last.
    if (node.content_document != DomNodeRecord::NONE) {
      stack.push_back({node.content_document, child_depth, step.nesting + 1});
    }
    for (std::uint32_t k = node.child_count; k > 0; --k) {
      stack.push_back({tree.children[node.first_child + k - 1], child_depth, step.nesting + 1});
    }
  }
  return result;
}

UiSectionResult convert_walker_entries(const json::Value::Array& entries, std::uint64_t seen,
                                       bool mask_cut_texts) {
  UiSectionResult result;
  for (const json::Value& entry : entries) {
    const std::string* role = member_string(&entry, "role");
    // An entry without a role isn't emitted. It still counts in entries.size() below, so it isn't
    // reported as unlisted either.
    if (role == nullptr) continue;
    UiNodeFacts facts;
    const std::string* name = member_string(&entry, "name");
    facts.name = with_cut_end_masked(
        entry, "nameCut", name == nullptr ? std::string() : trimmed(*name), mask_cut_texts);
    const std::string* value = member_string(&entry, "value");
    if (value != nullptr && !value->empty()) {
      facts.value = with_cut_end_masked(entry, "valueCut", *value, mask_cut_texts);
    }
    if (const json::Value::Array* states = member_array(&entry, "states")) {
      for (const json::Value& state : *states) {
        if (const std::string* text = state.as_string()) facts.states.push_back(*text);
      }
    }
    std::optional<std::uint64_t> depth = member_u64(&entry, "depth");
    // Capped before the cast to 16 bits; otherwise a depth of 65536 would wrap to 0 and look like
    // a top-level node.
    facts.depth = static_cast<std::uint16_t>(std::min<std::uint64_t>(depth.value_or(0), 16));
    // Lower-cased first because normalize_role recognizes lower-case names only.
    facts.role = normalize_role(base::ascii_lower(*role));
    facts.focused = has_focused_state(facts.states);
    emit_ui_node(std::move(facts), result);
  }
  // Adds what the script saw but didn't send: 500 seen and 200 sent makes 300. A `seen` below the
  // number of entries counts as 0 instead of wrapping round.
  count_unlisted_ui_nodes(base::saturating_sub(seen, entries.size()), result);
  return result;
}

// An explicit role wins over the tag: " Navigation " on a div is trimmed and lower-cased, then
// becomes "nav". A blank one is ignored and the tag decides. Tags without an entry give no role,
// so their elements don't appear.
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

// Trims only to test for blankness; the text comes back as it was.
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
