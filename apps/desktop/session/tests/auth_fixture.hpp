/*
 * Drives sign-in tests against in-process fakes. The constructor points the shared auth slots at
 * the fake marketplace with a direct proxy setting, installs auth on the in-memory secrets, and
 * registers the commands into a table that call() then uses. Two routes on the program's fake
 * server stand in for joining and relaying: join hands out the server token, and the relay wants
 * that same token back as a bearer header.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/startup/commands.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app::testing {

// The cloud harness plus the fake marketplace, with the sign-in installed on the
// in-memory credential store and every client going straight to the fake.
struct AuthHarness : CloudHarness {
    AuthHarness() {
        auto made = market::make_market_site(market.base_url(), fakes::test_ca().ca_file());
        slots().site = std::make_shared<const market::MarketSite>(std::move(*made));
        slots().proxy = market::ProxySetting::direct();
        install_auth(app(), secrets);
        register_auth_commands(table, app());
        // Each report is appended under the inherited mutex, and titles() copies the list under
        // the same one, so a test can read it while the app is still reporting.
        app().seams().update_tray_title = [this](bool banned) {
            std::lock_guard lock(mutex);
            tray_titles.push_back(banned);
        };
        // Joining and the relay as the program's server would answer them.
        server.http().route("POST", "/api/v1/session/join", [this](const fakes::Request& r) {
            // Parsing with exceptions off turns a malformed body into a discarded value. That is
            // not an object, so it falls through to the 404 just as a wrong code does.
            auto body = nlohmann::json::parse(r.body, nullptr, false);
            if (body.is_object() && body.value("code", "") == "ABCD-EFGH-IJKL-MNOP") {
                return fakes::json_response(200, {{"token", server.token()}});
            }
            return fakes::json_response(
                404, {{"error", "приглашение не найдено"}, {"code", "not_found"}});
        });
        server.http().route("GET", "/api/v1/relay/", [this](const fakes::Request& r) {
            if (r.header("authorization") != "Bearer " + server.token()) {
                return fakes::json_response(401, {{"error", "сессия не найдена"}});
            }
            return fakes::Response::text(200, market.main_page_html(true),
                                         "text/html; charset=utf-8");
        });
    }

    AuthState::Slots& slots() { return app().states().get<AuthState>()->slots(); }
    std::string key() const { return market.account().golden_key; }
    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return CloudHarness::call(table, name, std::move(args));
    }
    std::vector<bool> titles() {
        std::lock_guard lock(mutex);
        return tray_titles;
    }

    fakes::FakeMarket market;
    // Built from the specs before the constructor body runs, so the table is ready when the auth
    // commands are registered into it.
    CommandTable table{command_specs()};
    std::vector<bool> tray_titles;
};

}  // namespace zl::app::testing
