/*
 * Builds the withdrawal page from two sources. The balance page gives the accounts, methods,
 * banks, csrf token and the form's amounts; a lot of another seller then gives the available and
 * total balances that replace those amounts. The lot's id is remembered in one `Probe` shared by
 * the whole application, so later reads can skip the search. Callers then look up one currency and
 * method to get the figures they work with.
 */
#include "desktop/money/withdraw_page.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/pipeline.hpp"
#include "zuvelo/showcase.hpp"

namespace zl::app {

namespace {

using market::MarketError;

// Limits the search when the first sections show no offers of other sellers.
constexpr std::size_t sections_to_try = 3;
// The main page is needed just for its section links, so a cached copy will do, unlike the balance
// page.
constexpr auto main_page_age = std::chrono::seconds(300);

std::string_view no_account_text = "Zuvelo не показывает счёт для вывода в этой валюте";
std::string_view no_channel_text = "Выбранный способ вывода сейчас недоступен на Zuvelo";

}  // namespace

// Returns a copy, so the lock is not held while the caller waits on requests.
std::optional<std::uint64_t> Probe::offer_id() const {
    std::lock_guard lock(mutex_);
    return offer_id_;
}

void Probe::store(std::optional<std::uint64_t> offer_id) {
    std::lock_guard lock(mutex_);
    offer_id_ = offer_id;
}

Probe& probe_of(AppContext& app) {
    // The registry keeps every state until exit.
    return *app.states().get_or_manage<Probe>([] { return std::make_shared<Probe>(); });
}

WithdrawPage assemble_withdraw_page(const market::BalancePage& page) {
    // A currency offered twice in the form counts with its later amount.
    std::map<std::string, double, std::less<>> form_amounts;
    for (const auto& option : page.currency_options) form_amounts[option.value] = option.amount;

    WithdrawPage out;
    out.csrf_token = page.csrf_token;
    for (const auto& id : market::ordered_withdraw_currencies(page.data)) {
        // `at` throws for an unknown id, so the ordering function must return only ids from this
        // same map.
        const market::RawCurrency& raw = page.data.currencies.at(id);
        WithdrawAccount account;
        account.id = id;
        account.name = raw.name;
        account.unit = raw.unit;
        // The form has one amount per currency, so available and total start out equal and no held
        // money shows until a lot's balances are applied. A currency missing from the form stays
        // at 0.
        if (const auto found = form_amounts.find(id); found != form_amounts.end()) {
            account.available = found->second;
            account.total = found->second;
        }
        for (const auto& raw_channel : raw.channels) {
            WithdrawChannel channel;
            channel.id = raw_channel.ext_currency;
            channel.name = raw_channel.name;
            channel.fee_info = raw_channel.fee_info;
            // A method without an entry here is still listed, with an empty unit, wallet name and
            // wallet list.
            if (const auto ext = page.data.ext_currencies.find(channel.id);
                ext != page.data.ext_currencies.end()) {
                channel.unit = ext->second.unit;
                channel.wallet_name = ext->second.wallet_name;
                channel.wallets = ext->second.wallets;
            }
            account.channels.push_back(std::move(channel));
        }
        out.accounts.push_back(std::move(account));
    }
    for (const auto& bank : page.banks) {
        out.banks.push_back({bank.value, bank.label, bank.is_default});
    }
    return out;
}

void apply_offer_balances(std::vector<WithdrawAccount>& accounts,
                          const std::vector<market::OfferBalance>& balances) {
    // Only existing accounts are updated; a balance in a currency without an account is ignored.
    for (auto& account : accounts) {
        for (const auto& balance : balances) {
            if (balance.currency != account.id) continue;
            account.available = balance.available;
            account.total = balance.total;
            // Keeps the first match: for rub 10 followed by rub 20 the account gets 10, where
            // going on would leave 20.
            break;
        }
    }
}

Task<core::Result<std::vector<market::OfferBalance>, MarketError>> learn_available_balances(
    AppContext& app, market::MarketClient client, std::uint64_t user_id) {
    Probe& probe = probe_of(app);
    if (const auto remembered = probe.offer_id()) {
        co_await pace_marketplace_request(app);
        auto balances = co_await market::load_offer_balances(client, *remembered);
        // Rate limiting says nothing about the lot, so its id is kept for the next attempt. Other
        // failures forget it and start a new search within the same call.
        if (balances || balances.error().kind == MarketError::Kind::RateLimited) co_return balances;
        // The lot is gone or shows no balances any more: find another.
        probe.store(std::nullopt);
    }

    co_await pace_marketplace_request(app);
    auto main_page = co_await market::get_page_cached(client, "", main_page_age);
    if (!main_page) co_return std::move(main_page).error();
    const auto sections = market::parse_section_links(*main_page.value());
    for (std::size_t i = 0; i < sections.size() && i < sections_to_try; ++i) {
        co_await pace_marketplace_request(app);
        auto showcase = co_await market::load_section_page(client, sections[i]);
        // A section that fails to load ends the search; the next one is not tried.
        if (!showcase) co_return std::move(showcase).error();
        for (const auto& offer : showcase->offers) {
            // The user's own lots are passed over. A section holding nothing else leads on to the
            // next.
            if (offer.sellerId == user_id) continue;
            // Remembered before the read, so a failing read still leaves a lot to try.
            probe.store(offer.id);
            co_await pace_marketplace_request(app);
            co_return co_await market::load_offer_balances(client, offer.id);
        }
    }
    // Returned as a parse error, which `read_withdraw_page` tolerates by keeping the form's
    // amounts.
    co_return MarketError::parse("не нашлось чужого лота, чтобы узнать доступный баланс");
}

Task<core::Result<WithdrawPage, MarketError>> read_withdraw_page(AppContext& app,
                                                                 market::MarketClient client,
                                                                 std::uint64_t user_id) {
    co_await pace_marketplace_request(app);
    // Fetched and parsed before any lot is sought, so an unreadable balance page costs no further
    // requests.
    auto text = co_await market::get_page(client, "account/balance");
    if (!text) co_return std::move(text).error();
    auto parsed = market::parse_balance_page(*text);
    if (!parsed) co_return std::move(parsed).error();
    WithdrawPage page = assemble_withdraw_page(*parsed);

    auto balances = co_await learn_available_balances(app, client, user_id);
    if (balances) {
        apply_offer_balances(page.accounts, *balances);
    } else if (balances.error().kind == MarketError::Kind::RateLimited) {
        // Passed on to the caller, since going ahead would put more requests to a marketplace that
        // has just asked for fewer.
        co_return std::move(balances).error();
    }
    co_return page;
}

// The first account in the currency decides the result. If it lacks the method, the message is
// about the method; the message about the currency appears only when no account matches.
core::Result<AccountFigures, std::string> find_withdraw_account(
    const std::vector<WithdrawAccount>& accounts, std::string_view currency,
    std::string_view channel) {
    for (const auto& account : accounts) {
        if (account.id != currency) continue;
        for (const auto& method : account.channels) {
            if (method.id == channel) {
                // Copies the figures out, so they stay valid after `accounts` is moved or
                // destroyed.
                return AccountFigures{account.unit, account.available, account.total};
            }
        }
        return std::string(no_channel_text);
    }
    return std::string(no_account_text);
}

// Takes the page by value and moves out two of its members; the csrf token is dropped with the
// rest.
WithdrawOptions withdraw_options_of(WithdrawPage page) {
    return {std::move(page.accounts), std::move(page.banks)};
}

}  // namespace zl::app
