/*
 * Lets a function return a plain value or fail(error), and the caller test which one it got before
 * reading it. Failure is a separate wrapper type, so the error side is chosen even when T and E
 * are the same. The general template reads its state from the variant's index and throws
 * std::bad_variant_access when the wrong side is read; the void form keeps a flag instead.
 */
#pragma once

// Failures as values: a Result holds either a value or an error. GCC 12 has no std::expected,
// so this is the small subset of it the program uses.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace vistrel::base {

template <class E>
struct Failure {
  E error;
};

// Wraps an error so that it converts to any Result with that error type.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // The conditions keep this constructor away from Result itself and from Failure<E>, which a T
  // constructible from almost anything would otherwise accept as a value.
  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, Failure<E>>,
                                          int> = 0>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  // G may differ from E: fail("odd") holds a const char*, from which a std::string error is built.
  template <class G>
  Result(Failure<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Failure<G> failure) : error_(std::move(failure.error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(!failed_); }

  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  // Exists on success too, so E must be default-constructible.
  E error_{};
  bool failed_ = false;
};

}  // namespace vistrel::base
