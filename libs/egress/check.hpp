#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "egress/ip_report.hpp"
#include "egress/proxy_text.hpp"

namespace zl::core {
struct HttpClientOptions;
}

namespace zl::egress {

// Where a check sends its requests.
struct CheckTargets {
    std::string report_url;  // the server's IP report (ip_report_path under its base)
    std::string market_url;  // the marketplace's root page
    std::string ca_file;     // CA bundle replacing the system's (loopback fakes); empty: system
    std::vector<std::string> connect_to;  // libcurl connect-to entries, for tests
    std::string user_agent;
};

// The client of a proxy check's requests: 15 s to connect and 15 s in all, answers of at
// most 1 MiB.
core::HttpClientOptions check_client_options(const std::string& user_agent,
                                             const std::string& ca_file,
                                             const std::vector<std::string>& connect_to);

// The answer of `egress_check`: does the proxy work, which IP does it show, and does the
// marketplace let that IP in.
struct ProxyCheckReport {
    bool ok = false;                          // the IP report through the proxy succeeded
    std::optional<std::string> error;         // why not, when !ok
    std::optional<std::uint64_t> latency;     // ms of the IP report through the proxy
    std::optional<std::string> home_ip;       // the IP report without the proxy
    std::optional<std::uint16_t> zuvelo;      // status of the marketplace's root through the proxy
    std::optional<std::string> zuvelo_error;  // when it gave no answer
    std::optional<Inspect> inspect;           // the IP report, when ok
};

// The marketplace refuses the address: 403, 429 or 503.
bool market_refuses(std::uint16_t status);

// Checks the proxy from three sides at once: the IP report through it (after a
// handshake with the proxy, limited to 15 s on the runtime's clock, so a proxy that
// refuses, rejects the login or stays silent is named as such), the marketplace's root
// through it, and, when `with_home_ip`, the IP report without it. Fails only when no
// HTTP client can be set up for the proxy ("invalid" "Неверный адрес прокси", or
// "internal"); every probe's failure is a field of the report.
core::Task<core::Result<ProxyCheckReport>> check_proxy(core::Runtime& runtime, ProxyAddress proxy,
                                                       CheckTargets targets, bool with_home_ip);

}  // namespace zl::egress

// {ok, error, latency, homeIp, zuvelo, zuveloError, inspect}
template <>
struct zl::core::JsonRecord<zl::egress::ProxyCheckReport> {
    using C = zl::egress::ProxyCheckReport;
    static constexpr std::string_view expecting = "struct ProxyCheckReport";
    static constexpr auto fields = std::tuple{
        field("ok", &C::ok),           field("error", &C::error),
        field("latency", &C::latency), field("homeIp", &C::home_ip),
        field("zuvelo", &C::zuvelo),   field("zuveloError", &C::zuvelo_error),
        field("inspect", &C::inspect),
    };
    static C defaults() { return {}; }
};
