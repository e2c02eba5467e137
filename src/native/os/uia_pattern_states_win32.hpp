#pragma once

// The toggle, selection-item and expand-collapse states of one element, read through the
// properties those patterns expose. For an element without the pattern UI Automation answers
// the property's default rather than an error (the toggle state's default is Indeterminate), so
// each state is read only when the element reports its pattern available.

#include <oaidl.h>

#include <optional>

namespace vistrel::native::os {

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
