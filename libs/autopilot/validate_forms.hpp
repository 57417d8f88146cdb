#pragma once

#include "core/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

// The normalisation forms the settings validation applies to single fields.
namespace zl::autopilot {

// The pattern with each "{}" replaced by the next argument; other braces stay. An argument
// quoted as «{}» is cut to its first 64 characters and "…".
std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> args);
core::AppError invalid_settings(std::string message);

// Unicode white space removed at both ends.
std::string trimmed(std::string_view text);
// The first `limit` characters (Unicode scalar values) of the text.
std::string cut_chars(std::string_view text, std::size_t limit);
// Trimmed, then cut; the cut text is not trimmed again.
std::string trimmed_cut(std::string_view text, std::size_t limit);

// Not finite or negative gives 0.
double non_negative_amount(double value);
// A non-negative amount lowered to `cap`; not finite gives 0, not the cap.
double capped_amount(double value, double cap);
// A non-negative amount rounded to cents, halves away from zero. A value so large that
// the scaling overflows is already whole and stays as it is.
double cents_amount(double value);
// Cents, then lowered to `cap`.
double capped_cents_amount(double value, double cap);

template <class T>
T clamp_range(T value, T lo, T hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

// Ids of one list: non-zero and each once.
class UniqueIds {
  public:
    // False for 0 or an id seen before.
    bool add(std::uint64_t id) { return id != 0 && seen_.insert(id).second; }

  private:
    std::unordered_set<std::uint64_t> seen_;
};

}  // namespace zl::autopilot
