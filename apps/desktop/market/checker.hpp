#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "autopilot/checker_settings.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/market/market_answers.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/showcase.hpp"

// The desktop side of the checker: the section view and the rule preview the rule editor
// shows. The checker itself runs on the program's server.
namespace zl::app {

class AppContext;
class CommandContext;

// The section pages the rule editor read, so that a section view and a preview of the same
// section moments apart read it once. The lock is held for a lookup or a store only.
class CheckerState {
  public:
    static constexpr std::string_view state_name = "CheckerState";

    // The stored page when it was fetched less than `max_age` before `now`.
    std::optional<market::SectionPage> section(std::uint64_t node, core::Clock::SteadyTime now,
                                               core::Clock::Duration max_age) const;
    void remember_section(std::uint64_t node, market::SectionPage page,
                          core::Clock::SteadyTime fetched_at);

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::pair<core::Clock::SteadyTime, market::SectionPage>> sections_;
};

// How long both the section view and the preview reuse a section page.
inline constexpr std::chrono::seconds checker_section_age{30};

struct CheckerSession {
    market::MarketClient client;
    std::uint64_t user_id = 0;
};

// The signed-in account's client and user id; "unauthorized" while signed out or banned.
Task<core::Result<CheckerSession>> open_checker_session(AppContext& app);

// The section's page from the checker's cache when younger than `max_age`, else a paced
// read that replaces the entry; a failed read leaves the cache as it was.
Task<core::Result<market::SectionPage>> load_checker_section(AppContext& app,
                                                             market::MarketClient client,
                                                             std::uint64_t node,
                                                             core::Clock::Duration max_age);

// One filter control as the rule editor gets it; `options` only for a choice.
CheckerFilter checker_filter(const market::ShowcaseFilter& filter);

// The account's balance in the currency of `sign` as a buy form states it: 0 without an
// entry for it, none for a sign with no currency code or an amount that is no number.
std::optional<double> buy_form_balance(const market::CheckoutForm& form, std::string_view sign);

// `checker_section`: filters, offer count, common currency, buyer fields and balance.
Task<core::Result<CheckerSectionAnswer>> checker_section(AppContext& app, std::uint64_t node);
// `checker_preview`: what the rule would find on its section now.
Task<core::Result<CheckerPreview>> checker_preview(AppContext& app, autopilot::CheckRule rule);

// Reads the `rule` argument; an unreadable one refuses the call before anything runs.
autopilot::CheckRule read_checker_rule(const CommandContext& ctx);

void register_checker_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
