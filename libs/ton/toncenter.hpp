#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "ton/fragment_error.hpp"

// The read-only client of the TON HTTP API service toncenter: a wallet's TON balance and
// state, and its USDT balance. Every request goes through the seller's Telegram proxy.
namespace zl::ton {

// Amounts in nanotons (TON) or millionths (USDT).
__extension__ using Amount = unsigned __int128;

inline constexpr std::string_view toncenter_v2_base = "https://toncenter.com/api/v2/";
inline constexpr std::string_view toncenter_v3_base = "https://toncenter.com/api/v3/";
// USDT's jetton master on the main network.
inline constexpr std::string_view usdt_jetton_master =
    "EQCxE6mUtQJKFnGfaROTKOt1lZbDiiX1kCixRv7Nw2Id_sDs";
inline constexpr std::chrono::seconds toncenter_request_limit{20};
// Waits after the first four overload answers are 1, 2, 3 and 4 times this.
inline constexpr std::chrono::milliseconds toncenter_backoff_step{1200};
inline constexpr int toncenter_retries = 4;

inline constexpr std::string_view toncenter_overload_text =
    "toncenter перегружен запросами, попробуйте через минуту или добавьте ключ toncenter";
inline constexpr std::string_view toncenter_silent_text = "toncenter не ответил";
inline constexpr std::string_view bad_tg_proxy_url_text = "неверный адрес Telegram-прокси";
inline constexpr std::string_view tg_proxy_refused_text =
    "Telegram-прокси не принимает подключения: он выключен или провайдер закрыл доступ. "
    "Замените прокси в настройках плагина";
inline constexpr std::string_view tg_proxy_silent_text =
    "Telegram-прокси не отвечает. Проверьте его или замените в настройках плагина";
inline constexpr std::string_view tg_proxy_login_text =
    "Telegram-прокси отклонил логин или пароль. Проверьте данные прокси в настройках плагина";

struct TonClient {
    std::optional<std::string> api_key;  // as stored; trimmed when it goes into the header
    core::HttpClient http;
    std::string v2_base = std::string(toncenter_v2_base);
    std::string v3_base = std::string(toncenter_v3_base);
};

struct TonClientOptions {
    std::string ca_file;  // replaces the system's trust store when set (ZUVELO_CA_FILE)
    std::chrono::milliseconds timeout = toncenter_request_limit;
};

// A client for one command run through the Telegram proxy's URL. A URL the HTTP client
// cannot use is "internal" "неверный адрес Telegram-прокси"; a stored key that is blank
// counts as none.
core::Result<TonClient> build_ton_client(const std::optional<std::string>& api_key,
                                         std::string_view proxy_url,
                                         const TonClientOptions& options = {});

// Adds "X-API-Key" with the trimmed key, kept out of logs, when the client has one.
core::HttpRequest& with_api_key(core::HttpRequest& request, const TonClient& client);

// Status 429, or a body whose "code" is the integer 429.
bool is_rate_limited(std::uint16_t status, const nlohmann::json& body);

// A string of decimal digits with an optional leading "+" that fits 128 bits, or a
// non-negative JSON integer; anything else is 0.
Amount read_amount(const nlohmann::json& value);
double amount_to_double(Amount amount);

// A failure before any answer came: the proxy's three messages while connecting (refused,
// silent, login refused), otherwise `NetworkFailure` with the client's description.
FragmentError classify_transport_error(const core::HttpError& error);

struct AddressInfo {
    Amount balance = 0;  // nanotons
    bool active = false;
    bool operator==(const AddressInfo&) const = default;
};

// The body of a getAddressInformation answer (null when it was not JSON): the balance and
// state when "ok" is true, otherwise the service's "error" text or "toncenter не ответил".
core::Result<AddressInfo, FragmentError> read_address_information(const nlohmann::json& body);

// A jetton/wallets answer: the first wallet's balance in USDT, 0 without a wallet, nothing
// for a status outside 2xx or a body without a usable list.
std::optional<double> read_usdt_balance(std::uint16_t status, const nlohmann::json& body);

// API v2 getAddressInformation. Overload answers are retried after 1.2, 2.4, 3.6 and 4.8 s
// on the runtime's clock; the fifth is an error.
core::Task<core::Result<AddressInfo, FragmentError>> get_address_information(core::Runtime& runtime,
                                                                             TonClient client,
                                                                             std::string address);

// API v3 jetton/wallets for USDT: the amount in USDT, 0 without a jetton wallet, nothing
// when the service gave no usable answer. Never fails.
core::Task<std::optional<double>> usdt_balance(core::Runtime& runtime, TonClient client,
                                               std::string owner);

}  // namespace zl::ton
