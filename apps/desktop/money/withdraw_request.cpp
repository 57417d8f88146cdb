#include "desktop/money/withdraw_request.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_args.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/withdraw.hpp"

namespace zl::core {

template <>
struct JsonRecord<app::WithdrawRequest> {
    using T = app::WithdrawRequest;
    static constexpr std::string_view expecting = "struct WithdrawRequest";
    static constexpr auto fields = std::tuple{
        required_field("currency", &T::currency), required_field("channel", &T::channel),
        required_field("wallet", &T::wallet),     field("bank", &T::bank),
        required_field("amount", &T::amount),
    };
    static T defaults() { return {}; }
};

}  // namespace zl::core

namespace zl::app {

JsonValue withdraw_request_json(const WithdrawRequest& request) {
    JsonValue out = JsonValue::object();
    out["currency"] = request.currency;
    out["channel"] = request.channel;
    out["wallet"] = request.wallet;
    out["bank"] = core::json_or_null(request.bank);
    out["amount"] = request.amount;
    return out;
}

WithdrawRequest read_withdraw_request(const CommandContext& ctx) {
    // The arguments keep document order; the reader takes a plain value.
    const nlohmann::json argument(ctx.json("request"));
    auto read = core::read_record_value<WithdrawRequest>(argument);
    if (!read.ok()) ctx.refuse_arg("request", read.error().message());
    return std::move(read).value();
}

market::WithdrawFields withdraw_fields(const WithdrawRequest& request) {
    return {request.currency, request.channel, request.wallet, request.bank, request.amount};
}

bool matches_saved_details(const WithdrawRequest& request, const autopilot::Withdraw& saved) {
    return request.currency == saved.currency && request.channel == saved.channel &&
           request.wallet == saved.wallet && request.bank == saved.bank;
}

double withdrawable_amount(double available, double reserve) {
    // The small addition keeps 1.15 from becoming 1.14 (1.15 × 100 is just below 115).
    return std::floor((available - reserve + 0.000000001) * 100) / 100;
}

namespace {

// Whole cents of an amount by the digits it stands for, as the sent amount reads them.
std::optional<std::int64_t> amount_cents(double amount) {
    if (!std::isfinite(amount) || std::fabs(amount) >= 1e15) return std::nullopt;
    const std::string text = market::withdraw_amount_text(amount);
    const bool negative = text.starts_with('-');
    const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    const auto point = digits.find('.');
    std::int64_t cents = 0;
    for (const char c : digits.substr(0, point)) cents = cents * 10 + (c - '0');
    std::string fraction(point == std::string_view::npos ? "" : digits.substr(point + 1));
    fraction.resize(2, '0');
    cents = cents * 100 + (fraction[0] - '0') * 10 + (fraction[1] - '0');
    return negative ? -cents : cents;
}

}  // namespace

std::string nothing_to_withdraw_text(double available, double total, std::string_view unit) {
    const auto total_cents = amount_cents(total);
    const auto available_cents = amount_cents(available);
    std::string held;
    if (total_cents && available_cents) {
        if (*total_cents > *available_cents) {
            held = market::withdraw_amount_text(
                static_cast<double>(*total_cents - *available_cents) / 100.0);
        }
    } else if (total - available > 0.009) {
        held = market::format_price(total - available);
    }
    if (!held.empty()) {
        return "Нечего выводить: " + held + " " + std::string(unit) +
               " Zuvelo пока придерживает, остальное в несгораемом остатке";
    }
    return "Нечего выводить: доступный баланс не больше остатка";
}

std::optional<double> read_receive_text(std::string_view text) {
    constexpr std::string_view no_break_space = "\u00A0";
    std::string cleaned;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        if (text.substr(i).starts_with(no_break_space)) {
            i += no_break_space.size() - 1;
            continue;
        }
        cleaned += text[i] == ',' ? '.' : text[i];
    }
    const auto number = market::parse_decimal(cleaned);
    // JSON carries no infinities: such an answer is no amount.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

std::optional<std::string> half_fee_refusal(double amount, const market::WithdrawAnswer& preview) {
    const auto receive = market::parse_number_text(preview.amount_ext);
    if (!receive || !(*receive < amount * 0.5)) return std::nullopt;
    return "Комиссия Zuvelo съест больше половины суммы: к получению " +
           market::shortest_decimal_text(*receive) + " из " + preview.amount_int +
           ". Вывод отменён, поднимите порог";
}

std::string withdrawal_record_text(const market::WithdrawAnswer& preview, std::string_view unit) {
    std::string destination = preview.wallet;
    if (preview.fps_bank_name) destination += " (" + *preview.fps_bank_name + ")";
    return "Выведено вручную " + preview.amount_int + " " + std::string(unit) +
           ", к получению после комиссии " + preview.amount_ext + ", на " + destination;
}

}  // namespace zl::app
