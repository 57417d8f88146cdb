#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/form_fields.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

// What a withdrawal form is built from.
struct WithdrawFields {
    std::string currency_id;
    std::string ext_currency_id;
    std::string wallet;
    std::optional<std::string> bank;
    double amount = 0;
};

// What a preview answer shows.
struct WithdrawAnswer {
    std::string wallet;
    std::string amount_int;
    std::string amount_ext;
    std::optional<std::string> fps_bank_name;
    bool twofactor_enabled = false;

    friend bool operator==(const WithdrawAnswer&, const WithdrawAnswer&) = default;
};

// The shortest positional digits that read back as the value: 97.5, 40, 0.30000000000000004.
std::string shortest_decimal_text(double value);

// Floored to whole cents, trailing zeros and point dropped. The cents are those of the
// value's shortest decimal digits, so 19.99 stays "19.99" (a floor of binary 19.99 × 100
// would send one cent less) and 123456.789 gives "123456.78" at any size.
std::string withdraw_amount_text(double amount);

// csrf_token, preview, currency_id, ext_currency_id, [wallet_extra for "fps"], wallet,
// amount_int, twofactor_code.
FormFields build_withdraw_form(const WithdrawFields& fields, std::string_view csrf_token,
                               bool preview);
// The calculation posts the preview form without csrf_token and twofactor_code.
FormFields withdraw_calc_form(FormFields form);

std::optional<std::string> json_scalar_text(const nlohmann::json* value);
std::optional<std::string> withdraw_error_message(const nlohmann::json& answer);
core::Result<WithdrawAnswer, MarketError> parse_withdraw_answer(const nlohmann::json& answer);

// "withdraw/calc": the amount to be received ("amount_ext"), when the answer gives one.
core::Task<core::Result<std::optional<std::string>, MarketError>> calc_withdraw(
    MarketClient client, WithdrawFields fields, std::string csrf_token);
// "withdraw/withdraw" with the preview flag: what the marketplace would do.
core::Task<core::Result<WithdrawAnswer, MarketError>> preview_withdraw(MarketClient client,
                                                                       WithdrawFields fields,
                                                                       std::string csrf_token);
// "withdraw/withdraw" for real: the refusal message, if any.
core::Task<core::Result<std::optional<std::string>, MarketError>> send_withdraw(
    MarketClient client, WithdrawFields fields, std::string csrf_token);

}  // namespace zl::market
