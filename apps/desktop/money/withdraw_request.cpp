#include "desktop/money/withdraw_request.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_args.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/withdraw.hpp"

namespace zl::app {

WithdrawRequest read_withdraw_request(const CommandContext& ctx) {
    // The arguments keep document order; the reader takes a plain value.
    const nlohmann::json argument(ctx.record("request"));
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

__extension__ using Wide = __int128;
constexpr int exact_places = 20;

// The amount exactly as its shortest decimal digits read, in units of 10^-20; nothing for
// amounts too large to matter here. Digits beyond the 20th place are dropped.
std::optional<Wide> exact_amount(double amount) {
    if (!std::isfinite(amount) || std::fabs(amount) >= 1e15) return std::nullopt;
    const std::string text = market::shortest_decimal_text(amount);
    const bool negative = text.starts_with('-');
    const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    const auto point = digits.find('.');
    Wide value = 0;
    for (const char c : digits.substr(0, point)) value = value * 10 + (c - '0');
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    for (int place = 0; place < exact_places; ++place) {
        const auto at = static_cast<std::size_t>(place);
        value = value * 10 + (at < fraction.size() ? fraction[at] - '0' : 0);
    }
    return negative ? -value : value;
}

}  // namespace

std::string nothing_to_withdraw_text(double available, double total, std::string_view unit) {
    const auto exact_total = exact_amount(total);
    const auto exact_available = exact_amount(available);
    std::string held;
    if (exact_total && exact_available) {
        // The difference of the figures as read, floored to the cent only then.
        Wide per_cent = 1;
        for (int place = 2; place < exact_places; ++place) per_cent *= 10;
        const Wide difference = *exact_total - *exact_available;
        const Wide cents = difference > 0 ? difference / per_cent : 0;
        if (cents > 0) held = market::withdraw_amount_text(static_cast<double>(cents) / 100.0);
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
    // The marketplace's figures in the form the interface writes money; a figure that is no
    // number is kept as the marketplace gave it.
    const auto money = [unit](const std::string& figure) {
        const auto value = market::parse_number_text(figure);
        return value ? market::format_money_ru(*value, unit) : figure + " " + std::string(unit);
    };
    return "Выведено вручную " + money(preview.amount_int) + ", к получению после комиссии " +
           money(preview.amount_ext) + ", на " + destination;
}

}  // namespace zl::app
