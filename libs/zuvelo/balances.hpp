#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "html/document.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

// The "data-data" JSON of the balance page's withdrawal box.
struct RawChannel {
    std::string name;
    std::string ext_currency;
    std::string fee_info;

    friend bool operator==(const RawChannel&, const RawChannel&) = default;
};

struct RawCurrency {
    std::string name;
    std::string unit;
    std::vector<RawChannel> channels;

    friend bool operator==(const RawCurrency&, const RawCurrency&) = default;
};

struct RawExt {
    std::string wallet_name;
    std::string unit;
    std::vector<std::string> wallets;

    friend bool operator==(const RawExt&, const RawExt&) = default;
};

struct RawData {
    std::map<std::string, RawCurrency> currencies;  // byte order of keys
    std::map<std::string, RawExt> ext_currencies;

    friend bool operator==(const RawData&, const RawData&) = default;
};

// Refusals are the JSON reader's message ("duplicate field `name` at line 1 column 20").
core::Result<RawData, std::string> read_raw_data(std::string_view json_text);

struct PricedOption {
    std::string value;
    double amount = 0;

    friend bool operator==(const PricedOption&, const PricedOption&) = default;
};

struct BalanceEntry {
    std::string currency;
    double amount = 0;

    friend bool operator==(const BalanceEntry&, const BalanceEntry&) = default;
};

std::optional<PricedOption> parse_priced_option(html::Element option);
std::optional<BalanceEntry> read_balance_entry(std::string_view name, std::string_view value);
int withdraw_currency_rank(std::string_view key);
// The currency keys of the data, rub, usd and eur first, the rest in byte order.
std::vector<std::string> ordered_withdraw_currencies(const RawData& data);

// What the balance page carries for a withdrawal.
struct BalancePage {
    std::vector<std::string> balances;  // "span.balances-value" texts
    std::string csrf_token;
    RawData data;
    std::vector<PricedOption> currency_options;
    std::vector<MethodOption> banks;  // the faster-payments bank select, in page order
};

// Parse "форма вывода: …" for bad JSON, "на странице баланса нет формы вывода" when the
// box is missing.
core::Result<BalancePage, MarketError> parse_balance_page(std::string_view page);

}  // namespace zl::market
