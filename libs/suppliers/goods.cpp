/*
 * Asks the goods supplier for the seller's balance and turns each outcome into a number or a
 * sentence to show. fetch_fox_balance goes through call_fox_api, which sends the key and hands
 * status and body to read_fox_answer. That splits by status: read_fox_data unwraps a successful
 * body, and read_fox_error words a refusal. The unwrapped data then returns to read_fox_balance.
 * The readers depend only on their arguments, and the client travels by value, so calls share no
 * state here.
 */
#include "suppliers/goods.hpp"

#include <cstdlib>
#include <utility>

#include "core/json_value.hpp"
#include "core/text.hpp"

namespace zl::suppliers {

namespace {

// The string member `name` of the answer's "error" object, else empty.
std::string error_member(const nlohmann::json& answer, const char* name) {
    // A body that was not JSON arrives as null and ends here. An "error" that is a plain string
    // ends at the next check, so the caller gets empty text in both cases.
    if (!answer.is_object()) return {};
    const auto error = answer.find("error");
    if (error == answer.end() || !error->is_object()) return {};
    const auto member = error->find(name);
    return member != error->end() && member->is_string() ? member->get<std::string>()
                                                         : std::string();
}

// The sentence for an error code of a refused order or check.
SupplierFailure coded_refusal(const std::string& code, const std::string& message) {
    struct Row {
        std::string_view code;
        std::string_view message;
    };
    static constexpr Row table[] = {
        {"out_of_stock", "У поставщика закончился этот товар"},
        {"stock_changed", "У поставщика закончился этот товар"},
        {"price_changed", "Поставщик изменил цену"},
        {"product_not_found", "Поставщик убрал этот товар"},
        {"insufficient_balance", "На балансе поставщика не хватает денег"},
        {"access_changed", "Поставщик временно не продаёт этот товар"},
        {"temporarily_unavailable", "Поставщик временно не продаёт этот товар"},
    };
    // A listed code wins over any message sent with it. The comparison is exact, so a code with
    // different case or added spaces falls through to the general sentence.
    for (const Row& row : table) {
        if (row.code == code) return SupplierFailure{std::string(row.message)};
    }
    // The supplier's own words when it gave any; a refusal that names nothing is said
    // without a dangling colon.
    const std::string_view said = core::trim(message).empty() ? core::trim(code) : message;
    // A blank message with the code "limit" gives "Поставщик отказал: limit"; when both are blank,
    // the short form is returned.
    if (said.empty()) return SupplierFailure{"Поставщик отказал"};
    return SupplierFailure{"Поставщик отказал: " + std::string(said)};
}

}  // namespace

std::string goods_url_from_env() {
    const char* url = std::getenv("ZUVELO_GOODS_URL");
    // A variable set to an empty string counts as unset.
    return url && *url ? std::string(url) : std::string(default_goods_url);
}

FoxClient make_fox_client(std::string api_base, std::string_view key, core::HttpClient http) {
    // Whitespace around a pasted key would otherwise end up in the Authorization header. The base
    // is kept as given, and since the paths begin with a slash, it should not end with one.
    return FoxClient{std::move(api_base), std::string(core::trim(key)), std::move(http)};
}

SupplierResult<nlohmann::json> read_fox_data(std::string_view text) {
    auto parsed = core::parse_json_strict_huge_infinite(text);
    if (!parsed) return SupplierFailure{"Поставщик ответил не JSON"};
    // Presence is what counts: {"data":null} succeeds with null, while {} and a bare array fail.
    if (!parsed->is_object() || !parsed->contains("data")) {
        return SupplierFailure{"В ответе поставщика нет данных"};
    }
    return std::move((*parsed)["data"]);
}

SupplierFailure read_fox_error(std::uint16_t status, std::string_view text) {
    auto parsed = core::parse_json_strict_huge_infinite(text);
    // An unreadable body becomes null instead of a failure of its own, because the status alone is
    // enough to choose a sentence.
    const nlohmann::json value = parsed ? std::move(*parsed) : nlohmann::json();
    switch (status) {
        case 401:
        case 403:
            return SupplierFailure{"Поставщик не принял ключ. Проверьте ключ в боте"};
        case 429:
            return SupplierFailure{"Поставщик просит подождать"};
        case 400:
        case 402:
        case 404:
        case 409:
        case 413:
        case 415:
            // Only these statuses look into the body. A 409 with the code "price_changed" gives
            // "Поставщик изменил цену".
            return coded_refusal(error_member(value, "code"), error_member(value, "message"));
        default:
            // Redirects land here too, since only 200 to 299 count as success: a 302 or a 500 is
            // reported by its number.
            return SupplierFailure{"Поставщик ответил кодом " + std::to_string(status)};
    }
}

SupplierResult<nlohmann::json> read_fox_answer(std::uint16_t status, std::string_view text) {
    if (status >= 200 && status <= 299) return read_fox_data(text);
    return read_fox_error(status, text);
}

SupplierResult<std::uint64_t> read_fox_balance(const nlohmann::json& data) {
    const SupplierFailure nothing{"Поставщик не назвал баланс"};
    if (!data.is_object()) return nothing;
    const auto kopecks = data.find("balance_kopeks");
    if (kopecks == data.end()) return nothing;
    // Tested first because is_number_integer() also holds for unsigned values, and one above the
    // signed range would not survive the int64_t read below.
    if (kopecks->is_number_unsigned()) return kopecks->get<std::uint64_t>();
    // Parsed text yields a signed integer only for negatives, so -1 is refused here; a JSON value
    // built from a signed int of 5 passes. 12.0 is a float and is refused by both tests.
    if (kopecks->is_number_integer() && kopecks->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(kopecks->get<std::int64_t>());
    }
    return nothing;
}

core::Task<SupplierResult<nlohmann::json>> call_fox_api(core::Runtime& runtime, FoxClient client,
                                                        std::string path) {
    core::HttpRequest request = core::HttpRequest::get(client.api_base + path);
    // A key that cannot stand in a header is refused before sending, as no answer.
    request.header("Authorization", "Bearer " + client.key, true)
        .header("Accept", "application/json");
    std::string no_answer = "Поставщик не отвечает";
    auto answer =
        co_await send_to_supplier(runtime, client.http, std::move(request), std::move(no_answer));
    if (!answer) co_return std::move(answer).error();
    auto data = read_fox_answer(answer->status, answer->text());
    // The sentence may quote the supplier's own message, which could repeat the key, so the key is
    // masked before the failure leaves this function.
    if (!data) co_return mask_supplier_secret(std::move(data).error(), client.key);
    co_return std::move(*data);
}

core::Task<SupplierResult<std::uint64_t>> fetch_fox_balance(core::Runtime& runtime,
                                                            FoxClient client) {
    std::string path = "/me?currency=RUB";
    auto data = co_await call_fox_api(runtime, std::move(client), std::move(path));
    // Passed on unchanged: call_fox_api has already worded it for the seller.
    if (!data) co_return std::move(data).error();
    co_return read_fox_balance(*data);
}

}  // namespace zl::suppliers
