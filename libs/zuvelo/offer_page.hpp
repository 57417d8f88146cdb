/*
 * Declares the plain data read from an offer's pages and the functions that fill it. Only
 * load_offer_balances takes a client and returns a task; the other functions work on text,
 * elements or lists the caller already has. The two functions that return a Result report failure
 * as a MarketError, while a single balance or option price comes back as an optional.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "html/document.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

struct OfferBalance {
    std::string currency;  // "rub", "usd", "eur"
    double total = 0;
    double available = 0;

    friend bool operator==(const OfferBalance&, const OfferBalance&) = default;
};

struct PaymentMethod {
    std::string name;
    double price = 0;
    std::string unit;
    std::vector<double> factors;

    friend bool operator==(const PaymentMethod&, const PaymentMethod&) = default;
};

struct OfferParam {
    std::string label;
    std::string value;

    friend bool operator==(const OfferParam&, const OfferParam&) = default;
};

// Members left at their defaults can't be told from values read as zero or empty; only price has a
// separate absent state.
struct BorrowedOffer {
    std::uint64_t node_id = 0;
    bool chips = false;
    std::string section_name;
    std::string short_description;
    std::string detailed_description;
    std::vector<std::string> images;
    std::vector<OfferParam> params;
    std::optional<Money> price;
};

struct BorrowedFields {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> matched;
    std::vector<std::string> unmatched;
};

// The client and the id are taken by value, so the coroutine frame owns them while it is
// suspended.
core::Task<core::Result<std::vector<OfferBalance>, MarketError>> load_offer_balances(
    MarketClient client, std::uint64_t offer_id);
std::optional<OfferBalance> read_offer_balance(html::Element select, std::string_view code);
std::vector<PaymentMethod> parse_offer_payment_methods(const html::Document& page);
core::Result<BorrowedOffer, MarketError> parse_offer_for_borrow(std::string_view page);
std::vector<OfferParam> read_offer_params(const html::Document& page);
std::optional<Money> read_option_price(html::Element option);
BorrowedFields build_borrowed_fields(const std::vector<EditorControl>& controls,
                                     const std::vector<OfferParam>& params);
bool is_unplaced_param(const OfferParam& param, bool taken);

}  // namespace zl::market
