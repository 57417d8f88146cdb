#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

// The SMM panel Twiboost, as far as the desktop program reaches it: the key check by the
// balance and the service catalogue. Orders are the server's work.
namespace zl::suppliers {

// The trimmed key (16 to 200 of A-Z a-z 0-9 "-" "_"), or "invalid" with the seller's text.
inline constexpr std::size_t panel_key_min_chars = 16;
inline constexpr std::size_t panel_key_max_chars = 200;
core::Result<std::string> check_panel_key(std::string_view pasted);

// The panel's API address: ZUVELO_SMM_URL, else the built-in one; the site is built in.
inline constexpr std::string_view default_panel_api_url = "https://smmpanel.pro/api/v2";
inline constexpr std::string_view panel_site_url = "https://smmpanel.pro";
std::string panel_api_url_from_env();

inline constexpr std::chrono::seconds panel_connect_limit{10};
inline constexpr std::chrono::seconds panel_request_limit{40};
// A catalogue is a few megabytes at most; anything past this is not an answer.
inline constexpr std::size_t panel_body_limit = 16u << 20;

// One key and the address every call goes to; built for one command.
struct PanelClient {
    std::string api_address;  // without a trailing "/"
    std::string key;
    core::HttpClient http;
};
// The key is checked after the HTTP client is built, as the seller expects the first
// failure that matters; `ca_file` replaces the system's trust store when set.
core::Result<PanelClient> build_panel_client(std::string_view key, std::string_view api_address,
                                             std::string ca_file);

enum class PanelErrorKind {
    KeyRefused,
    NoMoney,
    ActiveOrder,
    BadLink,
    OrderNotFound,
    Unreachable,
    NoAnswer,
    Other,
};

struct PanelError {
    std::string message;
    PanelErrorKind kind = PanelErrorKind::Other;
    bool operator==(const PanelError&) const = default;
};

// The kind the panel's "error" text names, by its key words.
PanelErrorKind classify_panel_error(std::string_view text);

using PanelParams = std::vector<std::pair<std::string, std::string>>;
// One form POST, "key" first, then `params`; the parsed answer of a success.
core::Task<core::Result<nlohmann::json, PanelError>> call_panel(core::Runtime& runtime,
                                                                PanelClient client,
                                                                PanelParams params);
// The answer of a request that came back, as call_panel reads it.
core::Result<nlohmann::json, PanelError> read_panel_answer(std::uint16_t status,
                                                           std::string_view text);

// The error the seller sees for a failed call.
core::AppError describe_twiboost_error(const PanelError& error);

// A member of an answer; null when the answer is not an object or has no such member.
const nlohmann::json& panel_member(const nlohmann::json& answer, std::string_view key);
// Tolerant readers of single values; a missing member is passed as null.
std::optional<double> read_json_amount(const nlohmann::json& value);
std::string read_json_text(const nlohmann::json& value);
bool read_json_flag(const nlohmann::json& value);

// The panel's balance as the seller sees it when the key is saved.
struct PanelBalance {
    double amount = 0.0;
    std::string currency;
    bool operator==(const PanelBalance&) const = default;
};

// The four phrases the SMM lot templates take for the buyer's link.
struct PanelLink {
    std::string ru;
    std::string en;
    std::string keep_ru;
    std::string keep_en;
    bool operator==(const PanelLink&) const = default;
};

// One service of the panel's catalogue, as the interface sees it.
struct PanelService {
    std::uint64_t id = 0;
    std::string name;
    std::string kind;
    std::string category;
    std::string network;
    std::string description;
    double rate = 0.0;
    std::uint32_t min = 1;
    std::uint32_t max = 0;
    bool refill = false;
    bool cancel = false;
    PanelLink link;
    bool operator==(const PanelService&) const = default;
};

// Nothing for a service without a usable id.
std::optional<PanelService> map_panel_service(const nlohmann::json& service);
// The link phrases for a service's network, category and name.
PanelLink panel_link_phrases(std::string_view network, std::string_view category,
                             std::string_view name);

}  // namespace zl::suppliers

template <>
struct zl::core::JsonRecord<zl::suppliers::PanelBalance> {
    using T = zl::suppliers::PanelBalance;
    static constexpr std::string_view expecting = "struct PanelBalance";
    static constexpr auto fields = std::tuple{
        field("amount", &T::amount),
        field("currency", &T::currency),
    };
    static T defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::suppliers::PanelLink> {
    using T = zl::suppliers::PanelLink;
    static constexpr std::string_view expecting = "struct PanelLink";
    static constexpr auto fields = std::tuple{
        field("ru", &T::ru),
        field("en", &T::en),
        field("keepRu", &T::keep_ru),
        field("keepEn", &T::keep_en),
    };
    static T defaults() { return {}; }
};

// The catalogue's service as the interface reads it.
template <>
struct zl::core::JsonRecord<zl::suppliers::PanelService> {
    using T = zl::suppliers::PanelService;
    static constexpr std::string_view expecting = "struct PanelService";
    static constexpr auto fields = std::tuple{
        field("id", &T::id),           field("name", &T::name),
        field("kind", &T::kind),       field("category", &T::category),
        field("network", &T::network), field("description", &T::description),
        field("rate", &T::rate),       field("min", &T::min),
        field("max", &T::max),         field("refill", &T::refill),
        field("cancel", &T::cancel),   field("link", &T::link),
    };
    static T defaults() { return {}; }
};
