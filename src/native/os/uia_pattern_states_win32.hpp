#pragma once

// The toggle, selection-item and expand-collapse states of one element, read through the
// properties those patterns expose. For an element without the pattern UI Automation answers
// the property's default rather than an error (the toggle state's default is Indeterminate), so
// each state is read only when the element reports its pattern available.

#include <oaidl.h>

#include <optional>

namespace vistrel::native::os {

// The properties read, by their UI Automation ids.
inline constexpr int UIA_IS_EXPAND_COLLAPSE_AVAILABLE_PROPERTY = 30028;
inline constexpr int UIA_IS_SELECTION_ITEM_AVAILABLE_PROPERTY = 30036;
inline constexpr int UIA_IS_TOGGLE_AVAILABLE_PROPERTY = 30041;
inline constexpr int UIA_EXPAND_COLLAPSE_STATE_PROPERTY = 30070;
inline constexpr int UIA_IS_SELECTED_PROPERTY = 30079;
inline constexpr int UIA_TOGGLE_STATE_PROPERTY = 30086;

// One element's current properties, answered as `IUIAutomationElement::GetCurrentPropertyValue`
// answers them; the caller owns `value` and clears it.
class UiaPropertySource {
 public:
  virtual ~UiaPropertySource() = default;
  virtual HRESULT current_property(int property_id, VARIANT* value) const = 0;
};

std::optional<int> uia_toggle_state(const UiaPropertySource& element);
std::optional<bool> uia_is_selected(const UiaPropertySource& element);
std::optional<int> uia_expand_collapse_state(const UiaPropertySource& element);

}  // namespace vistrel::native::os
