/*
 * Logs in to the top-up supplier over HTTP and reads the seller's balance, turning refusals and
 * unusable answers into Russian sentences held by a SupplierFailure. A balance check goes inward
 * from fetch_topup_balance through call_topup_api to fetch_topup_token, and the JSON comes back
 * out through read_topup_answer and read_topup_balance. No state is kept between calls: the client
 * travels by value and each API call first obtains its own token. Failure texts taken from an
 * answer are masked before they leave, since a supplier may echo what it was sent.
 */
#include "suppliers/topup.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/json_value.hpp"
#include "core/secret_mask.hpp"
#include "core/text.hpp"

namespace zl::suppliers {

namespace {

constexpr std::string_view no_balance = "Поставщик не назвал баланс";

// The "detail" of an error answer: a string, or the first string "msg" of an array.
std::string error_detail(const nlohmann::json& value) {
    if (!value.is_object()) return {};
    const auto detail = value.find("detail");
    if (detail == value.end()) return {};
    if (detail->is_string()) return detail->get<std::string>();
    if (!detail->is_array()) return {};
    for (const auto& item : *detail) {
        if (!item.is_object()) continue;
        const auto msg = item.find("msg");
        if (msg != item.end() && msg->is_string()) return msg->get<std::string>();
    }
    // An empty result means there is nothing to quote; read_topup_answer then falls back to the
    // sentence with the status code.
    return {};
}

SupplierFailure coded(std::uint16_t status) {
    return SupplierFailure{"Поставщик ответил кодом " + std::to_string(status)};
}

std::optional<double> parse_decimal(std::string_view text) {
    // from_chars takes no "+", and would take the sign after it.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The end check refuses leftover text: "12.5" is read whole, while "12,5" stops at the comma
    // and is refused. "inf" and "nan" do parse here, so the finite check in read_topup_balance has
    // to stay.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string topup_url_from_env() {
    const char* url = std::getenv("ZUVELO_TOPUP_URL");
    // A variable that is set but empty counts as unset, so the address never becomes an empty
    // string here.
    return url && *url ? std::string(url) : std::string(default_topup_url);
}

TopupClient make_topup_client(std::string address, std::string_view username, std::string password,
                              core::HttpClient http) {
    return TopupClient{std::move(address), std::string(core::trim(username)), std::move(password),
                       std::move(http)};
}

std::string topup_login_body(const TopupClient& client) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["password"] = client.password;
    body["username"] = client.username;
    return core::dump_json_compact(body);
}

// The body is parsed before the status is looked at because both paths use it: a 2xx answer cannot
// do without JSON, while an error answer is only searched for a detail and may be anything.
SupplierResult<nlohmann::json> read_topup_answer(std::uint16_t status, std::string_view text) {
    // 1e400 is a number, just no balance: the balance rule refuses what is not finite.
    auto parsed = core::parse_json_strict_huge_infinite(text);
    if (status >= 200 && status <= 299) {
        if (!parsed) return SupplierFailure{"Поставщик ответил не JSON"};
        return std::move(*parsed);
    }
    switch (status) {
        case 400:
        case 404:
        case 409:
        case 422: {
            // A 422 with {"detail":[{"msg":"bad id"}]} yields "bad id"; the same status with an
            // HTML body yields the sentence with code 422. The supplier's own words can hold
            // secrets, so callers mask this failure.
            std::string detail = parsed ? error_detail(*parsed) : std::string();
            if (detail.empty()) return coded(status);
            return SupplierFailure{std::move(detail)};
        }
        case 401:
            return SupplierFailure{"Поставщик не принял логин или пароль"};
        case 403:
            return SupplierFailure{"Поставщик не принял токен, войдите заново"};
        default:
            return coded(status);
    }
}

// The optional stays empty for null, booleans, arrays and objects, so they fail with the same
// sentence as unreadable text. A negative balance is accepted, as only finiteness is checked.
SupplierResult<double> read_topup_balance(const nlohmann::json& answer) {
    std::optional<double> balance;
    if (answer.is_number()) balance = answer.get<double>();
    if (answer.is_string())
        balance = parse_decimal(core::trim(answer.get_ref<const std::string&>()));
    if (!balance || !std::isfinite(*balance)) return SupplierFailure{std::string(no_balance)};
    return *balance;
}

// The client is taken by value so that the coroutine frame owns it across the suspension; the
// runtime is only referenced and must outlive the task.
core::Task<SupplierResult<std::string>> fetch_topup_token(core::Runtime& runtime,
                                                          TopupClient client) {
    core::HttpRequest request = core::HttpRequest::post(client.address + "/api/token");
    request.json(topup_login_body(client));
    std::string no_answer = "Поставщик не отвечает";
    auto answer =
        co_await send_to_supplier(runtime, client.http, std::move(request), std::move(no_answer));
    if (!answer) co_return std::move(answer).error();
    auto value = read_topup_answer(answer->status, answer->text());
    // Masking comes before the failure leaves, because an error detail may repeat the password
    // from the log-in body.
    if (!value) co_return mask_supplier_secret(std::move(value).error(), client.password);
    // The iterator points into the parsed value, so the value must live until the token is copied
    // out. The object test is repeated below because for other JSON types no lookup was made.
    const auto token = value->is_object() ? value->find("access_token") : value->end();
    if (!value->is_object() || token == value->end() || !token->is_string()) {
        co_return SupplierFailure{"Поставщик не выдал токен"};
    }
    co_return token->get<std::string>();
}

core::Task<SupplierResult<nlohmann::json>> call_topup_api(core::Runtime& runtime,
                                                          TopupClient client, std::string path) {
    // The client is copied here, not moved: its address, HTTP client and password are all needed
    // after the log-in.
    auto token = co_await fetch_topup_token(runtime, client);
    if (!token) co_return std::move(token).error();
    // The path is joined with no separator, so it has to begin with a slash.
    core::HttpRequest request = core::HttpRequest::post(client.address + path);
    request.header("Authorization", "Bearer " + *token, true).header("Accept", "application/json");
    // A token that cannot stand in a header is refused before sending, as no answer.
    std::string no_answer = "Поставщик не ответил на запрос";
    auto answer =
        co_await send_to_supplier(runtime, client.http, std::move(request), std::move(no_answer));
    if (!answer) co_return std::move(answer).error();
    auto value = read_topup_answer(answer->status, answer->text());
    if (!value) {
        // The answer may quote the token as well as the password it was bought with.
        SupplierFailure failure = std::move(value).error();
        failure.message = core::mask_secrets(failure.message, {client.password, *token});
        co_return failure;
    }
    co_return std::move(*value);
}

core::Task<SupplierResult<double>> fetch_topup_balance(core::Runtime& runtime, TopupClient client) {
    std::string path = "/api/check_balance";
    auto answer = co_await call_topup_api(runtime, std::move(client), std::move(path));
    if (!answer) co_return std::move(answer).error();
    // A 2xx answer can still fail here, when its JSON is not a usable balance.
    co_return read_topup_balance(*answer);
}

}  // namespace zl::suppliers
