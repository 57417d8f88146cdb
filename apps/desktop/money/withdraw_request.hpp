#pragma once
// A prepared withdrawal and the rules that check and price it.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "autopilot/withdraw_settings.hpp"
#include "core/json_record.hpp"
#include "desktop/bridge/command_table.hpp"
#include "zuvelo/withdraw.hpp"

namespace zl::app {

class CommandContext;

// What `withdraw_prepare` builds from the saved details and `withdraw_execute` sends.
struct WithdrawRequest {
    std::string currency;
    std::string channel;
    std::string wallet;
    std::optional<std::string> bank;
    double amount = 0;

    bool operator==(const WithdrawRequest&) const = default;
};

// The argument `request`; a malformed one refuses the call through the bridge.
WithdrawRequest read_withdraw_request(const CommandContext& ctx);
market::WithdrawFields withdraw_fields(const WithdrawRequest& request);

// The request still goes where the settings say: byte for byte, a null bank only against
// a null bank.
bool matches_saved_details(const WithdrawRequest& request, const autopilot::Withdraw& saved);

// What may go while `reserve` stays: whole cents, floored.
double withdrawable_amount(double available, double reserve);
// Why nothing can be withdrawn: the held money when there is some, else the reserve.
std::string nothing_to_withdraw_text(double available, double total, std::string_view unit);

// The calculation's "amount_ext" as a number: blanks and no-break spaces dropped, a comma
// read as a point. None when it is no number.
std::optional<double> read_receive_text(std::string_view text);

// The refusal when the fee would take more than half of `amount` (as the request holds it,
// not floored); none when the preview shows no readable amount or half or more arrives.
std::optional<std::string> half_fee_refusal(double amount, const market::WithdrawAnswer& preview);

// "Выведено вручную …": the notice's and the journal's text of a sent withdrawal.
std::string withdrawal_record_text(const market::WithdrawAnswer& preview, std::string_view unit);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::WithdrawRequest> {
    using T = zl::app::WithdrawRequest;
    static constexpr std::string_view expecting = "struct WithdrawRequest";
    static constexpr auto fields = std::tuple{
        required_field("currency", &T::currency), required_field("channel", &T::channel),
        required_field("wallet", &T::wallet),     field("bank", &T::bank),
        required_field("amount", &T::amount),
    };
    static T defaults() { return {}; }
};
