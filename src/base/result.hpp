// The outcome of an operation that can fail: its value, or the error that prevented it.
// Failures are values everywhere in this program; nothing throws across a module's
// boundary. The error type stays specific to the module (an archive error, a startup
// failure, a system error), so a caller sees only the failures it has to handle.
// platform::Result is this type with the system's error as its default error.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane::base {

template <class T, class E>
class [[nodiscard]] Result {
  // A value that converts to both could not say which it is.
  static_assert(!std::is_same_v<std::remove_cv_t<T>, std::remove_cv_t<E>>,
                "the value and the error need types of their own");

  template <class U>
  static constexpr bool is_other = !std::is_same_v<std::remove_cvref_t<U>, Result>;

 public:
  using value_type = T;
  using error_type = E;

  template <class U>
    requires(is_other<U> && std::is_convertible_v<U &&, T> && !std::is_convertible_v<U &&, E>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class U>
    requires(is_other<U> && std::is_convertible_v<U &&, E> && !std::is_convertible_v<U &&, T>)
  Result(U&& error) : state_(std::in_place_index<1>, std::forward<U>(error)) {}

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Only when ok().
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when !ok().
  [[nodiscard]] const E& error() const& { return std::get<1>(state_); }
  [[nodiscard]] E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && std::is_convertible_v<U &&, E>)
  Result(U&& error) : error_(std::forward<U>(error)) {}

  [[nodiscard]] bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  // Nothing; there so that TRY reads the same for both kinds.
  void value() const noexcept {}

  // Only when !ok().
  [[nodiscard]] const E& error() const& { return *error_; }
  [[nodiscard]] E&& error() && { return *std::move(error_); }

 private:
  std::optional<E> error_;
};

}  // namespace quorvane::base

// Evaluates a Result; on failure returns its error from the enclosing function (whose
// own result takes that error type), otherwise yields the value, moved out:
//   auto entries = TRY(read_directory(file));
//   TRY(check_overlaps(file, entries));
// A GNU statement expression, as both compilers of this program (GCC and Clang) have;
// __extension__ keeps -Wpedantic quiet about it.
#define TRY(expression)                                                              \
  __extension__({                                                                    \
    auto&& try_result_ = (expression);                                               \
    if (!try_result_.ok()) return std::move(try_result_).error();                    \
    std::move(try_result_).value();                                                  \
  })
