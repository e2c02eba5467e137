/*
 * Tests the pattern states against a fake element that answers defaults where a pattern is
 * missing, since a reader that trusted those defaults would report states the element does not
 * have. The first test compares the three readers directly, pattern by pattern. The second feeds
 * their answers into a fake tree and runs `walk_uia_window` over it, to see what the states become
 * in a finished capture.
 */
#include "native/os/uia_pattern_states_win32.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/uia.hpp"
#include "native/uia_test_tree.hpp"

namespace vistrel::native::os {
namespace {

namespace fake = vistrel::native::testing;

constexpr int kLeafNode = 3;

// The VARIANTs made here hold a plain number or flag and own no memory, so they can be copied as
// structs, kept in a map and cleared by the reader without a double free.
VARIANT int_variant(int number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = number;
  return value;
}

VARIANT bool_variant(bool flag) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return value;
}

// Answers like UI Automation: a pattern the element has gives its real state; every other
// pattern property answers its default (not available, toggle Indeterminate, not selected,
// a leaf node) instead of an error.
class ElementAnsweringDefaults : public UiaPropertySource {
 public:
  // The three setters each make one pattern available and return the element, so a case can be
  // built in a single expression.
  ElementAnsweringDefaults& toggle(int state) {
    return with(UIA_IS_TOGGLE_AVAILABLE_PROPERTY, UIA_TOGGLE_STATE_PROPERTY, int_variant(state));
  }
  ElementAnsweringDefaults& selected(bool flag) {
    return with(UIA_IS_SELECTION_ITEM_AVAILABLE_PROPERTY, UIA_IS_SELECTED_PROPERTY,
                bool_variant(flag));
  }
  ElementAnsweringDefaults& expansion(int state) {
    return with(UIA_IS_EXPAND_COLLAPSE_AVAILABLE_PROPERTY, UIA_EXPAND_COLLAPSE_STATE_PROPERTY,
                int_variant(state));
  }

  HRESULT current_property(int property_id, VARIANT* value) const override {
    // Succeeds even for a property nobody set, so a reader cannot rely on a failed call to notice
    // a missing pattern.
    auto given = answers_.find(property_id);
    *value = given != answers_.end() ? given->second : default_answer(property_id);
    return S_OK;
  }

 private:
  // Sets availability and state together: with the state alone, the readers would stop at the
  // availability default of false and never see it.
  ElementAnsweringDefaults& with(int availability, int state_property, VARIANT state) {
    answers_[availability] = bool_variant(true);
    answers_[state_property] = state;
    return *this;
  }
  static VARIANT default_answer(int property_id) {
    switch (property_id) {
      case UIA_TOGGLE_STATE_PROPERTY:
        return int_variant(UIA_TOGGLE_INDETERMINATE);
      case UIA_EXPAND_COLLAPSE_STATE_PROPERTY:
        return int_variant(kLeafNode);
      // Covers the availability properties and the is-selected property, whose defaults are all
      // false.
      default:
        return bool_variant(false);
    }
  }

  std::map<int, VARIANT> answers_;
};

// What each reader should give for one element; nullopt means that the pattern's state must not be
// reported at all.
struct PatternCase {
  std::string element;
  ElementAnsweringDefaults answers;
  std::optional<int> toggle;
  std::optional<bool> selected;
  std::optional<int> expansion;
};

// "No pattern" and "check box indeterminate" answer the toggle state with the same number. Only
// the availability property separates them, so the first must give nullopt and the second the
// state itself.
TEST(UiaPatternStates, ReadsOnlyThePatternsAnElementHas) {
  std::vector<PatternCase> cases = {
      {"no pattern", ElementAnsweringDefaults(), std::nullopt, std::nullopt, std::nullopt},
      {"check box on", ElementAnsweringDefaults().toggle(UIA_TOGGLE_ON), UIA_TOGGLE_ON,
       std::nullopt, std::nullopt},
      {"check box indeterminate", ElementAnsweringDefaults().toggle(UIA_TOGGLE_INDETERMINATE),
       UIA_TOGGLE_INDETERMINATE, std::nullopt, std::nullopt},
      {"list item selected", ElementAnsweringDefaults().selected(true), std::nullopt, true,
       std::nullopt},
      {"tree item expanded", ElementAnsweringDefaults().expansion(UIA_EXPANDED), std::nullopt,
       std::nullopt, UIA_EXPANDED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uia_toggle_state(c.answers), c.toggle) << c.element;
    EXPECT_EQ(uia_is_selected(c.answers), c.selected) << c.element;
    EXPECT_EQ(uia_expand_collapse_state(c.answers), c.expansion) << c.element;
  }
}

// Replaces just the three pattern states, leaving the control type, the name and whatever else
// `props` holds as given.
fake::FakeUiaProps read_through_patterns(fake::FakeUiaProps props,
                                         const UiaPropertySource& element) {
  props.toggle = uia_toggle_state(element);
  props.selected = uia_is_selected(element);
  props.expand = uia_expand_collapse_state(element);
  return props;
}

TEST(UiaPatternStates, ElementsWithoutPatternsGetNoStateAndUnnamedPanesArePruned) {
  fake::FakeUiaTree tree;
  fake::FakeUiaProps pane;
  pane.control_type = 50033;
  // The pane is added without a name and without any pattern; the button and the check box then
  // hang below it, not below the root.
  auto pane_index =
      tree.add(fake::FakeUiaTree::kRoot, read_through_patterns(pane, ElementAnsweringDefaults()));
  tree.add(pane_index, read_through_patterns(fake::named(50000, "OK"), ElementAnsweringDefaults()));
  tree.add(pane_index, read_through_patterns(fake::named(50002, "Remember me"),
                                             ElementAnsweringDefaults().toggle(UIA_TOGGLE_ON)));

  auto capture =
      walk_uia_window(*tree.element(fake::FakeUiaTree::kRoot), base::deadline_after(5000));
  // Three elements were added under the root but two nodes come back: the pane is gone while its
  // children stay.
  ASSERT_EQ(capture.nodes.size(), 2u);
  EXPECT_EQ(capture.nodes[0].role, "button");
  // The button sits two levels below the root in the fake tree, yet has depth 0, because the
  // dropped pane adds no level.
  EXPECT_EQ(capture.nodes[0].depth, 0);
  // The fake answers Indeterminate for the button's toggle state, so an empty list shows that the
  // default did not get through.
  EXPECT_TRUE(capture.nodes[0].states.empty());
  EXPECT_EQ(capture.nodes[1].states, std::vector<std::string>{"checked"});
}

}  // namespace
}  // namespace vistrel::native::os
