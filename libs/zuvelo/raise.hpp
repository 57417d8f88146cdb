#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/pipeline.hpp"

// Raising the seller's lots of one game by hand ("lots/raise").
namespace zl::market {

// game_id, node_id (the first section), then node_ids[] for every section in order.
FormPairs build_raise_form(std::uint64_t game_id, const std::vector<std::uint64_t>& node_ids);

// The four keys of the marketplace's answer; a key that breaks its rule is absent.
struct RaiseAnswer {
    std::optional<std::uint64_t> wait;
    std::optional<std::string> msg;
    bool error = false;
    std::optional<std::string> url;
    friend bool operator==(const RaiseAnswer&, const RaiseAnswer&) = default;
};
RaiseAnswer read_raise_answer(const nlohmann::json& answer);

// What the seller is told: raised or not, the wait before the next raise, the message.
struct RaiseOutcome {
    bool raised = false;
    std::optional<std::uint64_t> wait;
    std::optional<std::string> message;
    friend bool operator==(const RaiseOutcome&, const RaiseOutcome&) = default;
};
RaiseOutcome raise_outcome(const RaiseAnswer& answer);

// The wait a refusal's text names ("Подождите 1 час 5 минут": 3900 s), at least 60 s;
// 3600 s for a bare "please wait" in Russian, English or Ukrainian; nothing otherwise.
// Sums that do not fit 64 bits stay at the largest value.
std::optional<std::uint64_t> wait_from_text(std::string_view message);

// Posts the form and reads the answer. The cached profile and section pages are dropped
// whatever comes back; an answer that is JSON but not an object is Parse.
core::Task<core::Result<RaiseOutcome, MarketError>> raise_lots(MarketClient client,
                                                               std::uint64_t game_id,
                                                               std::vector<std::uint64_t> node_ids);

}  // namespace zl::market
