#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "autopilot/automation_helpers.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

// The rental supplier DORade, as far as the desktop program reaches it: proving the
// seller's API key by the account balance. Everything else there is the server's work.
namespace zl::suppliers {

using SupplierError = autopilot::ProviderError;

// The trimmed key, or "invalid" with the message the seller sees.
inline constexpr std::size_t rental_key_max_chars = 200;
core::Result<std::string> check_rental_supplier_key(std::string_view pasted);

struct RentBalance {
    std::string username;
    double balance_usd = 0.0;
    double balance_rub = 0.0;
    bool operator==(const RentBalance&) const = default;
};
// The balance answer: one object whose three keys, when present, hold numbers and a
// string, with at least one of the two balances; anything else is "parse" "непонятный
// ответ" with the answer's status. An object naming an "error" (not null) is the supplier's
// refusal, read as a failed answer is, with `key` masked.
core::Result<RentBalance, SupplierError> read_rent_balance(std::uint16_t status,
                                                           std::string_view body,
                                                           std::string_view key = {});

// The supplier's address (the part before "/api/v1"): ZUVELO_RENT_URL, else the built-in one.
inline constexpr std::string_view default_rental_url = "https://api.dorade.net";
std::string rental_url_from_env();
// The address followed by "/api/v1", with any trailing "/" removed.
std::string rental_api_base(std::string_view address);

// The one supplier client: 25 s per request, 8 s to connect, user agent "ZuveloLauncher".
inline constexpr std::chrono::seconds rental_request_limit{25};
inline constexpr std::chrono::seconds rental_connect_limit{8};
// Larger answers are cut off and read as no answer at all.
inline constexpr std::size_t rental_body_limit = 16u << 20;
core::Result<core::HttpClient, core::HttpError> build_rental_http_client(std::string ca_file);

// How long to wait before the one retry after a 429: a whole "retry-after" number of
// seconds capped at 10, else 3.
std::chrono::seconds rental_retry_wait(std::optional<std::string_view> retry_after);

// The key and the address the balance request goes to, made for one check.
struct DoradeClient {
    std::string api_base;  // "<address>/api/v1"
    std::string key;
    core::HttpClient http;
};
// GET "<api_base>/account/balance", retried once after a 429 on `clock`.
core::Task<core::Result<RentBalance, SupplierError>> fetch_rent_balance(core::Runtime& runtime,
                                                                        core::Clock& clock,
                                                                        DoradeClient client);

// The error the seller sees for a failed supplier call.
core::AppError describe_dorade_error(const SupplierError& error);

}  // namespace zl::suppliers

// {"balanceUsd","balanceRub","username"}, as the interface reads it.
template <>
struct zl::core::JsonRecord<zl::suppliers::RentBalance> {
    using R = zl::suppliers::RentBalance;
    static constexpr std::string_view expecting = "struct RentBalance";
    static constexpr auto fields = std::tuple{
        field("balanceUsd", &R::balance_usd),
        field("balanceRub", &R::balance_rub),
        field("username", &R::username),
    };
    static R defaults() { return {}; }
};
