#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "autopilot/settings.hpp"
#include "autopilot/settings_currency.hpp"
#include "autopilot/validate_settings.hpp"
#include "desktop/money/currency_commands.hpp"
#include "desktop/money/currency_state.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "tools/fakes/market/pages_currency.hpp"
#include "zuvelo/page_main.hpp"

namespace zl::app::testing {

// Two showcase sections of the currency desk, three offers each, in roubles.
inline constexpr std::uint64_t first_section = 301;
inline constexpr std::uint64_t second_section = 302;

// The fake marketplace's account held as signed in (its main page read once, so the
// session has its card in roubles and its token), the currency commands registered and
// the desk's two showcases in place; the request log starts empty.
struct CurrencyHarness : AuthHarness {
    explicit CurrencyHarness(SessionOrigin origin = SessionOrigin::Manual) {
        register_currency_commands(table, app());
        desk.add_section(first_section, {{3011, 100}, {3012, 200}, {3013, 300}});
        desk.add_section(second_section, {{3021, 1000}, {3022, 2000}, {3023, 5000}});
        const StoredSession stored{key(), "ua", origin, false};
        auto client = build_session_client(app(), stored);
        EXPECT_TRUE(client.ok());
        auto page = run(market::load_app_data(*client));
        EXPECT_TRUE(page.ok());
        slots().session = HeldSession{*client, user(), *page, stored};
        slots().set_view(AuthState::Slots::View{stored, user()});
        market.clear_log();
    }

    std::uint64_t user() const { return market.account().user_id; }

    CommandResult switch_to(std::string code, bool confirmed) {
        return call("account_currency", {{"currency", std::move(code)}, {"confirmed", confirmed}});
    }

    // Amounts in every place the switch carries over, on both sections, labelled `code`.
    static autopilot::Settings priced(std::string code = "₽") {
        autopilot::Settings s = autopilot::default_settings();
        s.checker.rules.push_back(autopilot::CheckRule{
            .id = 1, .node_id = first_section, .min_price = 1000, .max_price = 2000});
        s.checker.daily_budget = 9000;
        s.dump.lots.push_back(
            autopilot::DumpLot{.lot_id = 7, .node_id = second_section, .min = 500, .max = 900});
        s.steam.sections.push_back(autopilot::SteamSection{.node_id = 55, .price = 300});
        s.rent.reprice_min = 200;
        autopilot::set_settings_currency(s, code);
        // As the store holds a tree: normalised, so later validations change nothing.
        auto valid = autopilot::validate_settings(std::move(s));
        EXPECT_TRUE(valid.ok());
        return std::move(valid).value();
    }
    void hold_settings(autopilot::Settings s) { replace_settings(*settings, std::move(s)); }
    autopilot::Settings current() { return snapshot_settings(*settings); }

    std::optional<market::ProfileCard> card() { return run(snapshot_session(app())); }
    CurrencyState& pending() { return *app().states().get<CurrencyState>(); }

    // Paths of the marketplace requests, oldest first.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) out.push_back(request.path);
        return out;
    }
    std::size_t section_reads() const {
        return market.count("/lots/301/") + market.count("/lots/302/");
    }
    std::size_t uploads() { return server.count("POST", "/api/v1/cloud/settings"); }

    fakes::CurrencyDesk desk{market};
};

}  // namespace zl::app::testing
