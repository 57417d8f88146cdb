#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/cloud/cloud.hpp"
#include "zuvelo/client.hpp"

namespace zl::app {

// What paced page reads of the signed-in account need.
struct HostSession {
    market::MarketClient client;
    std::uint64_t user_id = 0;
    std::optional<std::string> csrf_token;  // none when the session keeps no token
};

// The signed-in account's session when the session guard accepts it; none while signed
// out or banned (the guard's reason is dropped).
Task<std::optional<HostSession>> open_host_session(AppContext& app);

}  // namespace zl::app
