/*
 * Turns doubles into text by letting the standard library find the shortest round-trip digits and
 * then laying those digits out by hand. The public functions deal with values that are not finite
 * and pass the rest to one shared routine. That routine splits the scientific form into digits and
 * exponent, then picks plain or exponent notation.
 */
#include "core/float_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace zl::core {
namespace {

void append_finite(std::string& out, double value, bool plus_in_exponent) {
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Scientific form with no precision gives the shortest round-trip digits: d.ddde±XX.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // The shortest form of a double has at most 17 significant digits, so the array cannot
    // overflow.
    char digits[24];
    int count = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

    if (exponent >= -5 && exponent < 16) {
        if (exponent >= 0) {
            const int whole = exponent + 1;
            // For 1234.5 the digits are 12345 and the exponent 3, so four go before the point; 1e3
            // has one digit and is padded with zeros to 1000.
            for (int i = 0; i < whole; ++i) out += i < count ? digits[i] : '0';
            out += '.';
            if (count > whole) {
                out.append(digits + whole, static_cast<std::size_t>(count - whole));
            } else {
                out += '0';
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<std::size_t>(count));
        }
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    out += 'e';
    if (exponent < 0) {
        out += '-';
    } else if (plus_in_exponent) {
        out += '+';
    }
    char exp_buf[8];
    // Spelling the exponent again drops the zero padding of to_chars: e-07 becomes e-7.
    const auto exp_res = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, std::abs(exponent));
    out.append(exp_buf, exp_res.ptr);
}

}  // namespace

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_finite(out, value, true);
}

std::string format_f64(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

std::string format_f64_for_message(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    append_finite(out, value, false);
    return out;
}

}  // namespace zl::core
