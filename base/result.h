// Success with a value, or an error: what every fallible operation of the
// project returns instead of throwing. Each layer names its own error type.
#pragma once

#include <utility>
#include <variant>

namespace base {

template <class T, class E>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // value() only when ok(), error() only when not: anything else is a
    // programming error (std::bad_variant_access).
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    E& error() { return std::get<1>(v_); }
    const E& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, E> v_;
};

}  // namespace base
