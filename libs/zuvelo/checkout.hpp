/*
 * Plain value types for an order page and the functions that fill them from HTML.
 * parse_checkout_form does the whole page and builds on the collectors below it, which can also be
 * called alone on elements of a parsed document. The results own their strings, so they may
 * outlive the page.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "html/document.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

struct FormEntry {
    std::string name;
    std::string value;

    friend bool operator==(const FormEntry&, const FormEntry&) = default;
};

struct FormControl {
    std::string name;
    std::string label;

    friend bool operator==(const FormControl&, const FormControl&) = default;
};

struct CurrencyAmount {
    std::string currency;
    double amount = 0;

    friend bool operator==(const CurrencyAmount&, const CurrencyAmount&) = default;
};

struct CheckoutMethod {
    std::string value;
    std::string currency;
    std::string title;
    // In the order of the option's data-factors, without the pieces that could not be read; may be
    // empty.
    std::vector<double> factors;

    friend bool operator==(const CheckoutMethod&, const CheckoutMethod&) = default;
};

struct CheckoutForm {
    std::uint64_t offer_id = 0;
    std::string price_guard;
    // Hidden inputs with their values, offer_id and csrf_token among them; offer_id and
    // price_guard are also copied into the members above.
    std::vector<FormEntry> fields;
    // Visible controls without a value: a name and the label to show beside it.
    std::vector<FormControl> controls;
    std::vector<CheckoutMethod> methods;
    std::vector<CurrencyAmount> balances;
};

struct MethodOption {
    std::string value;
    std::string label;
    bool is_default = false;

    friend bool operator==(const MethodOption&, const MethodOption&) = default;
};

core::Result<CheckoutForm, MarketError> parse_checkout_form(std::string_view page);
std::optional<std::string> currency_from_sign(std::string_view sign);
double find_code_entry(const std::vector<CurrencyAmount>& entries, std::string_view code);
std::optional<CheckoutMethod> parse_checkout_method(html::Element option);
std::vector<CheckoutMethod> collect_checkout_methods(const std::vector<html::Element>& options);
std::vector<CurrencyAmount> collect_select_balances(html::Element element);
std::optional<MethodOption> parse_method_option(html::Element option);

}  // namespace zl::market
