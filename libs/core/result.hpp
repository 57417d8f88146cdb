/*
 * Carries either a function's value or its error, so that callers test the outcome before reading
 * it. The general form keeps both in a variant, while the void form needs just an optional error.
 * Reading the side that is not held throws instead of giving undefined behaviour.
 */
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/app_error.hpp"

namespace zl::core {

// A value or an error. Built implicitly from either, so a function can
// `return value;` or `return make_app_error(...);`. Reading the wrong side throws.
template <class T, class E = AppError>
class [[nodiscard]] Result {
    // With equal types the implicit constructors could not tell a value from an error.
    static_assert(!std::is_same_v<std::remove_cv_t<T>, E>, "value and error types must differ");

  public:
    using value_type = T;
    using error_type = E;

    // Leaving out Result keeps copies and moves with their own constructors. Leaving out E sends
    // an error to the error side even where T could be built from it, as with an optional<string>
    // value and a string error.
    template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, E>) Result(U&& value)
        : data_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return data_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    // On a temporary the value is moved out, so move-only types can be taken too.
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(data_); }
    const E& error() const& { return std::get<1>(data_); }
    E&& error() && { return std::get<1>(std::move(data_)); }

    // Copies the held value and leaves this object intact; the fallback argument is evaluated by
    // the caller even when it is not used.
    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    friend bool operator==(const Result&, const Result&) = default;

  private:
    // Index 0 is the value and 1 the error; the constructors, ok() and the accessors all depend on
    // this order.
    std::variant<T, E> data_;
};

// Success carries nothing: `return {};` is success.
template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // Throws when this holds an error, like value() of the other form.
    void value() const {
        if (error_) throw std::bad_variant_access();
    }

    // On success this throws std::bad_optional_access, unlike the general form, whose error()
    // throws std::bad_variant_access.
    E& error() & { return error_.value(); }
    const E& error() const& { return error_.value(); }
    E&& error() && { return std::move(error_).value(); }

    friend bool operator==(const Result&, const Result&) = default;

  private:
    std::optional<E> error_;
};

}  // namespace zl::core
