#pragma once

#include <string>

namespace zl::core {

// The one way every writer spells a 64-bit float: the shortest digits that read back to
// the same value, plain notation with at least one fractional digit (3.0, 0.00001) for
// magnitudes from 1e-5 up to but excluding 1e16, otherwise one leading digit and a signed
// exponent (1e+16, 2.5e-7). Values that are not finite are written as null; -0.0 keeps its
// sign.
std::string format_f64(double value);
void append_f64(std::string& out, double value);

// The same digits as format_f64 with an unsigned positive exponent (1e16), the form in
// which read errors quote a number that was found ("floating point `1e16`"). Not finite
// values are spelled NaN, inf and -inf.
std::string format_f64_for_message(double value);

}  // namespace zl::core
