#pragma once
// The withdrawal page: the accounts, methods and banks of the balance page, with the
// really available balances learned from another seller's lot.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_table.hpp"
#include "zuvelo/balances.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/offer_page.hpp"

namespace zl::app {

class AppContext;

// The lot of another seller whose payment form shows the visitor's balances. Made empty
// on the first withdrawal command, shared by every account, never saved.
class Probe {
  public:
    static constexpr std::string_view state_name = "Probe";

    std::optional<std::uint64_t> offer_id() const;
    void store(std::optional<std::uint64_t> offer_id);

  private:
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> offer_id_;
};

Probe& probe_of(AppContext& app);

struct WithdrawChannel {
    std::string id;  // "ext_currency_id"; "fps" is the faster-payments transfer
    std::string name;
    std::string fee_info;
    std::string unit;
    std::string wallet_name;
    std::vector<std::string> wallets;

    bool operator==(const WithdrawChannel&) const = default;
};

struct WithdrawAccount {
    std::string id;  // "currency_id"
    std::string name;
    std::string unit;
    double available = 0;
    double total = 0;
    std::vector<WithdrawChannel> channels;

    bool operator==(const WithdrawAccount&) const = default;
};

struct WithdrawBank {
    std::string id;
    std::string name;
    bool is_default = false;

    bool operator==(const WithdrawBank&) const = default;
};

struct WithdrawPage {
    std::vector<WithdrawAccount> accounts;  // rub, usd, eur, then the rest in byte order
    std::vector<WithdrawBank> banks;
    std::string csrf_token;
};

// The accounts with the amounts of the withdrawal form (0 where it shows none).
WithdrawPage assemble_withdraw_page(const market::BalancePage& page);
// Each account takes the first balance of its currency; the others keep theirs.
void apply_offer_balances(std::vector<WithdrawAccount>& accounts,
                          const std::vector<market::OfferBalance>& balances);

// The remembered lot's balances, else those of the first other seller's offer in at most
// three sections of the main page. Every request waits for the pacer.
Task<core::Result<std::vector<market::OfferBalance>, market::MarketError>> learn_available_balances(
    AppContext& app, market::MarketClient client, std::uint64_t user_id);

// The balance page read afresh, with the learned balances. Only RateLimited while learning
// fails it; other failures there leave the form's amounts.
Task<core::Result<WithdrawPage, market::MarketError>> read_withdraw_page(
    AppContext& app, market::MarketClient client, std::uint64_t user_id);

struct AccountFigures {
    std::string unit;
    double available = 0;
    double total = 0;
};
// The account and its method, compared byte for byte; otherwise the message that the
// marketplace does not offer it.
core::Result<AccountFigures, std::string> find_withdraw_account(
    const std::vector<WithdrawAccount>& accounts, std::string_view currency,
    std::string_view channel);

// `withdraw_options`' answer: accounts and banks, never the csrf token.
struct WithdrawOptions {
    std::vector<WithdrawAccount> accounts;
    std::vector<WithdrawBank> banks;
};
WithdrawOptions withdraw_options_of(WithdrawPage page);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::WithdrawChannel> {
    using R = zl::app::WithdrawChannel;
    static constexpr std::string_view expecting = "struct WithdrawChannel";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("name", &R::name),
        field("feeInfo", &R::fee_info),
        field("unit", &R::unit),
        field("walletName", &R::wallet_name),
        field("wallets", &R::wallets),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::WithdrawAccount> {
    using R = zl::app::WithdrawAccount;
    static constexpr std::string_view expecting = "struct WithdrawAccount";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),       field("name", &R::name),
        field("unit", &R::unit),   field("available", &R::available),
        field("total", &R::total), field("channels", &R::channels),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::WithdrawBank> {
    using R = zl::app::WithdrawBank;
    static constexpr std::string_view expecting = "struct WithdrawBank";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("name", &R::name),
        field("default", &R::is_default),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::WithdrawOptions> {
    using R = zl::app::WithdrawOptions;
    static constexpr std::string_view expecting = "struct WithdrawOptions";
    static constexpr auto fields = std::tuple{
        field("accounts", &R::accounts),
        field("banks", &R::banks),
    };
    static R defaults() { return {}; }
};
