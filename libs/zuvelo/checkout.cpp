/*
 * Turns the marketplace's order page into a CheckoutForm, and reads payment options, balances and
 * currency signs on their own for other callers. parse_checkout_form finds the order form, sorts
 * its inputs into hidden values and labelled controls, and then insists on an offer number, a
 * token and a payment select. That select feeds two collectors: its own attributes become
 * balances, its options become methods. When the page has no order form, the message shown on the
 * page becomes the error. No state is kept between calls; the selectors are constants.
 */
#include "zuvelo/checkout.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/balances.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

namespace {

const html::StaticSelector kOrderForm{"form[action*=\"orders/new\"]"};
// Disabled controls are skipped because a browser would not submit them either.
const html::StaticSelector kControls{
    "input[name]:not([disabled]), select[name]:not([disabled]), textarea[name]:not([disabled])"};
const html::StaticSelector kPageMessage{
    "p.lead, div.alert-danger, div.alert-warning, .help-block.text-danger, div.page-content h1"};
const html::StaticSelector kControlLabel{"label.control-label"};
const html::StaticSelector kMethodSelect{"select[name=method]"};
const html::StaticSelector kOption{"option"};
const html::StaticSelector kPaymentTitle{"span.payment-title"};

// Takes the first matching element that has text, so an empty alert box does not hide a message in
// another one. The fixed text is the answer when none of them says anything.
std::string page_error(const html::Document& doc) {
    for (const auto element : html::select(doc, kPageMessage)) {
        std::string text = html::element_text(element);
        if (!text.empty()) return text;
    }
    return "лот больше не продаётся";
}

// The view points into an entry of `fields`, so it must not outlive that vector or a change to it.
// Nothing means the name is absent; an empty view means it is present without a value. With
// duplicate names the first one wins.
std::optional<std::string_view> entry_value(const std::vector<FormEntry>& fields,
                                            std::string_view name) {
    for (const auto& entry : fields) {
        if (entry.name == name) return std::string_view(entry.value);
    }
    return std::nullopt;
}

}  // namespace

core::Result<CheckoutForm, MarketError> parse_checkout_form(std::string_view page) {
    const auto doc = html::Document::parse(page);
    const auto form = html::select_first(doc, kOrderForm);
    if (!form) return MarketError::other(page_error(doc));
    CheckoutForm out;
    for (const auto control : html::select(form, kControls)) {
        const std::string name(control.attr("name").value_or(""));
        // These four names go into neither list, even when hidden, so the page's own sum or method
        // never turns up in `fields`.
        if (name == "sum" || name == "method" || name == "amount" || name == "username") continue;
        const std::string type(control.attr("type").value_or("text"));
        if (type == "radio" || type == "checkbox" || type == "submit" || type == "button") continue;
        // A select is treated as a visible control whatever its type attribute says. A hidden
        // textarea keeps its value in its text, not in a value attribute, hence the two ways of
        // reading.
        if (type == "hidden" && !control.is("select")) {
            out.fields.push_back({name, control.is("textarea")
                                            ? html::element_raw_text(control)
                                            : std::string(control.attr("value").value_or(""))});
            continue;
        }
        // The control's name stands in as the label until a label in the enclosing form group
        // replaces it.
        std::string label = name;
        if (const auto group = control.ancestor_with_class("form-group")) {
            if (const auto found = html::select_first(group, kControlLabel)) {
                label = html::element_text(found);
            }
        }
        out.controls.push_back({name, std::move(label)});
    }
    // This view into `out.fields` stays good because the list no longer grows after the loop.
    const auto offer = entry_value(out.fields, "offer_id");
    const auto offer_id = offer ? parse_u64(core::trim(*offer)) : std::nullopt;
    if (!offer_id) return MarketError::parse("в форме заказа нет offer_id");
    out.offer_id = *offer_id;
    out.price_guard = std::string(entry_value(out.fields, "price_guard").value_or(""));
    // The token is only checked here and gets no member of its own: callers find it in `fields`. A
    // missing price_guard, by contrast, is no error and becomes an empty string.
    const auto csrf = entry_value(out.fields, "csrf_token");
    if (!csrf || csrf->empty()) return MarketError::parse("в форме заказа нет csrf_token");
    const auto select = html::select_first(form, kMethodSelect);
    if (!select) return MarketError::parse("в форме заказа нет способов оплаты");
    out.balances = collect_select_balances(select);
    out.methods = collect_checkout_methods(html::select(select, kOption));
    return out;
}

// Letter case counts: "rub" and "RUB" match, "Rub" gives nothing.
std::optional<std::string> currency_from_sign(std::string_view sign) {
    const std::string_view s = core::trim(sign);
    if (s == "₽" || s == "руб." || s == "rub" || s == "RUB") return "rub";
    if (s == "$" || s == "usd" || s == "USD") return "usd";
    if (s == "€" || s == "eur" || s == "EUR") return "eur";
    return std::nullopt;
}

// A result of 0 means either no entry for the code or an entry of 0. The comparison is exact, so
// `code` must be written in the same case as the entries.
double find_code_entry(const std::vector<CurrencyAmount>& entries, std::string_view code) {
    for (const auto& entry : entries) {
        if (entry.currency == code) return entry.amount;
    }
    return 0;
}

// Gives nothing for an empty or "0" value and for an option without data-factors or data-cy. A
// factor list with no readable number still yields a method, with `factors` empty.
std::optional<CheckoutMethod> parse_checkout_method(html::Element option) {
    CheckoutMethod method;
    method.value = std::string(core::trim(option.attr("value").value_or("")));
    if (method.value.empty() || method.value == "0") return std::nullopt;
    const auto factors = option.attr("data-factors");
    if (!factors) return std::nullopt;
    std::string_view rest = *factors;
    // Cuts the list at commas and drops pieces that are not numbers: "1.05, x,2" leaves 1.05 and
    // 2, so an index in `factors` need not be the position in the attribute. For the last piece
    // `comma` is npos, and substr then takes all that is left.
    while (true) {
        const auto comma = rest.find(',');
        if (auto number = parse_decimal(core::trim(rest.substr(0, comma)))) {
            method.factors.push_back(*number);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    html::Element title;
    // Declared outside the block because `title` refers to an element inside this document, which
    // must live until the title's text is read below.
    std::optional<html::Document> fragment;
    if (const auto content = option.attr("data-content")) {
        fragment.emplace(html::Document::parse_fragment(*content));
        title = html::select_first(fragment->root(), kPaymentTitle);
    }
    method.title = html::element_text(title ? title : option);
    const auto currency = option.attr("data-cy");
    if (!currency) return std::nullopt;
    method.currency = core::to_lower(core::trim(*currency));
    return method;
}

std::vector<CheckoutMethod> collect_checkout_methods(const std::vector<html::Element>& options) {
    std::vector<CheckoutMethod> out;
    for (const auto option : options) {
        if (option.has_class("hidden")) continue;
        if (auto method = parse_checkout_method(option)) out.push_back(std::move(*method));
    }
    return out;
}

// Every attribute is offered to read_balance_entry, which decides whether it is a balance; the
// rest are passed over.
std::vector<CurrencyAmount> collect_select_balances(html::Element element) {
    std::vector<CurrencyAmount> out;
    for (const auto attribute : element.attributes()) {
        if (auto entry = read_balance_entry(attribute.name, attribute.value)) {
            out.push_back({std::move(entry->currency), entry->amount});
        }
    }
    return out;
}

// Less strict than parse_checkout_method: the value "0" is accepted, and neither factors nor a
// currency are asked for. The label comes from the markup in data-content, or from the option's
// own text when that gives nothing.
std::optional<MethodOption> parse_method_option(html::Element option) {
    MethodOption out;
    out.value = std::string(core::trim(option.attr("value").value_or("")));
    if (out.value.empty()) return std::nullopt;
    if (const auto content = option.attr("data-content")) {
        const auto fragment = html::Document::parse_fragment(*content);
        out.label = html::element_text(fragment.root());
    }
    if (out.label.empty()) out.label = std::string(core::trim(html::element_raw_text(option)));
    out.is_default = option.has_class("default", html::CaseSensitivity::AsciiInsensitive);
    return out;
}

}  // namespace zl::market
