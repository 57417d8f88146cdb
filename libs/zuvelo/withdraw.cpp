#include "zuvelo/withdraw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json_value.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

namespace {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_nonzero_i64(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n != 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    return false;
}

// "error" refuses when it is true, a non-empty text, or any number but the integer 0.
bool error_counts(const nlohmann::json* error) {
    if (!error) return false;
    if (error->is_boolean()) return error->get<bool>();
    if (error->is_string()) return !error->get_ref<const std::string&>().empty();
    if (error->is_number_float()) return true;
    if (error->is_number_unsigned()) {
        const auto n = error->get<std::uint64_t>();
        return n != 0;
    }
    if (error->is_number_integer()) return error->get<std::int64_t>() != 0;
    return false;
}

}  // namespace

std::string withdraw_amount_text(double amount) {
    const double scaled = amount * 100;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9e15) return format_price(amount);
    // A value that is a whole cent up to binary noise is that cent; anything finer is
    // floored, as the marketplace takes whole cents only.
    const double near = std::round(scaled);
    const double cents_f = std::fabs(scaled - near) <= 1e-7 * std::max(1.0, std::fabs(near))
                               ? near
                               : std::floor(scaled);
    const auto cents = static_cast<long long>(cents_f);
    const unsigned long long magnitude = cents < 0 ? 0ull - static_cast<unsigned long long>(cents)
                                                   : static_cast<unsigned long long>(cents);
    std::string text = cents < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    const unsigned long long fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

FormFields build_withdraw_form(const WithdrawFields& fields, std::string_view csrf_token,
                               bool preview) {
    FormFields form;
    form.emplace_back("csrf_token", std::string(csrf_token));
    form.emplace_back("preview", preview ? "1" : "");
    form.emplace_back("currency_id", fields.currency_id);
    form.emplace_back("ext_currency_id", fields.ext_currency_id);
    if (fields.ext_currency_id == "fps")
        form.emplace_back("wallet_extra", fields.bank.value_or(""));
    form.emplace_back("wallet", fields.wallet);
    form.emplace_back("amount_int", withdraw_amount_text(fields.amount));
    form.emplace_back("twofactor_code", "");
    return form;
}

FormFields withdraw_calc_form(FormFields form) {
    std::erase_if(form, [](const auto& pair) {
        return pair.first == "csrf_token" || pair.first == "twofactor_code";
    });
    return form;
}

std::optional<std::string> json_scalar_text(const nlohmann::json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return core::dump_json_compact(*value);
    return std::nullopt;
}

std::optional<std::string> withdraw_error_message(const nlohmann::json& answer) {
    if (const auto* twofactor = member(answer, "twofactor_error");
        twofactor && twofactor->is_boolean() && twofactor->get<bool>()) {
        return json_scalar_text(member(answer, "twofactor_msg"))
            .value_or("Zuvelo просит код двухфакторной защиты");
    }
    if (!error_counts(member(answer, "error"))) return std::nullopt;
    return json_scalar_text(member(answer, "msg")).value_or("Zuvelo отклонил вывод");
}

core::Result<WithdrawAnswer, MarketError> parse_withdraw_answer(const nlohmann::json& answer) {
    if (auto refusal = withdraw_error_message(answer)) return MarketError::other(*refusal);
    if (auto url = json_scalar_text(member(answer, "url"))) {
        return MarketError::other("Zuvelo перенаправил на " + *url);
    }
    WithdrawAnswer out;
    out.wallet = json_scalar_text(member(answer, "wallet")).value_or("");
    out.amount_int = json_scalar_text(member(answer, "amount_int")).value_or("");
    out.amount_ext = json_scalar_text(member(answer, "amount_ext")).value_or("");
    if (auto bank = json_scalar_text(member(answer, "fps_bank_name")); bank && !bank->empty()) {
        out.fps_bank_name = std::move(*bank);
    }
    if (const auto* on = member(answer, "twofactor_enabled")) {
        out.twofactor_enabled = (on->is_boolean() && on->get<bool>()) || is_nonzero_i64(*on);
    }
    return out;
}

core::Task<core::Result<std::optional<std::string>, MarketError>> calc_withdraw(
    MarketClient client, WithdrawFields fields, std::string csrf_token) {
    auto form = withdraw_calc_form(build_withdraw_form(fields, csrf_token, true));
    auto posting = post_form(client, "withdraw/calc", std::move(form));
    auto answer = co_await std::move(posting);
    if (!answer) co_return std::move(answer).error();
    co_return json_scalar_text(member(*answer, "amount_ext"));
}

core::Task<core::Result<WithdrawAnswer, MarketError>> preview_withdraw(MarketClient client,
                                                                       WithdrawFields fields,
                                                                       std::string csrf_token) {
    auto posting =
        post_form(client, "withdraw/withdraw", build_withdraw_form(fields, csrf_token, true));
    auto answer = co_await std::move(posting);
    if (!answer) co_return std::move(answer).error();
    co_return parse_withdraw_answer(*answer);
}

core::Task<core::Result<std::optional<std::string>, MarketError>> send_withdraw(
    MarketClient client, WithdrawFields fields, std::string csrf_token) {
    auto posting =
        post_form(client, "withdraw/withdraw", build_withdraw_form(fields, csrf_token, false));
    auto answer = co_await std::move(posting);
    if (!answer) co_return std::move(answer).error();
    co_return withdraw_error_message(*answer);
}

}  // namespace zl::market
