/*
 * Reads a pattern's state in two steps: the availability property first, and the state property
 * only when that answered true. Each read lands in a VARIANT that is cleared on every path out. A
 * missing pattern, a failed call and an answer of the wrong type all end as nullopt, so callers
 * cannot tell them apart.
 */
#include "native/os/uia_pattern_states_win32.hpp"

#include <oleauto.h>

namespace vistrel::native::os {

namespace {

// Owns one VARIANT.
class Variant {
 public:
  // VariantInit marks the value as empty, so the destructor has something valid to clear even when
  // the property call fails without writing.
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }
  VARIANT* out() { return &value_; }
  const VARIANT* operator->() const { return &value_; }

 private:
  VARIANT value_;
};

// An answer of another type, such as the reserved not-supported value, counts as unreadable.
std::optional<int> read_int(const UiaPropertySource& element, int property_id) {
  Variant value;
  if (FAILED(element.current_property(property_id, value.out())) || value->vt != VT_I4) {
    return std::nullopt;
  }
  return static_cast<int>(value->lVal);
}

std::optional<bool> read_bool(const UiaPropertySource& element, int property_id) {
  Variant value;
  if (FAILED(element.current_property(property_id, value.out())) || value->vt != VT_BOOL) {
    return std::nullopt;
  }
  // VARIANT_TRUE is -1, not 1, so the flag is compared with VARIANT_FALSE.
  return value->boolVal != VARIANT_FALSE;
}

bool has_pattern(const UiaPropertySource& element, int availability_property) {
  // An availability that cannot be read counts as no pattern, and the state is then not asked for.
  return read_bool(element, availability_property).value_or(false);
}

}  // namespace

std::optional<int> uia_toggle_state(const UiaPropertySource& element) {
  if (!has_pattern(element, UIA_IS_TOGGLE_AVAILABLE_PROPERTY)) return std::nullopt;
  return read_int(element, UIA_TOGGLE_STATE_PROPERTY);
}

std::optional<bool> uia_is_selected(const UiaPropertySource& element) {
  if (!has_pattern(element, UIA_IS_SELECTION_ITEM_AVAILABLE_PROPERTY)) return std::nullopt;
  return read_bool(element, UIA_IS_SELECTED_PROPERTY);
}

std::optional<int> uia_expand_collapse_state(const UiaPropertySource& element) {
  if (!has_pattern(element, UIA_IS_EXPAND_COLLAPSE_AVAILABLE_PROPERTY)) return std::nullopt;
  return read_int(element, UIA_EXPAND_COLLAPSE_STATE_PROPERTY);
}

}  // namespace vistrel::native::os
