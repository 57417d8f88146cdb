#pragma once
// The seller's manual withdrawal: the options, the preparation with the fee preview, and
// the sending, only ever to the payout details saved in the settings.

#include <optional>
#include <string>
#include <tuple>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/money/withdraw_page.hpp"
#include "desktop/money/withdraw_request.hpp"

namespace zl::app {

class AppContext;

// The request the saved details make, with the account's figures and the marketplace's
// preview of what arrives (none when it gave none).
struct WithdrawPrepared {
    WithdrawRequest request;
    double available = 0;
    double total = 0;
    std::string unit;
    std::optional<double> receive;
};

// What the marketplace confirmed it sent.
struct WithdrawSent {
    std::string wallet;
    std::string amount;
    std::string receive;
    std::optional<std::string> bank;
    bool twofactor = false;
};

Task<core::Result<WithdrawOptions>> withdraw_options(AppContext& app);
Task<core::Result<WithdrawPrepared>> withdraw_prepare(AppContext& app);
Task<core::Result<WithdrawSent>> withdraw_execute(AppContext& app, WithdrawRequest request);

// `withdraw_options`, `withdraw_prepare` and `withdraw_execute`.
void register_withdraw_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::WithdrawPrepared> {
    using R = zl::app::WithdrawPrepared;
    static constexpr std::string_view expecting = "struct WithdrawPrepared";
    static constexpr auto fields = std::tuple{
        field("request", &R::request), field("available", &R::available), field("total", &R::total),
        field("unit", &R::unit),       field("receive", &R::receive),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::WithdrawSent> {
    using R = zl::app::WithdrawSent;
    static constexpr std::string_view expecting = "struct WithdrawSent";
    static constexpr auto fields = std::tuple{
        field("wallet", &R::wallet),       field("amount", &R::amount),
        field("receive", &R::receive),     field("bank", &R::bank),
        field("twofactor", &R::twofactor),
    };
    static R defaults() { return {}; }
};
