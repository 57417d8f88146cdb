#pragma once

// The three-sided check of a Telegram proxy: does it work at all (the IP report through
// it), does a Telegram data centre answer through it, does Fragment's home page open.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "egress/ip_report.hpp"
#include "egress/proxy_text.hpp"

namespace zl::egress {

// One of Telegram's production data centres; sent as an IPv4 address, never resolved.
inline constexpr std::string_view telegram_dc_address = "149.154.167.51";
inline constexpr std::uint16_t telegram_dc_port = 443;
inline constexpr std::string_view fragment_home_url = "https://fragment.com/";

inline constexpr std::string_view telegram_silent_text =
    "Telegram не ответил через прокси за 15 секунд";
inline constexpr std::string_view telegram_unreachable_text = "Telegram недоступен через прокси";
inline constexpr std::string_view fragment_failed_text = "Fragment не открылся через прокси";

struct TgCheckTargets {
    std::string report_url;  // the server's IP report
    std::string fragment_url = std::string(fragment_home_url);
    std::string telegram_host = std::string(telegram_dc_address);
    std::uint16_t telegram_port = telegram_dc_port;
    std::string ca_file;  // CA bundle replacing the system's (loopback fakes); empty: system
    std::vector<std::string> connect_to;
    std::string user_agent;
};

struct TgProxyCheck {
    std::string label;  // host:port
    bool ok = false;    // the IP report through the proxy succeeded
    std::optional<std::string> error;
    std::optional<std::uint64_t> latency;  // ms of the IP report
    std::optional<Inspect> inspect;
    bool telegram = false;
    std::optional<std::uint64_t> telegram_latency;  // ms to the end of the SOCKS5 reply
    std::optional<std::string> telegram_error;
    std::optional<std::uint16_t> fragment;  // whatever status came back
    std::optional<std::string> fragment_error;
};

// The data-centre side of the check: a SOCKS5 tunnel to Telegram through the route.
struct TelegramProbe {
    std::optional<std::uint64_t> latency;  // ms to the end of the SOCKS5 reply
    std::string error;                     // when there is no latency
};
// Given up at `deadline`, the check's own, even when this starts after the clock moved on.
// Its tunnel and its timer race each other: run it on one strand, as the check does.
core::Task<TelegramProbe> probe_telegram_dc(core::Clock& clock, ProxyAddress route,
                                            TgCheckTargets targets,
                                            core::Clock::SteadyTime deadline);

// Runs the three probes at once and waits for all of them; each probe's failure is a
// field of the result. Fails only when no HTTP client can be set up for the route
// ("invalid" "Неверный адрес прокси", or "internal"). Stores nothing.
core::Task<core::Result<TgProxyCheck>> check_tg_proxy(core::Runtime& runtime, ProxyAddress route,
                                                      TgCheckTargets targets);

// The IP report as the server sent it, or null: only the server knows its members.
struct InspectReportCodec {
    static void write_text(core::JsonTextWriter& w, const std::optional<Inspect>& inspect);
    static nlohmann::ordered_json shape();
};

}  // namespace zl::egress

template <>
struct zl::core::JsonRecord<zl::egress::TgProxyCheck> {
    using T = zl::egress::TgProxyCheck;
    static constexpr std::string_view expecting = "struct TgProxyCheck";
    static constexpr auto fields = std::tuple{
        field("label", &T::label),
        field("ok", &T::ok),
        field("error", &T::error),
        field("latency", &T::latency),
        field<zl::egress::InspectReportCodec>("inspect", &T::inspect),
        field("telegram", &T::telegram),
        field("telegramLatency", &T::telegram_latency),
        field("telegramError", &T::telegram_error),
        field("fragment", &T::fragment),
        field("fragmentError", &T::fragment_error),
    };
    static T defaults() { return {}; }
};
