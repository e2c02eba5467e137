/*
 * Captures one window's elements through the COM interfaces of UI Automation. The entry point sets
 * up COM for the thread, then `walk_window` creates the automation object, turns the handle into
 * an element, fetches the control-view walker and passes a root adapter to `walk_uia_window`. That
 * walk sees only the `UiaElement` interface, and each child or sibling it asks for is a new
 * adapter sharing the same walker. A set-up step that fails ends the capture with an error,
 * whereas an element's unreadable property just becomes nullopt.
 */
#include <ole2.h>
#include <oleauto.h>
#include <uiautomationclient.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "native/os/kernel_function_win32.hpp"
#include "native/os/uia.hpp"
#include "native/os/uia_pattern_states_win32.hpp"
#include "native/os/windows_error.hpp"

namespace vistrel::native::os {

namespace {

constexpr PATTERNID kValuePattern = 10002;

// Owns one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // The swap hands this pointer's old reference to `other`, which releases it when it is
  // destroyed; assigning to itself changes nothing.
  ComPtr& operator=(ComPtr&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() {
    if (object_ != nullptr) object_->Release();
  }
  // For an empty pointer only: a call that writes through it replaces the stored address without
  // releasing a reference already held.
  T** out() { return &object_; }
  void** out_void() { return reinterpret_cast<void**>(&object_); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }
  BSTR* out() { return &text_; }
  std::string utf8() const {
    // A null BSTR is a valid way to say "empty string", so it gives empty text rather than an
    // error.
    if (text_ == nullptr) return {};
    // The length comes from the BSTR itself, not from a search for a terminator, so text with a
    // null character inside is kept whole.
    std::u16string_view units(reinterpret_cast<const char16_t*>(text_), SysStringLen(text_));
    return base::utf16_to_utf8_lossy(units);
  }

 private:
  BSTR text_ = nullptr;
};

// The description the failing call left behind, else the system's message for the code.
std::string com_error_text(HRESULT hr) {
  std::string message;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the thread's error object away as it returns it, so this must run before
  // other COM calls and gives the description once. It answers S_FALSE, which is a success code,
  // when there is none; hence the comparison with S_OK.
  if (GetErrorInfo(0, info.out()) == S_OK && info) {
    Bstr description;
    if (SUCCEEDED(info->GetDescription(description.out()))) message = description.utf8();
  }
  // With S_OK the call succeeded but gave no object. The system's message for that code would
  // speak of success, so it is not looked up.
  if (base::trim_white_space(message).empty() && hr != S_OK) {
    message = base::os_error_from_code(static_cast<int>(hr)).message;
  }
  // A failed HRESULT is negative as a signed number; the cast keeps its bits, so 0x80040154 is
  // passed on as that same value.
  return windows_error_text(message, static_cast<std::uint32_t>(hr));
}

core::CollectError com_failure(std::string_view what, HRESULT hr) {
  return core::CollectError::other(fmt::format("{}: {}", what, com_error_text(hr)));
}

// Takes the getter as a member pointer, so that the four yes/no properties share one rule: a
// failed call is nullopt, not false.
std::optional<bool> read_flag(IUIAutomationElement* element,
                              HRESULT (STDMETHODCALLTYPE IUIAutomationElement::*read)(BOOL*)) {
  BOOL flag = FALSE;
  if (FAILED((element->*read)(&flag))) return std::nullopt;
  return flag != FALSE;
}

// The toggle, selection-item and expand-collapse patterns are read through the properties they
// expose: the declarations generated here hold no members for those three pattern interfaces.
class ComUiaElement : public UiaElement, private UiaPropertySource {
 public:
  // Takes over the element's reference but adds none for the walker, which must therefore stay
  // alive as long as this adapter and those made from it.
  ComUiaElement(ComPtr<IUIAutomationElement> element, IUIAutomationTreeWalker* walker)
      : element_(std::move(element)), walker_(walker) {}

  std::optional<int> control_type() const override {
    CONTROLTYPEID type = 0;
    if (FAILED(element_->get_CurrentControlType(&type))) return std::nullopt;
    return static_cast<int>(type);
  }
  std::optional<std::string> name() const override {
    Bstr text;
    if (FAILED(element_->get_CurrentName(text.out()))) return std::nullopt;
    return text.utf8();
  }
  std::optional<bool> has_keyboard_focus() const override {
    return read_flag(element_.get(), &IUIAutomationElement::get_CurrentHasKeyboardFocus);
  }
  std::optional<bool> is_enabled() const override {
    return read_flag(element_.get(), &IUIAutomationElement::get_CurrentIsEnabled);
  }
  std::optional<bool> is_offscreen() const override {
    return read_flag(element_.get(), &IUIAutomationElement::get_CurrentIsOffscreen);
  }
  std::optional<bool> is_password() const override {
    return read_flag(element_.get(), &IUIAutomationElement::get_CurrentIsPassword);
  }
  // Passes itself as the property source; the base is private, so code outside the class cannot do
  // the same.
  std::optional<int> toggle_state() const override { return uia_toggle_state(*this); }
  std::optional<bool> is_selected() const override { return uia_is_selected(*this); }
  std::optional<int> expand_collapse_state() const override {
    return uia_expand_collapse_state(*this);
  }
  std::optional<std::string> value() const override {
    auto pattern = get_pattern<IUIAutomationValuePattern>(kValuePattern);
    Bstr text;
    // An element without the value pattern gives nullopt, while one whose value is empty gives an
    // empty string.
    if (!pattern || FAILED(pattern->get_CurrentValue(text.out()))) return std::nullopt;
    return text.utf8();
  }
  std::optional<UiaRect> bounding_rectangle() const override {
    RECT rect{};
    if (FAILED(element_->get_CurrentBoundingRectangle(&rect))) return std::nullopt;
    return UiaRect{static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top),
                   static_cast<std::int32_t>(rect.right), static_cast<std::int32_t>(rect.bottom)};
  }
  std::unique_ptr<UiaElement> first_child() const override {
    ComPtr<IUIAutomationElement> child;
    // The last child or sibling is reached when the walker succeeds with a null element. A failed
    // step gives nullptr as well, so the walk sees both as the end of that level.
    if (FAILED(walker_->GetFirstChildElement(element_.get(), child.out())) || !child) {
      return nullptr;
    }
    return std::make_unique<ComUiaElement>(std::move(child), walker_);
  }
  std::unique_ptr<UiaElement> next_sibling() const override {
    ComPtr<IUIAutomationElement> sibling;
    if (FAILED(walker_->GetNextSiblingElement(element_.get(), sibling.out())) || !sibling) {
      return nullptr;
    }
    return std::make_unique<ComUiaElement>(std::move(sibling), walker_);
  }

 private:
  // Writes straight into the caller's VARIANT, which the readers of the pattern states own and
  // clear.
  HRESULT current_property(int property_id, VARIANT* value) const override {
    return element_->GetCurrentPropertyValue(property_id, value);
  }

  template <class Pattern>
  ComPtr<Pattern> get_pattern(PATTERNID id) const {
    ComPtr<Pattern> pattern;
    // The call may succeed without an object, so callers have to test the returned pointer before
    // using it.
    if (FAILED(element_->GetCurrentPatternAs(id, __uuidof(Pattern), pattern.out_void()))) {
      return ComPtr<Pattern>();
    }
    return pattern;
  }

  ComPtr<IUIAutomationElement> element_;
  // Owned by the capture, which outlives every element it walks.
  IUIAutomationTreeWalker* walker_;
};

// COM for the calling thread; uninitialised at the end only when this call initialised it.
class ComApartment {
 public:
  // S_FALSE, for a thread that already had COM in this mode, is a success too and needs its own
  // CoUninitialize. RPC_E_CHANGED_MODE is a failure code, so that thread's COM is left as it was
  // found.
  explicit ComApartment(HRESULT hr) : initialised_(SUCCEEDED(hr)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }

 private:
  bool initialised_;
};

// Fails with `what` when the call failed or gave no object (then with code 0).
template <class T>
base::Result<void, core::CollectError> check_object(std::string_view what, HRESULT hr,
                                                    const ComPtr<T>& object) {
  if (FAILED(hr)) return base::fail(com_failure(what, hr));
  // Without this case a null pointer from a call that reported success would be dereferenced by
  // the next step in `walk_window`.
  if (!object) return base::fail(com_failure(what, S_OK));
  return {};
}

// Each object is checked before the next call uses it. The locals are destroyed in reverse order,
// so `root` goes before the `walker` it borrows, and `automation` goes last.
UiaCaptureResult walk_window(std::intptr_t hwnd, base::Deadline deadline) {
  ComPtr<IUIAutomation> automation;
  HRESULT hr = CoCreateInstance(__uuidof(CUIAutomation), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IUIAutomation), automation.out_void());
  if (auto ok = check_object("CUIAutomation init failed", hr, automation); !ok) {
    return base::fail(std::move(ok).error());
  }
  ComPtr<IUIAutomationElement> window;
  hr = automation->ElementFromHandle(reinterpret_cast<UIA_HWND>(hwnd), window.out());
  if (auto ok = check_object("UIA ElementFromHandle failed", hr, window); !ok) {
    return base::fail(std::move(ok).error());
  }
  ComPtr<IUIAutomationTreeWalker> walker;
  hr = automation->get_ControlViewWalker(walker.out());
  if (auto ok = check_object("UIA ControlViewWalker failed", hr, walker); !ok) {
    return base::fail(std::move(ok).error());
  }
  ComUiaElement root(std::move(window), walker.get());
  return walk_uia_window(root, deadline);
}

}  // namespace

UiaCaptureResult uia_capture_window(std::intptr_t hwnd, base::Deadline deadline) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // RPC_E_CHANGED_MODE means that the thread already runs COM in another mode. COM is usable there
  // all the same, so the capture goes on.
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
    return base::fail(core::CollectError::other(
        fmt::format("CoInitializeEx failed: HRESULT(0x{:08X})", static_cast<std::uint32_t>(hr))));
  }
  // Lives in this function rather than in `walk_window`, so that the COM references held there are
  // released before CoUninitialize runs.
  ComApartment apartment(hr);
  return walk_window(hwnd, deadline);
}

// SetThreadDescription exists from Windows 10 1607 on, so it is looked up rather than linked;
// there and on Server 2016 only KernelBase.dll exports it. An older system leaves the thread
// unnamed.
void name_uia_worker_thread() {
  using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  auto set_description =
      reinterpret_cast<SetThreadDescriptionCall>(kernel_function("SetThreadDescription"));
  if (set_description != nullptr) set_description(GetCurrentThread(), L"vistrel-uia");
}

}  // namespace vistrel::native::os
