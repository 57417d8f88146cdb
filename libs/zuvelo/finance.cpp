/*
 * Fetches one portion of an account's transaction list from the market and turns the HTML answer
 * into Transaction rows plus the cursor for the next portion. The request coroutine sends the form
 * and hands the answer's text to the page reader, which runs the row parser on each matching
 * element. The JSON reader is a separate way in and produces the same struct from an already
 * parsed value. Both ways rely on word tables whose order mirrors the enums.
 */
#include "zuvelo/finance.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json_error.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/pipeline.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::market {

namespace {

const html::StaticSelector kRow{"div.tc-item[data-transaction]"};
const html::StaticSelector kCursor{"input[type=hidden][name=continue]"};
const html::StaticSelector kDate{"span.tc-date-time"};
const html::StaticSelector kPrice{"div.tc-price"};
const html::StaticSelector kTitle{"span.tc-title"};
const html::StaticSelector kPaymentNumber{"span.tc-payment-number"};
const html::StaticSelector kLogo{"span.payment-logo"};

// Each position equals the enumerator's value, and casts go both ways: "withdraw" at index 2 is
// TransactionKind::Withdraw. Reordering either side alone would silently change meanings.
constexpr std::array<std::string_view, 4> kind_words{"order", "payment", "withdraw", "other"};
constexpr std::array<std::string_view, 4> status_words{"completed", "waiting", "cancelled",
                                                       "unknown"};

// These are the five characters that separate class names in HTML, independent of the locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Walks the class list of each logo and returns the first number that parses: "payment-logo
// payment-method-12" gives 12. A token with an unreadable number is passed over, and the search
// goes on.
std::optional<std::uint32_t> logo_method(html::Element row) {
    constexpr std::string_view prefix = "payment-method-";
    for (const auto logo : html::select(row, kLogo)) {
        std::string_view classes = logo.attr("class").value_or("");
        std::size_t pos = 0;
        while (pos < classes.size()) {
            while (pos < classes.size() && is_space(classes[pos])) ++pos;
            auto end = pos;
            while (end < classes.size() && !is_space(classes[end])) ++end;
            const auto token = classes.substr(pos, end - pos);
            // Advances before the checks, because the continue below would otherwise meet the same
            // token forever.
            pos = end;
            if (token.size() <= prefix.size() || !token.starts_with(prefix)) continue;
            if (auto number = parse_u32(token.substr(prefix.size()))) return number;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view transaction_kind_word(TransactionKind kind) {
    return kind_words[static_cast<std::size_t>(kind)];
}

// Checks run in stages: presence of all required keys, then their types, then the enum words, then
// the optional members. So a missing key is reported before a wrong type elsewhere. The presence
// check must stay first, since operator[] on a const object requires the key to exist.
core::Result<Transaction, std::string> read_transaction_json(const nlohmann::json& value) {
    if (!value.is_object()) return core::json_invalid_type_text("a value", "struct Transaction");
    for (const char* key :
         {"id", "timestamp", "dateText", "title", "kind", "status", "amount", "currency"}) {
        if (!value.contains(key)) return core::json_missing_field_text(key);
    }
    Transaction row;
    const auto& id = value["id"];
    const auto& timestamp = value["timestamp"];
    const auto& amount = value["amount"];
    // The JSON parser stores non-negative integers as unsigned, so this refuses negatives and
    // fractions. A value built in code from a signed integer is refused too.
    if (!id.is_number_unsigned()) return core::json_invalid_type_text(id.dump(), "u64");
    // is_number_integer also accepts unsigned values, so those above the signed maximum need their
    // own test: 9223372036854775808 would otherwise turn negative in the conversion.
    if (!timestamp.is_number_integer() ||
        (timestamp.is_number_unsigned() &&
         timestamp.get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return core::json_invalid_type_text(timestamp.dump(), "i64");
    }
    if (!amount.is_number()) return core::json_invalid_type_text(amount.dump(), "f64");
    for (const char* key : {"dateText", "title", "kind", "status", "currency"}) {
        if (!value[key].is_string())
            return core::json_invalid_type_text(value[key].dump(), "a string");
    }
    row.id = id.get<std::uint64_t>();
    row.timestamp = timestamp.get<std::int64_t>();
    row.amount = amount.get<double>();
    row.date_text = value["dateText"].get<std::string>();
    row.title = value["title"].get<std::string>();
    row.currency = value["currency"].get<std::string>();
    const auto kind = value["kind"].get<std::string>();
    const auto kind_at = std::find(kind_words.begin(), kind_words.end(), kind);
    if (kind_at == kind_words.end()) return core::json_unknown_variant_text(kind, kind_words);
    row.kind = static_cast<TransactionKind>(kind_at - kind_words.begin());
    const auto status = value["status"].get<std::string>();
    const auto status_at = std::find(status_words.begin(), status_words.end(), status);
    if (status_at == status_words.end())
        return core::json_unknown_variant_text(status, status_words);
    row.status = static_cast<TransactionStatus>(status_at - status_words.begin());
    // A missing key and an explicit null both leave the member unset; only another non-string type
    // is an error.
    if (const auto details = value.find("details"); details != value.end() && !details->is_null()) {
        if (!details->is_string()) return core::json_invalid_type_text(details->dump(), "a string");
        row.details = details->get<std::string>();
    }
    if (const auto method = value.find("method"); method != value.end() && !method->is_null()) {
        // The range is tested on 64 bits before narrowing, as 4294967296 would otherwise become 0.
        if (!method->is_number_unsigned() ||
            method->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return core::json_invalid_type_text(method->dump(), "u32");
        }
        row.method = static_cast<std::uint32_t>(method->get<std::uint64_t>());
    }
    return row;
}

// Only the id and the price can reject a row. A missing date or title leaves its text empty, and
// the other members have fallbacks of their own.
std::optional<Transaction> parse_transactions(html::Element row, TransactionKind kind,
                                              std::int64_t now) {
    const auto id = parse_u64(core::trim(row.attr("data-transaction").value_or("")));
    if (!id) return std::nullopt;
    const auto price = html::select_first(row, kPrice);
    if (!price) return std::nullopt;
    const auto money = parse_money(html::element_text(price));
    if (!money) return std::nullopt;
    Transaction out;
    out.id = *id;
    if (const auto date = html::select_first(row, kDate)) out.date_text = html::element_text(date);
    out.amount = money->amount;
    out.currency = money->currency;
    // Needs date_text filled in first. A date that can't be read becomes `now`, so such a row
    // sorts among the newest.
    out.timestamp = parse_market_date(out.date_text, now).value_or(now);
    if (const auto title = html::select_first(row, kTitle)) out.title = html::element_text(title);
    // The kind comes from the caller's filter, not from the row's markup.
    out.kind = kind;
    const std::string_view classes = row.attr("class").value_or("");
    // These are substring tests, so longer forms such as "transaction-status-cancelled" match as
    // well. The first match wins.
    if (classes.find("transaction-status-complete") != std::string_view::npos) {
        out.status = TransactionStatus::Completed;
    } else if (classes.find("transaction-status-waiting") != std::string_view::npos) {
        out.status = TransactionStatus::Waiting;
    } else if (classes.find("transaction-status-cancel") != std::string_view::npos) {
        out.status = TransactionStatus::Cancelled;
    } else {
        out.status = TransactionStatus::Unknown;
    }
    if (const auto number = html::select_first(row, kPaymentNumber)) {
        std::string text = html::element_text(number);
        // An empty payment number stays unset instead of becoming an empty string.
        if (!text.empty()) out.details = std::move(text);
    }
    out.method = logo_method(row);
    return out;
}

TransactionPage read_transactions_answer(std::string_view body, TransactionKind kind,
                                         std::int64_t now) {
    const auto fragment = html::Document::parse_fragment(body);
    TransactionPage page;
    for (const auto row : html::select(fragment.root(), kRow)) {
        // Rows that can't be read are dropped without an error, so a page may hold fewer rows than
        // the answer, or none, and still have a next cursor.
        if (auto read = parse_transactions(row, kind, now)) page.rows.push_back(std::move(*read));
    }
    if (const auto cursor = html::select_first(fragment.root(), kCursor)) {
        if (const auto value = cursor.attr("value")) {
            const auto next = parse_u64(core::trim(*value));
            // A cursor of 0 counts as no further portion, just like a missing or unreadable one.
            if (next && *next != 0) page.next = next;
        }
    }
    return page;
}

// The parameters are taken by value so that they live in the coroutine's frame across the
// co_await. A failure to build the address or request returns before anything is sent.
core::Task<core::Result<TransactionPage, MarketError>> fetch_transactions(
    MarketClient client, TransactionKind kind, std::optional<std::uint64_t> cursor,
    std::uint64_t user_id, std::string csrf_token) {
    auto address = build_market_url(client, "users/transactions");
    if (!address) co_return std::move(address).error();
    auto request = start_post_request(client, *address);
    if (!request) co_return std::move(request).error();
    request->header("X-Requested-With", "XMLHttpRequest");
    request->form({{"filter", std::string(transaction_kind_word(kind))},
                   {"continue", cursor ? std::to_string(*cursor) : std::string()},
                   {"user_id", std::to_string(user_id)},
                   {"csrf_token", std::move(csrf_token)}});
    auto checked = co_await send_checked(client, std::move(*request));
    if (!checked) co_return std::move(checked).error();
    // Read once after the answer has arrived, so all rows of the page that lack a readable date
    // share one timestamp.
    const auto now = unix_now(client.runtime().clock());
    co_return read_transactions_answer(checked->text(), kind, now);
}

}  // namespace zl::market
