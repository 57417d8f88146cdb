/*
 * Reads the marketplace's balance page: the shown balances, the withdrawal form's embedded JSON,
 * the form token, the priced currency options and the banks. parse_balance_page drives it, taking
 * the JSON from an attribute of the withdrawal box and passing it to read_raw_data. That walks the
 * text with one shared streaming reader, where nested callbacks each consume exactly one value and
 * a false result stops the whole walk. The form and its JSON are required, while options that
 * cannot be read are left out. Separate helpers read single balance attributes and order the
 * currencies.
 */
#include "zuvelo/balances.hpp"

#include <algorithm>
#include <functional>

#include "core/json_error.hpp"
#include "core/json_reader.hpp"
#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

namespace {

const html::StaticSelector kBalanceValue{"span.balances-value"};
const html::StaticSelector kWithdrawBox{"div.withdraw-box[data-data]"};
const html::StaticSelector kCsrf{"form input[name=csrf_token]"};
const html::StaticSelector kCurrencyOption{"select[name=currency_id] option[value]"};
const html::StaticSelector kBankOption{"select[name=wallet_extra] option[value]"};
const html::StaticSelector kPaymentValue{"span.payment-value"};

using Reader = core::JsonReader;

// Walks an object; `on_key` reads the member's value (or skips it). Listed keys are
// tracked so a second one is refused.
bool read_object(Reader& reader, std::string_view expected,
                 const std::function<bool(const std::string&)>& on_key) {
    const int next = reader.peek();
    // Empty input gets its own message instead of a type error. That is also what a withdrawal box
    // with a blank data attribute leads to.
    if (next == Reader::end_of_input) return reader.fail_at_peek("EOF while parsing a value");
    if (next != '{') return reader.invalid_type(expected);
    if (!reader.enter()) return false;
    bool first = true;
    while (true) {
        bool has = false;
        std::string_view key_view;
        if (!reader.next_key(first, has, key_view)) return false;
        if (!has) break;
        // An own copy of the key stays valid while on_key moves the same reader forward through
        // the value.
        const std::string key(key_view);
        if (!reader.colon()) return false;
        // The callback must consume the member's value completely, by reading or skipping it,
        // because the next round expects a comma or the closing brace.
        if (!on_key(key)) return false;
    }
    // Pairs with enter() above. The early returns leave it out, since a failed read is given up as
    // a whole.
    reader.leave();
    return reader.end_object();
}

// The same contract as read_object: on_element has to consume exactly one element, or return false
// after the reader has recorded the error.
bool read_array(Reader& reader, const std::function<bool()>& on_element) {
    if (reader.peek() != '[') return reader.invalid_type("a sequence");
    if (!reader.enter()) return false;
    bool first = true;
    while (true) {
        bool has = false;
        if (!reader.next_element(first, has)) return false;
        if (!has) break;
        if (!on_element()) return false;
    }
    reader.leave();
    return reader.end_array();
}

// A field of the listed ones: refused the second time.
struct Seen {
    std::vector<std::string> keys;
    bool first(Reader& reader, const std::string& key) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            return reader.fail(core::json_duplicate_field_text(key));
        }
        keys.push_back(key);
        return true;
    }
};

bool read_channel(Reader& reader, RawChannel& channel) {
    Seen seen;
    bool has_ext = false;
    const bool ok = read_object(reader, "struct RawChannel", [&](const std::string& key) {
        // The order around && matters: the duplicate check runs first, so a repeated key fails
        // before its value can overwrite the first one.
        if (key == "name") return seen.first(reader, key) && reader.read_string(channel.name);
        if (key == "feeInfo")
            return seen.first(reader, key) && reader.read_string(channel.fee_info);
        if (key == "extCurrency") {
            has_ext = true;
            return seen.first(reader, key) && reader.read_string(channel.ext_currency);
        }
        return reader.skip_value();
    });
    if (!ok) return false;
    // The one required field of a channel. A missing name or feeInfo leaves the member at its
    // initial value, but a channel without extCurrency fails the entire document.
    if (!has_ext) return reader.fail(core::json_missing_field_text("extCurrency"));
    return true;
}

bool read_currency(Reader& reader, RawCurrency& currency) {
    Seen seen;
    return read_object(reader, "struct RawCurrency", [&](const std::string& key) {
        if (key == "name") return seen.first(reader, key) && reader.read_string(currency.name);
        if (key == "unit") return seen.first(reader, key) && reader.read_string(currency.unit);
        if (key == "channels") {
            return seen.first(reader, key) && read_array(reader, [&] {
                       RawChannel channel;
                       if (!read_channel(reader, channel)) return false;
                       // Appended only after the whole channel was read, so a broken one never
                       // enters the list.
                       currency.channels.push_back(std::move(channel));
                       return true;
                   });
        }
        // Unlisted keys are skipped whatever their value is, so additional members in the page's
        // JSON do no harm.
        return reader.skip_value();
    });
}

bool read_ext(Reader& reader, RawExt& ext) {
    Seen seen;
    return read_object(reader, "struct RawExt", [&](const std::string& key) {
        if (key == "walletName")
            return seen.first(reader, key) && reader.read_string(ext.wallet_name);
        if (key == "unit") return seen.first(reader, key) && reader.read_string(ext.unit);
        if (key == "wallets") {
            return seen.first(reader, key) && read_array(reader, [&] {
                       std::string wallet;
                       if (!reader.read_string(wallet)) return false;
                       ext.wallets.push_back(std::move(wallet));
                       return true;
                   });
        }
        return reader.skip_value();
    });
}

}  // namespace

core::Result<RawData, std::string> read_raw_data(std::string_view json_text) {
    Reader reader(json_text);
    RawData data;
    Seen seen;
    const bool ok = read_object(reader, "struct RawData", [&](const std::string& key) {
        if (key == "currencies") {
            // Here seen guards the section name, not the codes inside it. A currency code that
            // occurs twice is accepted, and the later entry replaces the earlier one.
            return seen.first(reader, key) &&
                   read_object(reader, "a map", [&](const std::string& code) {
                       RawCurrency currency;
                       if (!read_currency(reader, currency)) return false;
                       data.currencies[code] = std::move(currency);
                       return true;
                   });
        }
        if (key == "extCurrencies") {
            return seen.first(reader, key) &&
                   read_object(reader, "a map", [&](const std::string& code) {
                       RawExt ext;
                       if (!read_ext(reader, ext)) return false;
                       data.ext_currencies[code] = std::move(ext);
                       return true;
                   });
        }
        return reader.skip_value();
    });
    // finish() runs only after a successful walk, so an earlier error is the one reported. Partly
    // filled data is discarded with it.
    if (!ok || !reader.finish()) return reader.error().message();
    return data;
}

// The price is not in the option's own text but in HTML stored in its data-content attribute,
// which is parsed as a separate fragment. An option lacking either attribute, the payment element
// or a readable amount gives nothing.
std::optional<PricedOption> parse_priced_option(html::Element option) {
    const auto value = option.attr("value");
    const auto content = option.attr("data-content");
    if (!value || !content) return std::nullopt;
    const auto fragment = html::Document::parse_fragment(*content);
    const auto price = html::select_first(fragment.root(), kPaymentValue);
    if (!price) return std::nullopt;
    const auto money = parse_money(core::trim(html::element_raw_text(price)));
    if (!money) return std::nullopt;
    return PricedOption{std::string(*value), money->amount};
}

std::optional<BalanceEntry> read_balance_entry(std::string_view name, std::string_view value) {
    constexpr std::string_view prefix = "data-balance-";
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view suffix = name.substr(prefix.size());
    // The total- and unit- attributes share the prefix but are no balances of their own:
    // "data-balance-rub" gives the key "rub", while "data-balance-total-rub" is passed over.
    if (suffix.starts_with("total-") || suffix.starts_with("unit-")) return std::nullopt;
    // An unreadable number becomes 0 rather than dropping the entry, so the currency still shows
    // up.
    return BalanceEntry{std::string(suffix), parse_decimal(core::trim(value)).value_or(0)};
}

int withdraw_currency_rank(std::string_view key) {
    if (key == "rub") return 0;
    if (key == "usd") return 1;
    if (key == "eur") return 2;
    // Any other currency shares this rank and so comes after the three named ones.
    return 9;
}

std::vector<std::string> ordered_withdraw_currencies(const RawData& data) {
    std::vector<std::string> keys;
    for (const auto& [key, currency] : data.currencies) keys.push_back(key);
    // Stability keeps currencies of equal rank in the order the container gave them: eur, uah, rub
    // becomes rub, eur, uah.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return withdraw_currency_rank(a) < withdraw_currency_rank(b);
    });
    return keys;
}

core::Result<BalancePage, MarketError> parse_balance_page(std::string_view page) {
    const auto doc = html::Document::parse(page);
    BalancePage out;
    for (const auto value : html::select(doc, kBalanceValue)) {
        out.balances.push_back(html::element_text(value));
    }
    const auto box = html::select_first(doc, kWithdrawBox);
    // Without the form the whole parse fails, and the balances collected above are not returned.
    if (!box) return MarketError::parse("на странице баланса нет формы вывода");
    // A missing value turns into empty text, which read_raw_data refuses, so it ends in the error
    // below.
    auto data = read_raw_data(box.attr("data-data").value_or(""));
    if (!data) return MarketError::parse("форма вывода: " + data.error());
    out.data = std::move(data).value();
    // The token is optional here. When the input is absent, csrf_token keeps its initial value and
    // the page still counts as parsed, so a caller that needs the token has to check it.
    if (const auto csrf = html::select_first(doc, kCsrf)) {
        out.csrf_token = std::string(csrf.attr("value").value_or(""));
    }
    for (const auto option : html::select(doc, kCurrencyOption)) {
        // An option without a readable price, such as a placeholder entry, is skipped and does not
        // fail the page. The bank options below are treated the same way.
        if (auto priced = parse_priced_option(option)) out.currency_options.push_back(*priced);
    }
    for (const auto option : html::select(doc, kBankOption)) {
        if (auto bank = parse_method_option(option)) out.banks.push_back(std::move(*bank));
    }
    return out;
}

}  // namespace zl::market
