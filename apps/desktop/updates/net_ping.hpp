#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/clock.hpp"
#include "core/http_client.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app {

class AppContext;

// A marketplace measurement younger than this is answered without a request; one younger
// than the warm limit is refreshed with one request, an older one with two.
inline constexpr std::chrono::seconds ping_cache_fresh{45};
inline constexpr std::chrono::seconds ping_cache_warm{110};
inline constexpr std::chrono::seconds ping_request_limit{8};
inline constexpr std::string_view health_path = "/api/health";

// Elapsed time in whole milliseconds; what does not fit becomes the largest value.
std::uint32_t elapsed_ms(core::Clock::Duration elapsed);

// The connectivity check behind `net_ping`: a team member measures the program's server,
// everyone else the marketplace through the process's proxy setting. Holds the ping client
// and the latency cache for the life of the process.
class NetPing {
  public:
    struct Setup {
        // Whether a team member is signed in (default: is_member_session).
        std::function<Task<bool>(AppContext&)> is_member;
        // The marketplace (default: the process's) and the proxy its pings take (default:
        // the process-wide setting; none stored: no proxy at all). Read at the first build.
        std::function<std::shared_ptr<const market::MarketSite>()> site;
        std::function<std::optional<market::ProxySetting>()> proxy;
    };

    explicit NetPing(Setup setup = {});

    // The round trip in milliseconds, or the failure as the interface shows it.
    Task<core::Result<std::uint32_t>> check(AppContext& app);

    // The options of the ping client: no redirects followed, 8 s per request.
    static core::Result<core::HttpClientOptions, market::MarketError> ping_client_options(
        const market::MarketSite& site, const std::optional<market::ProxySetting>& proxy);

  private:
    struct Cache {
        std::optional<core::Clock::SteadyTime> measured_at;
        std::uint32_t latency_ms = 0;
    };

    Task<core::Result<std::uint32_t>> check_server(AppContext& app);
    Task<core::Result<std::uint32_t>> check_marketplace(AppContext& app);
    core::Result<core::HttpClient, market::MarketError> ping_client();

    Setup setup_;
    std::mutex client_mutex_;
    std::optional<core::HttpClient> client_;
    std::shared_ptr<const market::MarketSite> site_;
    std::mutex cache_mutex_;
    Cache cache_;
};

// The process's one check.
NetPing& process_net_ping();

// `net_ping`, answered by `ping` (the process's check when null).
void register_net_commands(CommandTable& table, AppContext& app,
                           std::shared_ptr<NetPing> ping = nullptr);

}  // namespace zl::app
