// toncenter's answers: the status on the first line, then "@@" and the body. Amounts are
// 128-bit: a decimal string reads as exactly its digits, or 0 once it no longer fits.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_kit.hpp"
#include "ton/toncenter.hpp"

namespace {

using namespace zl;

std::string amount_text(ton::Amount amount) {
    if (amount == 0) return "0";
    std::string text;
    while (amount != 0) {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(amount % 10)));
        amount /= 10;
    }
    return text;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The text as a string amount: its digits, or 0 when it is no amount or overflows.
void string_amount(std::string_view text) {
    const ton::Amount amount = ton::read_amount(nlohmann::json(std::string(text)));
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (!all_digits(digits)) {
        ZL_FUZZ_CHECK(amount == 0, "a string that is no number is 0");
        return;
    }
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (amount != 0) {
        ZL_FUZZ_CHECK(amount_text(amount) == digits, "an amount is exactly its digits");
    } else {
        // 2^128 has 39 digits: a smaller number never reads as 0.
        ZL_FUZZ_CHECK(digits == "0" || digits.size() >= 39, "only an overflow reads as 0");
    }
    ZL_FUZZ_CHECK(std::isfinite(ton::amount_to_double(amount)), "an amount is a finite number");
}

void answer(std::uint16_t status, std::string_view text) {
    nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    if (body.is_discarded()) body = nullptr;
    (void)ton::is_rate_limited(status, body);

    const auto info = ton::read_address_information(body);
    if (!info.ok()) {
        ZL_FUZZ_CHECK(!ton::fragment_error_text(info.error()).empty(), "a failure says why");
    }
    if (const auto usdt = ton::read_usdt_balance(status, body)) {
        ZL_FUZZ_CHECK(std::isfinite(*usdt) && *usdt >= 0, "a USDT balance is a finite amount");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
    std::uint16_t status = 0;
    for (const char c : parts[0].substr(0, 3)) {
        if (c < '0' || c > '9') break;
        status = static_cast<std::uint16_t>(status * 10 + (c - '0'));
    }
    answer(status, parts[1]);
    string_amount(parts[1]);
    return 0;
}
