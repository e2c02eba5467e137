/*
 * Feeds the walk with a scripted tree in place of a live window. A test describes elements with
 * `named`, hangs them below a parent with `add`, and passes the element for the root to the walk,
 * which then moves through `first_child` and `next_sibling`. Elements and tree copies share one
 * list and one counter of value reads, so the test can inspect the counter after the walk.
 */
#pragma once

// An in-memory control view for the walk: elements in one flat list that point at their first
// child and next sibling by index, so that trees thousands deep cost no recursion to build or
// drop.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "native/uia.hpp"

namespace vistrel::native::testing {

// The defaults describe an enabled, visible button with an empty name and no states. An empty
// optional plays a property that cannot be read or a pattern that is absent.
struct FakeUiaProps {
  std::optional<int> control_type = 50000;
  std::optional<std::string> name = std::string();
  std::optional<bool> focus = false;
  std::optional<bool> enabled = true;
  std::optional<bool> offscreen = false;
  std::optional<bool> password = false;
  std::optional<int> toggle{};
  std::optional<bool> selected{};
  std::optional<int> expand{};
  std::optional<std::string> value{};
  std::optional<UiaRect> rect = UiaRect{0, 0, 10, 10};
  // Each name read takes this long: a slow provider.
  std::chrono::milliseconds delay{0};
};

class FakeUiaTree {
 public:
  // The largest index, which no list can reach, marks a missing link.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Entry {
    FakeUiaProps props;
    std::size_t first_child = kNone;
    // Kept only so that `add` can append without walking the siblings.
    std::size_t last_child = kNone;
    std::size_t next_sibling = kNone;
  };

  // Starts with one default entry, which is the root.
  FakeUiaTree() : entries_(std::make_shared<std::vector<Entry>>(1)) {}

  static constexpr std::size_t kRoot = 0;

  // Appends a last child to `parent` and returns its index.
  std::size_t add(std::size_t parent, FakeUiaProps props) {
    auto& list = *entries_;
    list.push_back(Entry{std::move(props)});
    std::size_t index = list.size() - 1;
    // Taken only after the push, which may move the entries and would leave an earlier reference
    // dangling. Adding two children to a new root gives them indices 1 and 2: the root's first
    // child stays 1, entry 1 links to 2, and the root's last child becomes 2.
    Entry& owner = list[parent];
    if (owner.last_child == kNone) {
      owner.first_child = index;
    } else {
      list[owner.last_child].next_sibling = index;
    }
    owner.last_child = index;
    return index;
  }

  // Asks for values so the walk can be checked not to (protected elements).
  int value_reads() const { return *value_reads_; }

  std::unique_ptr<UiaElement> element(std::size_t index) const;

 private:
  friend class FakeUiaElement;
  std::shared_ptr<std::vector<Entry>> entries_;
  // Held by pointer so that reads made through an element's copy of the tree show up in the test's
  // own tree.
  std::shared_ptr<int> value_reads_ = std::make_shared<int>(0);
};

class FakeUiaElement : public UiaElement {
 public:
  // The tree copy shares the entries, so an element stays usable even after the tree it came from
  // is gone.
  FakeUiaElement(FakeUiaTree tree, std::size_t index) : tree_(std::move(tree)), index_(index) {}

  std::optional<int> control_type() const override { return props().control_type; }
  std::optional<std::string> name() const override {
    if (props().delay.count() > 0) std::this_thread::sleep_for(props().delay);
    return props().name;
  }
  std::optional<bool> has_keyboard_focus() const override { return props().focus; }
  std::optional<bool> is_enabled() const override { return props().enabled; }
  std::optional<bool> is_offscreen() const override { return props().offscreen; }
  std::optional<bool> is_password() const override { return props().password; }
  std::optional<int> toggle_state() const override { return props().toggle; }
  std::optional<bool> is_selected() const override { return props().selected; }
  std::optional<int> expand_collapse_state() const override { return props().expand; }
  std::optional<std::string> value() const override {
    ++*tree_.value_reads_;
    return props().value;
  }
  std::optional<UiaRect> bounding_rectangle() const override { return props().rect; }
  std::unique_ptr<UiaElement> first_child() const override {
    return tree_.element(entry().first_child);
  }
  std::unique_ptr<UiaElement> next_sibling() const override {
    return tree_.element(entry().next_sibling);
  }

 private:
  // Looked up by index on every call, since a reference could dangle after a later `add`.
  const FakeUiaTree::Entry& entry() const { return (*tree_.entries_)[index_]; }
  const FakeUiaProps& props() const { return entry().props; }

  FakeUiaTree tree_;
  std::size_t index_;
};

// Defined down here because it needs the complete `FakeUiaElement`. A missing link becomes null,
// which ends a level of the walk.
inline std::unique_ptr<UiaElement> FakeUiaTree::element(std::size_t index) const {
  if (index == kNone) return nullptr;
  return std::make_unique<FakeUiaElement>(*this, index);
}

inline FakeUiaProps named(int control_type, std::string name) {
  FakeUiaProps props;
  props.control_type = control_type;
  props.name = std::move(name);
  return props;
}

}  // namespace vistrel::native::testing
