/*
 * Proves a DORade API key by asking for the account balance. A pasted key goes through
 * check_rental_supplier_key, then fetch_rent_balance sends the request with it, waits and retries
 * once after a 429, and hands a 2xx body to read_rent_balance. Failures travel as a SupplierError
 * whose code selects the seller's text in describe_dorade_error, so the codes made here and those
 * tested there must agree.
 */
#include "suppliers/rental.hpp"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "core/http_async.hpp"
#include "core/json_reader.hpp"
#include "core/text.hpp"

namespace zl::suppliers {

using core::AppError;
using core::ErrorKind;

core::Result<std::string> check_rental_supplier_key(std::string_view pasted) {
    const std::string_view key = core::trim(pasted);
    // Tested on its own because an empty key would pass the checks below, and because it deserves
    // a request to paste a key rather than a complaint about its form.
    if (key.empty()) return core::make_app_error(ErrorKind::Invalid, "Вставьте API-ключ DORade");
    bool fits = key.size() <= rental_key_max_chars;
    // Allows visible ASCII only. Inner spaces, line breaks and Cyrillic letters are refused, which
    // matters because the key is sent as an HTTP header value.
    for (const char c : key) fits = fits && c >= 33 && c <= 126;
    if (!fits) return core::make_app_error(ErrorKind::Invalid, "Это не похоже на API-ключ DORade");
    return std::string(key);
}

namespace {

// "parse" has no row in describe_dorade_error, so the seller sees "DORade: непонятный ответ".
SupplierError unreadable(std::uint16_t status) {
    return SupplierError{"parse", "непонятный ответ", status};
}

enum class BalanceAnswer { Unreadable, Refusal, Balance };

// A 2xx answer shows a working key only when it names a balance and no error.
BalanceAnswer read_balance_object(std::string_view body, RentBalance& out) {
    core::JsonReader reader(body);
    if (reader.peek() != '{' || !reader.enter()) return BalanceAnswer::Unreadable;
    // One flag per known key, indexed by `slot`: dollars, roubles, user name.
    bool seen[3] = {};
    bool error_named = false;
    bool first = true;
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!reader.next_key(first, has, key)) return BalanceAnswer::Unreadable;
        if (!has) break;
        int slot = -1;
        if (key == "balance_usd") slot = 0;
        if (key == "balance_rub") slot = 1;
        if (key == "username") slot = 2;
        if (!reader.colon()) return BalanceAnswer::Unreadable;
        if (slot < 0) {
            // Peeks before the value is skipped. In JSON only null starts with "n", so "error":
            // null does not count as an error.
            if (key == "error" && reader.peek() != 'n') error_named = true;
            if (!reader.skip_value()) return BalanceAnswer::Unreadable;
            continue;
        }
        // A repeated known key makes the answer unreadable instead of letting the second value
        // replace the first.
        if (seen[slot]) return BalanceAnswer::Unreadable;
        seen[slot] = true;
        const bool ok = slot == 0   ? reader.read_f64(out.balance_usd)
                        : slot == 1 ? reader.read_f64(out.balance_rub)
                                    : reader.read_string(out.username);
        if (!ok) return BalanceAnswer::Unreadable;
    }
    reader.leave();
    if (!reader.end_object() || !reader.finish()) return BalanceAnswer::Unreadable;
    // Decided only after the whole object has been read, so a broken body is Unreadable even if it
    // names an error. An error outranks a balance in the same object.
    if (error_named) return BalanceAnswer::Refusal;
    // One balance is enough: {"balance_usd":5} is accepted and roubles stay 0, while a user name
    // alone proves nothing.
    return seen[0] || seen[1] ? BalanceAnswer::Balance : BalanceAnswer::Unreadable;
}

}  // namespace

core::Result<RentBalance, SupplierError> read_rent_balance(std::uint16_t status,
                                                           std::string_view body,
                                                           std::string_view key) {
    RentBalance balance;
    // `balance` may be partly filled when the reading fails, so it is used only in the Balance
    // case.
    switch (read_balance_object(body, balance)) {
        case BalanceAnswer::Balance:
            return balance;
        case BalanceAnswer::Refusal: {
            // An error that names neither a code nor a message says nothing of what is wrong.
            auto refusal = autopilot::parse_provider_error(status, body, key);
            if (refusal.code.empty() && refusal.message.empty()) return unreadable(status);
            return refusal;
        }
        case BalanceAnswer::Unreadable:
            break;
    }
    return unreadable(status);
}

// An empty variable counts as unset. The result still needs rental_api_base before it can serve as
// DoradeClient's address.
std::string rental_url_from_env() {
    const char* url = std::getenv("ZUVELO_RENT_URL");
    return url && *url ? std::string(url) : std::string(default_rental_url);
}

std::string rental_api_base(std::string_view address) {
    while (address.ends_with('/')) address.remove_suffix(1);
    return std::string(address) + "/api/v1";
}

core::Result<core::HttpClient, core::HttpError> build_rental_http_client(std::string ca_file) {
    core::HttpClientOptions options;
    options.user_agent = "ZuveloLauncher";
    options.timeout = rental_request_limit;
    options.connect_timeout = rental_connect_limit;
    options.max_body_bytes = rental_body_limit;
    options.ca_file = std::move(ca_file);
    return core::HttpClient::build(std::move(options));
}

// "7" gives 7 seconds and "120" gives 10. A date, "1.5", "-1" or a number too large for 64 bits is
// not a usable whole number and gives 3.
std::chrono::seconds rental_retry_wait(std::optional<std::string_view> retry_after) {
    constexpr std::chrono::seconds fallback{3};
    constexpr std::uint64_t cap = 10;
    if (!retry_after) return fallback;
    for (const char c : *retry_after) {
        if (c < 32 || c > 126) return fallback;
    }
    std::string_view text = core::trim(*retry_after);
    // std::from_chars does not accept a leading plus, so one is removed by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Parsing must consume the whole text; otherwise "5 minutes" would pass as 5.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return fallback;
    return std::chrono::seconds(std::min(seconds, cap));
}

// `client` is held by value across the suspensions, while `runtime` and `clock` must outlive the
// task.
core::Task<core::Result<RentBalance, SupplierError>> fetch_rent_balance(core::Runtime& runtime,
                                                                        core::Clock& clock,
                                                                        DoradeClient client) {
    core::HttpRequest request = core::HttpRequest::get(client.api_base + "/account/balance");
    request.header("X-API-Key", client.key, true).header("Accept", "application/json");
    for (int attempt = 1;; ++attempt) {
        // The request is passed without a move because a second attempt needs it intact.
        auto answer = co_await core::send_async(runtime, client.http, request);
        if (!answer) {
            // A failed send is not retried. The code "network" is what describe_dorade_error looks
            // for, and 0 stands in for the status that never came.
            co_return SupplierError{"network", core::http_failure_text(answer.error()), 0};
        }
        const core::HttpResponse& response = *answer;
        // Only the first 429 is waited out; a second falls through and is reported as an error.
        if (response.status == 429 && attempt == 1) {
            co_await core::sleep_for(clock, rental_retry_wait(response.header("retry-after")));
            continue;
        }
        const std::string body = response.text();
        if (response.status >= 200 && response.status <= 299) {
            co_return read_rent_balance(response.status, body, client.key);
        }
        // A supplier that echoes the key must not carry it into what the seller sees.
        co_return autopilot::parse_provider_error(response.status, body, client.key);
    }
}

// Tries the code first, then the supplier's own message, then the bare status: with no code or
// message, a 500 reads "DORade ответил ошибкой 500".
AppError describe_dorade_error(const SupplierError& error) {
    struct Row {
        std::string_view code;
        ErrorKind kind;
        std::string_view message;
    };
    static constexpr Row table[] = {
        {"invalid_api_key", ErrorKind::Invalid, "DORade не принял API-ключ"},
        {"rate_limited", ErrorKind::Rejected, "DORade просит слать запросы реже"},
        {"outage", ErrorKind::Rejected, "DORade не отвечает, запрос не отправлялся"},
        {"expired", ErrorKind::Rejected, "Аренда на DORade уже закончилась"},
        {"not_active", ErrorKind::Rejected, "Аренда на DORade уже закончилась"},
        {"not_found", ErrorKind::Rejected, "DORade не нашёл игру или аренду"},
        {"account_disabled", ErrorKind::Rejected, "Аккаунт DORade отключён"},
        {"operation_inflight", ErrorKind::Rejected, "DORade просит подождать: операция уже идёт"},
        {"cooldown", ErrorKind::Rejected, "DORade просит подождать: операция уже идёт"},
        {"insufficient_balance", ErrorKind::Rejected, "На балансе DORade не хватает денег"},
        {"no_stock", ErrorKind::Rejected, "У DORade нет свободных аккаунтов этой игры"},
    };
    for (const Row& row : table) {
        if (row.code == error.code) return core::make_app_error_from_str(row.kind, row.message);
    }
    // Kept out of the table because its text includes the transport's message, which the fixed
    // rows cannot carry.
    if (error.code == "network") {
        return core::make_app_error(ErrorKind::Rejected, "DORade не ответил: " + error.message);
    }
    if (!error.message.empty()) {
        return core::make_app_error(ErrorKind::Rejected, "DORade: " + error.message);
    }
    return core::make_app_error(ErrorKind::Rejected,
                                "DORade ответил ошибкой " + std::to_string(error.status));
}

}  // namespace zl::suppliers
