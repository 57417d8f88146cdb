#pragma once

#include <cstdint>
#include <vector>

#include "autopilot/currency_rate.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/client.hpp"

namespace zl::app {

class AppContext;

// The showcase prices of `sections`, each read in its own paced slot through the page
// cache. A section that cannot be read is skipped; free offers are left out. Never fails.
Task<autopilot::PriceMap> sample_section_prices(AppContext& app, market::MarketClient client,
                                                std::vector<std::uint64_t> sections);

}  // namespace zl::app
