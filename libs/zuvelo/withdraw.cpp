/*
 * Builds the withdrawal forms, posts them and turns the marketplace's JSON answers into results.
 * build_withdraw_form feeds all three calls: preview_withdraw and send_withdraw post to the same
 * path and differ only in the preview field, while calc_withdraw first strips the token and code
 * fields. Transport errors come back on the error side of the Result. A refusal inside an answer
 * goes through withdraw_error_message, which preview_withdraw turns into an error and
 * send_withdraw returns as its value.
 */
#include "zuvelo/withdraw.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json_value.hpp"
#include "zuvelo/answer_json.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

namespace {

// "error" refuses when it is true, a non-empty text, or any number but the integer 0.
bool error_counts(const nlohmann::json* error) {
    if (!error) return false;
    if (error->is_boolean()) return error->get<bool>();
    if (error->is_string()) return !error->get_ref<const std::string&>().empty();
    if (error->is_number_float()) return true;
    // The library's is_number_integer is also true for unsigned values, so they are taken first
    // and read at full 64-bit width.
    if (error->is_number_unsigned()) {
        const auto n = error->get<std::uint64_t>();
        return n != 0;
    }
    if (error->is_number_integer()) return error->get<std::int64_t>() != 0;
    // null, arrays and objects do not refuse.
    return false;
}

}  // namespace

std::string shortest_decimal_text(double value) {
    // Fixed notation has no exponent, so the length grows with the magnitude: 310 characters for
    // the most negative double and under 330 for the tiniest ones. 512 holds them all.
    char buffer[512];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return "0";
    // to_chars writes no terminating zero, so the text is bounded by the end pointer.
    return std::string(buffer, end);
}

std::string withdraw_amount_text(double amount) {
    // Infinity and NaN have no decimal digits to cut, so they bypass the digit work below.
    if (!std::isfinite(amount)) return format_price(amount);
    // The cent is read off the digits the number stands for: binary noise never takes a
    // cent away (19.99 stays 19.99) nor adds one (49999.999 is 49999.99 at any size).
    const std::string digits = shortest_decimal_text(amount);
    const bool negative = digits.starts_with('-');
    const std::string_view unsigned_digits = std::string_view(digits).substr(negative ? 1 : 0);
    const auto point = unsigned_digits.find('.');
    // Without a point, find gives npos and substr takes the whole text.
    const std::string_view whole = unsigned_digits.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : unsigned_digits.substr(point + 1);
    // Padded to exactly two digits: "5" becomes "50" and an empty fraction "00".
    std::string cents(fraction.substr(0, std::min<std::size_t>(2, fraction.size())));
    cents.resize(2, '0');
    // Only a nonzero digit past the second counts. It matters for negative amounts alone, since
    // cutting digits already floors a positive one.
    const bool dropped =
        fraction.size() > 2 && fraction.substr(2).find_first_not_of('0') != std::string_view::npos;

    // Whole part and cents as decimal text; a negative amount floors away from zero.
    std::string number = std::string(whole) + cents;
    // Adds one cent by hand with a carry: -1.999 gives "199", the trailing nines turn to "100",
    // then the first digit goes up to "200", and the result is "-2".
    if (negative && dropped) {
        std::size_t at = number.size();
        while (at > 0 && number[at - 1] == '9') number[--at] = '0';
        // Every digit was a nine, so the number grows by one: -9.999 goes from "999" through "000"
        // to "1000", and the result is "-10".
        if (at == 0) {
            number.insert(number.begin(), '1');
        } else {
            ++number[at - 1];
        }
    }
    const auto first = number.find_first_not_of('0');
    // Zero returns before the sign is added, so -0.0 also gives "0".
    if (first == std::string::npos) return "0";
    // Leading zeros go, but the two cent digits must stay: 0.05 is "005" here, becomes "05", and
    // the next line restores one zero for the whole part.
    number.erase(0, std::min(first, number.size() - 2));
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    std::string text = negative ? "-" : "";
    text.append(number, 0, number.size() - 2);
    std::string tail = number.substr(number.size() - 2);
    while (!tail.empty() && tail.back() == '0') tail.pop_back();
    if (!tail.empty()) text += "." + tail;
    return text;
}

FormFields build_withdraw_form(const WithdrawFields& fields, std::string_view csrf_token,
                               bool preview) {
    FormFields form;
    form.emplace_back("csrf_token", std::string(csrf_token));
    // A real withdrawal still sends the preview field, with an empty value.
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
    // The form is taken by value, so the caller's copy keeps both fields. The remaining pairs keep
    // their order.
    std::erase_if(form, [](const auto& pair) {
        return pair.first == "csrf_token" || pair.first == "twofactor_code";
    });
    return form;
}

std::optional<std::string> json_scalar_text(const nlohmann::json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // Numbers become their JSON text. Booleans, null, arrays and objects give nullopt, as a
    // missing member does.
    if (value->is_number()) return core::dump_json_compact(*value);
    return std::nullopt;
}

std::optional<std::string> withdraw_error_message(const nlohmann::json& answer) {
    // Checked before "error", so the two-factor text wins when both are set. Only a literal true
    // counts here, not the number 1.
    if (const auto* twofactor = member(answer, "twofactor_error");
        twofactor && twofactor->is_boolean() && twofactor->get<bool>()) {
        return json_scalar_text(member(answer, "twofactor_msg"))
            .value_or("Zuvelo просит код двухфакторной защиты");
    }
    if (!error_counts(member(answer, "error"))) return std::nullopt;
    // The fallback text replaces a msg that is missing or not scalar. An empty string is kept as
    // it is.
    return json_scalar_text(member(answer, "msg")).value_or("Zuvelo отклонил вывод");
}

core::Result<WithdrawAnswer, MarketError> parse_withdraw_answer(const nlohmann::json& answer) {
    // The refusal comes before the redirect check, so an answer with both reports the refusal.
    if (auto refusal = withdraw_error_message(answer)) return MarketError::other(*refusal);
    if (auto url = json_scalar_text(member(answer, "url"))) {
        return MarketError::other("Zuvelo перенаправил на " + *url);
    }
    WithdrawAnswer out;
    out.wallet = json_scalar_text(member(answer, "wallet")).value_or("");
    out.amount_int = json_scalar_text(member(answer, "amount_int")).value_or("");
    out.amount_ext = json_scalar_text(member(answer, "amount_ext")).value_or("");
    // An empty bank name is treated as no name.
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
    // An answer without amount_ext is a success holding nullopt, not an error.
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
    // Three outcomes: an error when the post failed, a text when the marketplace refused, and
    // nullopt when the answer carries no refusal.
    co_return withdraw_error_message(*answer);
}

}  // namespace zl::market
